#include "bridge/frames.hpp"

#include <cmath>
#include <cstring>

#include "bridge/guarded.hpp"
#include "jvq_common/base/log.hpp"

namespace bridge {

RgbaReader::RgbaReader(CorvellaWire::Lookup lookup)
    : fn_(reinterpret_cast<Fn>(lookup("session_get_rgba"))) {}

const std::uint8_t* RgbaReader::read(const QUuid& session, std::int32_t display) const {
  if (!fn_ || display < 0) return nullptr;
  const QByteArray text = session.toByteArray(QUuid::WithoutBraces);  // NUL-terminated
  return fn_(text.constData(), display);
}

FrameLease::FrameLease(CorvellaImpl& impl, const RgbaReader& reader, const QUuid& session,
                       std::int32_t display)
    : impl_(&impl), session_(session), display_(display) {
  // No display has a negative index: there is nothing to ask about or give back.
  if (display < 0) {
    released_ = true;
    return;
  }
  const auto d = static_cast<std::uint64_t>(display);
  const std::uint64_t size = call_guarded(ui_abi::Op::sessionGetRgbaSize,
                                          [&] { return impl.sessionGetRgbaSize(session, d); });
  if (size == 0) return;
  const std::uint8_t* pixels = reader.read(session, display);
  if (!pixels) return;
  bytes_ = {pixels, static_cast<std::size_t>(size)};
}

FrameLease::FrameLease(FrameLease&& o) noexcept
    : impl_(o.impl_),
      session_(o.session_),
      display_(o.display_),
      bytes_(o.bytes_),
      released_(o.released_) {
  o.released_ = true;
  o.bytes_ = {};
}

FrameLease::~FrameLease() { release(); }

void FrameLease::release() noexcept {
  if (released_) return;
  released_ = true;
  bytes_ = {};
  const auto d = static_cast<std::uint64_t>(display_);
  call_guarded(ui_abi::Op::sessionNextRgba, [&] { impl_->sessionNextRgba(session_, d); });
}

QSize frame_dimensions(std::size_t byte_count, QSize reported) {
  const std::int64_t w = reported.width(), h = reported.height();
  if (w <= 0 || h <= 0) return reported;
  const std::int64_t pixels = static_cast<std::int64_t>(byte_count / 4);
  if (pixels == w * h) return reported;
  const double ratio = static_cast<double>(w) / static_cast<double>(h);
  const auto estimate =
      static_cast<std::int64_t>(std::llround(std::sqrt(static_cast<double>(pixels) * h / w)));
  for (std::int64_t distance = 0; distance <= 8; ++distance) {
    for (std::int64_t candidate : {estimate - distance, estimate + distance}) {
      if (candidate <= 0 || pixels % candidate != 0) continue;
      const std::int64_t cw = pixels / candidate;
      if (std::abs(static_cast<double>(cw) / static_cast<double>(candidate) - ratio) < 0.02)
        return {static_cast<int>(cw), static_cast<int>(candidate)};
      if (distance == 0) break;  // the two candidates of distance 0 are one
    }
  }
  return reported;
}

bool decode_frame(std::span<const std::uint8_t> bytes, QSize reported, QImage& image) {
  const QSize size = frame_dimensions(bytes.size(), reported);
  if (size.width() <= 0 || size.height() <= 0) return false;
  const std::size_t row = static_cast<std::size_t>(size.width()) * 4;
  if (bytes.size() / row < static_cast<std::size_t>(size.height())) return false;
  if (image.size() != size || image.format() != QImage::Format_RGB32 || !image.isDetached()) {
    image = QImage(size, QImage::Format_RGB32);
    if (image.isNull()) return false;
  }
  std::uint8_t* out = image.bits();
  const std::size_t stride = static_cast<std::size_t>(image.bytesPerLine());
  if (stride == row) {
    std::memcpy(out, bytes.data(), row * static_cast<std::size_t>(size.height()));
  } else {
    for (int y = 0; y < size.height(); ++y)
      std::memcpy(out + y * stride, bytes.data() + y * row, row);
  }
  return true;
}

bool take_frame(CorvellaImpl& impl, const RgbaReader& reader, const QUuid& session,
                std::int32_t display, QSize reported, QImage& image) {
  FrameLease lease(impl, reader, session, display);
  if (lease.bytes().empty()) return false;
  if (decode_frame(lease.bytes(), reported, image)) return true;
  JVQ_WARN(std::string_view("bridge"), "onRgba error: {} bytes do not make a picture of {}x{}",
           lease.bytes().size(), reported.width(), reported.height());
  return false;
}

}  // namespace bridge
