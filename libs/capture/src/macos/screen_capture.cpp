#include "capture/screen_capture.hpp"

namespace capture {

void ScreenCaptureKit::load_screen_capture_kit() {
  if (platform_->os_major_version() < kFirstScreenCaptureKitMajor) return;
  std::string error;
  handle_ = platform_->open_library(kScreenCaptureKitPath, error);
  if (handle_ == nullptr) platform_->log_line("Quillon ScreenCaptureKit unavailable: " + error);
}

const void* ScreenCaptureKit::key(std::string_view name) {
  std::call_once(once_, [this] { load_screen_capture_kit(); });
  return handle_ == nullptr ? nullptr : platform_->find_symbol(handle_, name);
}

void VqkScreenCapture::did_output_sample_buffer(const SampleBuffer& buffer, int type) {
  if (type != kOutputTypeScreen || !buffer.is_valid()) return;
  if (!frame_) return;
  const FrameAttachments* info = buffer.first_attachments();
  const void* status_key = kit_->key(kFrameInfoStatus);
  if (info == nullptr || status_key == nullptr) return;
  auto status = info->integer(status_key);
  if (!status || *status != kFrameStatusComplete) return;
  void* surface = buffer.io_surface();
  if (surface == nullptr) {
    failed_.store(true);
    return;
  }
  std::int64_t dirty = -1;
  if (const void* k = kit_->key(kFrameInfoDirtyRects))
    if (auto n = info->array_count(k)) dirty = static_cast<std::int64_t>(*n);
  std::uint64_t display_time = 0;
  if (const void* k = kit_->key(kFrameInfoDisplayTime))
    if (auto t = info->unsigned_integer(k)) display_time = *t;
  frame_(surface, dirty, display_time);
}

void VqkScreenCapture::did_stop_with_error(std::string_view error) {
  failed_.store(true);
  platform_->log_line("Quillon ScreenCaptureKit stopped: " + std::string(error));
}

}  // namespace capture
