#include "ui_abi/texture_sinks.hpp"

namespace ui_abi {

TextureSinks& TextureSinks::process() {
  static auto* sinks = new TextureSinks();  // lives as long as the process
  return *sinks;
}

std::uintptr_t TextureSinks::add(std::shared_ptr<TextureSink> sink) {
  std::lock_guard lk(mu_);
  std::uintptr_t handle = next_++;
  sinks_.emplace(handle, std::move(sink));
  return handle;
}

void TextureSinks::remove(std::uintptr_t handle) {
  std::shared_ptr<TextureSink> gone;  // destroyed after the lock is released
  std::lock_guard lk(mu_);
  auto it = sinks_.find(handle);
  if (it == sinks_.end()) return;
  gone = std::move(it->second);
  sinks_.erase(it);
}

bool TextureSinks::draw(std::uintptr_t handle, const std::uint8_t* bgra, int width, int height) {
  std::shared_ptr<TextureSink> sink;
  {
    std::lock_guard lk(mu_);
    auto it = sinks_.find(handle);
    if (it == sinks_.end()) return false;
    sink = it->second;
  }
  sink->draw(bgra, width, height);
  return true;
}

}  // namespace ui_abi
