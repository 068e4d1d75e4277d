#include "core_frames/frame_slot.hpp"

namespace core_frames {

FrameSlot::~FrameSlot() { close(); }

std::uint8_t* FrameSlot::begin_draw(std::size_t size) {
  std::lock_guard lk(mu_);
  if (state_ != State::Free || size == 0) return nullptr;
  if (!buffer_ || size != size_) {
    // The old buffer may still be read by nobody (the slot is free), but it is freed on
    // the UI's thread all the same, where every other free happens.
    if (buffer_) retired_.push_back(std::move(buffer_));
    buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    size_ = size;
  }
  state_ = State::Drawing;
  return buffer_.get();
}

bool FrameSlot::finish_draw(bool announce) {
  std::lock_guard lk(mu_);
  if (state_ != State::Drawing) return false;
  if (closing_) {
    state_ = State::Closed;
    draw_ended_.notify_all();
    return false;
  }
  state_ = announce ? State::Lent : State::Free;
  return announce;
}

void FrameSlot::withdraw() {
  std::lock_guard lk(mu_);
  if (state_ == State::Lent) state_ = State::Free;
}

std::size_t FrameSlot::lent_size() const {
  std::lock_guard lk(mu_);
  return state_ == State::Lent ? size_ : 0;
}

const std::uint8_t* FrameSlot::lent_pixels() const {
  std::lock_guard lk(mu_);
  return state_ == State::Lent ? buffer_.get() : nullptr;
}

bool FrameSlot::release() {
  std::lock_guard lk(mu_);
  free_retired_locked();
  if (state_ != State::Lent) return false;
  state_ = State::Free;
  return true;
}

void FrameSlot::close() {
  std::unique_lock lk(mu_);
  if (state_ == State::Drawing) {
    closing_ = true;
    draw_ended_.wait(lk, [&] { return state_ != State::Drawing; });
  }
  state_ = State::Closed;
  buffer_.reset();
  size_ = 0;
  free_retired_locked();
}

bool FrameSlot::closed() const {
  std::lock_guard lk(mu_);
  return state_ == State::Closed;
}

bool FrameSlot::closing() const {
  std::lock_guard lk(mu_);
  return closing_ && state_ == State::Drawing;
}

bool FrameSlot::lent() const {
  std::lock_guard lk(mu_);
  return state_ == State::Lent;
}

void FrameSlot::free_retired_locked() { retired_.clear(); }

}  // namespace core_frames

namespace core_frames {

void TextureTarget::set(std::uintptr_t handle) {
  std::unique_lock lk(mu_);
  draw_ended_.wait(lk, [&] { return !drawing_; });
  handle_ = handle;
}

std::uintptr_t TextureTarget::begin_draw() {
  std::lock_guard lk(mu_);
  if (handle_ == 0 || drawing_) return 0;
  drawing_ = true;
  return handle_;
}

void TextureTarget::end_draw() {
  std::lock_guard lk(mu_);
  drawing_ = false;
  draw_ended_.notify_all();
}

std::uintptr_t TextureTarget::handle() const {
  std::lock_guard lk(mu_);
  return handle_;
}

}  // namespace core_frames
