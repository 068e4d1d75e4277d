#pragma once
// The UI's texture sinks: what a window registers with the core as a display's texture.
// The UI adds a sink and registers its handle as the texture's native pointer; the core
// never reads through that number, it draws with draw(handle, ...), which finds the sink
// by handle. Both sides live in one process and share this table.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace ui_abi {

class TextureSink {
 public:
  virtual ~TextureSink() = default;
  // One whole frame, 4 bytes per pixel (blue, green, red, alpha), rows without gaps;
  // called on a core thread, the bytes valid only during the call.
  virtual void draw(const std::uint8_t* bgra, int width, int height) = 0;
};

class TextureSinks {
 public:
  static TextureSinks& process();
  // A fresh handle, never 0.
  std::uintptr_t add(std::shared_ptr<TextureSink> sink);
  void remove(std::uintptr_t handle);
  // False when no sink has that handle.
  bool draw(std::uintptr_t handle, const std::uint8_t* bgra, int width, int height);
  // Whether the app's GPU texture renderer is there (it says so once it has its GL
  // context); what the core answers when asked whether GPU textures can be rendered.
  void set_gpu_available(bool available) { gpu_available_ = available; }
  bool gpu_available() const { return gpu_available_; }

 private:
  std::mutex mu_;
  std::unordered_map<std::uintptr_t, std::shared_ptr<TextureSink>> sinks_;
  std::uintptr_t next_ = 1;
  std::atomic<bool> gpu_available_{false};
};

}  // namespace ui_abi
