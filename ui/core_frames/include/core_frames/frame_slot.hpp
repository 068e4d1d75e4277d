#pragma once
// One display's frame as the core lends it to the UI. The core draws into the slot on
// its own threads and announces the frame; from the announcement until the UI gives the
// frame back, the bytes stay where they are and unchanged, and no next frame is drawn.
// Memory is freed only by the UI thread's calls (release, close), never under the UI's
// feet by a drawing thread.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace core_frames {

class FrameSlot {
 public:
  FrameSlot() = default;
  FrameSlot(const FrameSlot&) = delete;
  FrameSlot& operator=(const FrameSlot&) = delete;
  ~FrameSlot();

  // Drawing side (any thread, one drawer at a time).
  //
  // Claims the slot for a frame of `size` bytes and returns its buffer; null while the UI
  // holds a frame, while another draw runs, when the slot is closed, and for a size of
  // 0. The buffer keeps the previous frame's bytes when the size is unchanged; a new
  // size gets a new buffer (the old one is freed by the UI thread's next call).
  std::uint8_t* begin_draw(std::size_t size);
  // Ends the draw. With `announce` the frame is lent to the UI (false when the slot was
  // closed meanwhile); without, the slot is free again.
  bool finish_draw(bool announce);
  // Takes back a frame whose announcement never reached the UI (its stream refused it).
  void withdraw();

  // UI side.
  //
  // The lent frame's size, 0 when none is lent.
  std::size_t lent_size() const;
  // The lent frame's first byte; null when none is lent.
  const std::uint8_t* lent_pixels() const;
  // Gives the lent frame back (nothing to do when none is lent); true when one was.
  bool release();
  // Ends the slot: waits for a draw in progress to end, frees every buffer, and refuses
  // all later draws. Idempotent.
  void close();

  bool closed() const;
  // Whether a close waits for the draw in progress to end.
  bool closing() const;
  // Whether a frame is lent now.
  bool lent() const;

 private:
  enum class State { Free, Drawing, Lent, Closed };
  void free_retired_locked();

  mutable std::mutex mu_;
  std::condition_variable draw_ended_;
  State state_ = State::Free;
  // Set while a draw runs when close() came meanwhile: the draw's end finishes the close.
  bool closing_ = false;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t size_ = 0;
  std::vector<std::unique_ptr<std::uint8_t[]>> retired_;
};

}  // namespace core_frames

namespace core_frames {

// The texture the UI registered for a display, drawn into instead of lending frames.
// The handle is the UI's own; the core passes it back to the UI's sinks and never reads
// through it.
class TextureTarget {
 public:
  // Registers `handle` (0: none). Returns only after a draw into the previous handle has
  // ended, so the UI may close that texture as soon as this returns.
  void set(std::uintptr_t handle);
  // The handle to draw into now, marked as in use until end_draw(); 0 (nothing marked)
  // when none is registered.
  std::uintptr_t begin_draw();
  void end_draw();
  std::uintptr_t handle() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable draw_ended_;
  std::uintptr_t handle_ = 0;
  bool drawing_ = false;
};

}  // namespace core_frames
