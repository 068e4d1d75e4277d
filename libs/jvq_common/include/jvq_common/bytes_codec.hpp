#pragma once
// Length-prefixed frames: a 1- to 4-byte little-endian header whose low two bits
// give the header length minus one and whose other bits give the payload length.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "jvq_common/error.hpp"

namespace jvq_common {

namespace detail {
// Leaves new bytes uninitialised: receive buffers are filled by the socket anyway.
template <class T>
struct DefaultInitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };
  using std::allocator<T>::allocator;
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
};
}  // namespace detail

// A growable byte buffer whose front can be consumed without moving the rest
// (received bytes are cut into frames from the front; a frame that fills the whole
// buffer is handed over without a copy).
class ByteBuf {
 public:
  ByteBuf() = default;
  explicit ByteBuf(const std::vector<std::uint8_t>& v) : buf_(v.begin(), v.end()) {}
  explicit ByteBuf(std::string_view s) : buf_(s.begin(), s.end()) {}
  explicit ByteBuf(std::span<const std::uint8_t> s) : buf_(s.begin(), s.end()) {}
  ByteBuf(const std::uint8_t* p, std::size_t n) : buf_(p, p + n) {}

  std::uint8_t* data() noexcept { return buf_.data() + head_; }
  const std::uint8_t* data() const noexcept { return buf_.data() + head_; }
  std::size_t size() const noexcept { return buf_.size() - head_; }
  bool empty() const noexcept { return size() == 0; }
  std::uint8_t& operator[](std::size_t i) noexcept { return data()[i]; }
  std::uint8_t operator[](std::size_t i) const noexcept { return data()[i]; }
  std::uint8_t* begin() noexcept { return data(); }
  std::uint8_t* end() noexcept { return data() + size(); }
  const std::uint8_t* begin() const noexcept { return data(); }
  const std::uint8_t* end() const noexcept { return data() + size(); }

  std::span<const std::uint8_t> span() const noexcept { return {data(), size()}; }
  std::span<std::uint8_t> span() noexcept { return {data(), size()}; }
  std::string_view view() const noexcept {
    return {reinterpret_cast<const char*>(data()), size()};
  }
  std::string to_string() const { return std::string(view()); }
  std::vector<std::uint8_t> to_vector() const { return {begin(), end()}; }

  // Free room behind the last byte, without moving anything.
  std::size_t spare() const noexcept { return buf_.capacity() - buf_.size(); }
  // Makes room for at least `n` more bytes at the end (compacting consumed front
  // bytes first), so growth happens at most once per call.
  void reserve_more(std::size_t n);
  // Appends `n` uninitialised bytes and returns a pointer to them.
  std::uint8_t* extend(std::size_t n);
  void truncate(std::size_t n) { buf_.resize(head_ + n); }
  void append(const void* p, std::size_t n);
  void append(std::span<const std::uint8_t> s) { append(s.data(), s.size()); }
  void consume(std::size_t n) noexcept;  // drops `n` bytes from the front
  // Splits the first `n` bytes off into a new buffer.
  ByteBuf split_to(std::size_t n);
  void clear() noexcept {
    buf_.clear();
    head_ = 0;
  }
  // Overwrites the whole storage (including consumed and spare bytes in use) with zeros.
  void wipe() noexcept;
  // Hands the storage over without copying: the vector and the offset of the first
  // live byte in it. Leaves this buffer empty.
  using Storage = std::vector<std::uint8_t, detail::DefaultInitAllocator<std::uint8_t>>;
  std::pair<Storage, std::size_t> release() && noexcept;

  bool operator==(const ByteBuf& o) const noexcept {
    return size() == o.size() && (size() == 0 || std::memcmp(data(), o.data(), size()) == 0);
  }

 private:
  Storage buf_;
  std::size_t head_ = 0;
};

// Decoder state and limit of one connection; the encoder needs no state.
class FrameCodec {
 public:
  // Largest payload the header can describe.
  static constexpr std::size_t kHeaderMax = 0x3FFFFFFF;
  // Largest payload a receiver accepts by default: well above the largest message
  // the system sends (WebSocket messages stop at 64 MiB too), far below what a
  // hostile header could make us buffer.
  static constexpr std::size_t kDefaultMaxFrameLen = 64u << 20;
  // A header never makes the reader reserve more than this ahead of the bytes.
  static constexpr std::size_t kReadAheadMax = 0x40000;

  explicit FrameCodec(std::size_t max_frame_len = kDefaultMaxFrameLen)
      : max_frame_len_(max_frame_len) {}

  // Cuts the next payload off the front of `in`. nullopt: more bytes are needed.
  // Error "Too big packet" (InvalidData) when a header exceeds the limit.
  Result<std::optional<ByteBuf>> decode(ByteBuf& in);

  // Payload length of the frame in progress, once its header has been consumed.
  std::optional<std::size_t> pending_payload() const { return pending_; }
  std::size_t max_frame_len() const { return max_frame_len_; }

 private:
  std::size_t max_frame_len_;
  std::optional<std::size_t> pending_;
};

// Header length for a payload of `n` bytes (0 when it cannot be framed).
std::size_t frame_header_len(std::size_t n) noexcept;
// Writes the header for `n` bytes to `out` (frame_header_len(n) bytes).
void frame_write_header(std::size_t n, std::uint8_t* out) noexcept;

// Appends one frame to `out`; "Overflow" (InvalidInput) past 0x3FFFFFFF bytes, in
// which case nothing is appended.
Result<void> frame_encode(std::span<const std::uint8_t> payload, ByteBuf& out);

inline Result<std::optional<ByteBuf>> frame_decode(FrameCodec& codec, ByteBuf& in) {
  return codec.decode(in);
}

}  // namespace jvq_common
