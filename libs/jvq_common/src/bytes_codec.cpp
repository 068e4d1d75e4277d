#include "jvq_common/bytes_codec.hpp"

#include <sodium.h>

#include <algorithm>

namespace jvq_common {
namespace {
// A frame that is the only content of its buffer is handed over with the storage
// instead of being copied out, when it is large or fills most of that storage (a
// small frame in a big receive buffer is copied, so it does not pin the buffer).
constexpr std::size_t kStealMin = 16 * 1024;
}  // namespace

void ByteBuf::reserve_more(std::size_t n) {
  if (spare() >= n) return;
  std::size_t live = size();
  if (head_ > 0 && buf_.capacity() - live >= n) {
    // Reusing the consumed front is enough.
    std::memmove(buf_.data(), buf_.data() + head_, live);
    buf_.resize(live);
    head_ = 0;
    return;
  }
  std::size_t want = std::max(live + n, std::min(2 * buf_.capacity(), live + std::max(n, live)));
  decltype(buf_) fresh;
  fresh.reserve(want);
  fresh.resize(live);
  if (live) std::memcpy(fresh.data(), data(), live);
  buf_.swap(fresh);
  head_ = 0;
}

std::uint8_t* ByteBuf::extend(std::size_t n) {
  reserve_more(n);
  std::size_t old = buf_.size();
  buf_.resize(old + n);
  return buf_.data() + old;
}

void ByteBuf::append(const void* p, std::size_t n) {
  if (n == 0) return;
  std::memcpy(extend(n), p, n);
}

void ByteBuf::consume(std::size_t n) noexcept {
  n = std::min(n, size());
  head_ += n;
  if (head_ == buf_.size()) {
    buf_.clear();
    head_ = 0;
  }
}

ByteBuf ByteBuf::split_to(std::size_t n) {
  n = std::min(n, size());
  ByteBuf out;
  if (n == size() && (n >= kStealMin || buf_.capacity() <= 2 * n + 64)) {
    out.buf_.swap(buf_);
    out.head_ = head_;
    head_ = 0;
    return out;
  }
  out.buf_.resize(n);
  if (n) std::memcpy(out.buf_.data(), data(), n);
  consume(n);
  return out;
}

std::pair<ByteBuf::Storage, std::size_t> ByteBuf::release() && noexcept {
  std::pair<Storage, std::size_t> out{std::move(buf_), head_};
  buf_.clear();
  head_ = 0;
  return out;
}

void ByteBuf::wipe() noexcept {
  if (buf_.capacity()) {
    std::size_t cap = buf_.capacity();
    buf_.resize(cap);
    sodium_memzero(buf_.data(), cap);
  }
  buf_.clear();
  head_ = 0;
}

std::size_t frame_header_len(std::size_t n) noexcept {
  if (n <= 0x3F) return 1;
  if (n <= 0x3FFF) return 2;
  if (n <= 0x3FFFFF) return 3;
  if (n <= FrameCodec::kHeaderMax) return 4;
  return 0;
}

void frame_write_header(std::size_t n, std::uint8_t* out) noexcept {
  std::size_t h = frame_header_len(n);
  std::uint32_t v = static_cast<std::uint32_t>(n << 2) | static_cast<std::uint32_t>(h - 1);
  for (std::size_t i = 0; i < h; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

Result<void> frame_encode(std::span<const std::uint8_t> payload, ByteBuf& out) {
  std::size_t n = payload.size();
  std::size_t h = frame_header_len(n);
  if (h == 0) return fail(ErrorKind::InvalidInput, "Overflow");
  std::uint8_t* p = out.extend(h + n);
  frame_write_header(n, p);
  if (n) std::memcpy(p + h, payload.data(), n);
  return {};
}

Result<std::optional<ByteBuf>> FrameCodec::decode(ByteBuf& in) {
  if (!pending_) {
    if (in.empty()) return std::optional<ByteBuf>{};
    std::size_t h = (in[0] & 3u) + 1;
    if (in.size() < h) return std::optional<ByteBuf>{};
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < h; ++i) v |= static_cast<std::uint32_t>(in[i]) << (8 * i);
    std::size_t n = v >> 2;
    if (n > max_frame_len_) return fail(ErrorKind::InvalidData, "Too big packet");
    in.consume(h);
    std::size_t have = in.size();
    std::size_t missing = n > have ? n - have : 0;
    in.reserve_more(std::min(missing, kReadAheadMax));
    pending_ = n;
  }
  std::size_t n = *pending_;
  if (in.size() < n) return std::optional<ByteBuf>{};
  pending_.reset();
  return std::optional<ByteBuf>{in.split_to(n)};
}

}  // namespace jvq_common
