#pragma once
// The ScreenCaptureKit stream delegate's rules, kept free of the macOS frameworks: which
// sample buffers become frames, what marks the stream as failed, and when the framework
// is loaded at all. The macOS side wraps CMSampleBuffer, its attachment dictionary and
// the framework handle in the small interfaces below; tests use fakes.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace capture {

// The frame-information keys of the framework.
inline constexpr std::string_view kFrameInfoStatus = "SCStreamFrameInfoStatus";
inline constexpr std::string_view kFrameInfoDirtyRects = "SCStreamFrameInfoDirtyRects";
inline constexpr std::string_view kFrameInfoDisplayTime = "SCStreamFrameInfoDisplayTime";
inline constexpr const char* kScreenCaptureKitPath =
    "/System/Library/Frameworks/ScreenCaptureKit.framework/ScreenCaptureKit";
inline constexpr int kFirstScreenCaptureKitMajor = 15;
inline constexpr std::int64_t kFrameStatusComplete = 0;
inline constexpr int kOutputTypeScreen = 0;

// What the process offers the loader: the OS version, the dynamic loader and a log line
// (NSLog on macOS).
class CapturePlatform {
 public:
  virtual ~CapturePlatform() = default;
  virtual int os_major_version() = 0;
  // The handle, or null with the loader's error text in `error`.
  virtual void* open_library(const char* path, std::string& error) = 0;
  // The address of the key object exported as `name`, or null.
  virtual const void* find_symbol(void* handle, std::string_view name) = 0;
  virtual void log_line(std::string line) = 0;
};

// The framework handle, opened at most once (and only from OS 15 on).
class ScreenCaptureKit {
 public:
  explicit ScreenCaptureKit(std::shared_ptr<CapturePlatform> platform)
      : platform_(std::move(platform)) {}
  // Null when the framework is not loaded or does not export `name`.
  const void* key(std::string_view name);

 private:
  void load_screen_capture_kit();
  std::shared_ptr<CapturePlatform> platform_;
  std::once_flag once_;
  void* handle_ = nullptr;
};

// The first attachment dictionary of a sample buffer.
class FrameAttachments {
 public:
  virtual ~FrameAttachments() = default;
  virtual std::optional<std::int64_t> integer(const void* key) const = 0;
  virtual std::optional<std::uint64_t> unsigned_integer(const void* key) const = 0;
  // The element count when the value is an array.
  virtual std::optional<std::size_t> array_count(const void* key) const = 0;
};

class SampleBuffer {
 public:
  virtual ~SampleBuffer() = default;
  virtual bool is_valid() const = 0;
  // Element 0 of the attachments array; null when the array is missing or empty.
  virtual const FrameAttachments* first_attachments() const = 0;
  // The IOSurface of the image buffer; null when the image buffer or its surface is missing.
  virtual void* io_surface() const = 0;
};

// The frame handler: the IOSurface, the dirty rectangle count (-1: none given) and the
// display time in host time units.
using FrameHandler =
    std::function<void(void* surface, std::int64_t dirty_rects, std::uint64_t display_time)>;

class VqkScreenCapture {
 public:
  VqkScreenCapture(std::shared_ptr<ScreenCaptureKit> kit, std::shared_ptr<CapturePlatform> platform)
      : kit_(std::move(kit)), platform_(std::move(platform)) {}
  void set_frame(FrameHandler f) { frame_ = std::move(f); }
  // stream:didOutputSampleBuffer:ofType:, on the delivery queue.
  void did_output_sample_buffer(const SampleBuffer& buffer, int type);
  // stream:didStopWithError:, from any thread.
  void did_stop_with_error(std::string_view error);
  bool failed() const noexcept { return failed_.load(); }

 private:
  std::shared_ptr<ScreenCaptureKit> kit_;
  std::shared_ptr<CapturePlatform> platform_;
  FrameHandler frame_;
  std::atomic<bool> failed_{false};
};

}  // namespace capture
