#pragma once
// The frame hand-over on the UI's side. For each rgba item of a session stream the UI
// asks the frame's size, reads its bytes in place through the core's session_get_rgba,
// copies them once into an image, and gives the frame back with sessionNextRgba: exactly
// once per item, whatever happened in between. All of it on the window's thread.
#include <QImage>
#include <QSize>
#include <QUuid>

#include <cstddef>
#include <cstdint>
#include <span>

#include "corvella_impl.hpp"

namespace bridge {

// The direct pixel read: session_get_rgba, looked up by name once.
class RgbaReader {
 public:
  using Fn = const std::uint8_t* (*)(const char* session_id, std::int32_t display);
  explicit RgbaReader(CorvellaWire::Lookup lookup = &CorvellaWire::process_lookup);
  bool available() const noexcept { return fn_ != nullptr; }
  // The first byte of the display's current frame; null when there is none or the
  // function could not be looked up.
  const std::uint8_t* read(const QUuid& session, std::int32_t display) const;

 private:
  Fn fn_ = nullptr;
};

// One announced frame from its size to its release. The bytes belong to the core and
// stay valid and unchanged until the lease ends; its end calls sessionNextRgba exactly
// once (also for a frame of size 0 or without pixels, and when a bridge call failed).
class FrameLease {
 public:
  FrameLease(CorvellaImpl& impl, const RgbaReader& reader, const QUuid& session,
             std::int32_t display);
  FrameLease(FrameLease&& o) noexcept;
  FrameLease& operator=(FrameLease&&) = delete;
  FrameLease(const FrameLease&) = delete;
  FrameLease& operator=(const FrameLease&) = delete;
  ~FrameLease();

  // Empty when the core holds no frame.
  std::span<const std::uint8_t> bytes() const noexcept { return bytes_; }
  // Gives the frame back now; the bytes may not be read afterwards. Idempotent.
  void release() noexcept;

 private:
  CorvellaImpl* impl_;
  QUuid session_;
  std::int32_t display_;
  std::span<const std::uint8_t> bytes_;
  bool released_ = false;
};

// The size a frame of `byte_count` bytes is drawn at for a display the peer reported as
// `reported`: the reported size when it fits, else a size of the same proportions whose
// pixel count is exact, else the reported size again.
QSize frame_dimensions(std::size_t byte_count, QSize reported);

// Copies the frame into `image` (QImage::Format_RGB32, whose bytes in memory are blue,
// green, red and alpha, so no swizzle), reusing its buffer when it has the size and
// nobody else holds it. False, leaving `image` alone, when the bytes are fewer than the
// dimensions need.
bool decode_frame(std::span<const std::uint8_t> bytes, QSize reported, QImage& image);

// The whole hand-over of one rgba item; false when nothing was drawn (no frame, no
// pixels, or bytes that do not make a picture). The frame is given back in every case.
bool take_frame(CorvellaImpl& impl, const RgbaReader& reader, const QUuid& session,
                std::int32_t display, QSize reported, QImage& image);

}  // namespace bridge
