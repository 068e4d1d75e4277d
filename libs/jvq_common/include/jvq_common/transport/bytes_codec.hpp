#pragma once
// Length-prefixed frames: a 1- to 4-byte little-endian header whose low two bits
// give the header length minus one and whose other bits give the payload length.
#include <algorithm>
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

#include "jvq_common/base/error.hpp"

namespace jvq_common {

namespace detail {
// The storage of the last buffer this thread dropped, kept for the next buffer it
// needs: a receive loop hands each frame to a consumer that drops it before the
// next one arrives, so the same storage serves frame after frame. Trivially
// destructible, so buffers dropped while the thread ends still find it.
struct SpareStorage {
  std::uint8_t* mem;
  std::size_t cap;  // meant only while mem is set (taking the storage leaves it)
  // kInUse: its clean-up at thread end is registered; kEnded: that clean-up ran.
  enum : std::uint8_t { kUnused, kInUse, kEnded } state;
};
extern constinit thread_local SpareStorage t_spare_storage;
// Storage larger than this goes back to the allocator.
inline constexpr std::size_t kSpareStorageMax = (2u << 20) + 64;
// Whether kept storage of `cap` bytes serves a request for at least `need` bytes
// that would allocate `want`: big enough and not far bigger (the buffer may be kept
// for long).
inline bool spare_storage_fits(std::size_t cap, std::size_t need, std::size_t want) noexcept {
  return cap >= need && cap <= (want > 4096 ? 2 * want : want + 4096);
}
}  // namespace detail

// A growable byte buffer whose front can be consumed without moving the rest.
// Received bytes are cut into frames from the front; a frame that is the whole
// buffer leaves with the storage, without a copy. A thread keeps the storage of the
// last buffer it dropped for the next one it needs, so a receive loop that is done
// with each frame before the next allocates nothing per frame. New bytes are left
// uninitialised: receive buffers are filled by the socket anyway.
class ByteBuf {
 public:
  ByteBuf() noexcept = default;
  explicit ByteBuf(const std::vector<std::uint8_t>& v) : ByteBuf(v.data(), v.size()) {}
  explicit ByteBuf(std::string_view s)
      : ByteBuf(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()) {}
  explicit ByteBuf(std::span<const std::uint8_t> s) : ByteBuf(s.data(), s.size()) {}
  ByteBuf(const std::uint8_t* p, std::size_t n) { append(p, n); }
  ByteBuf(const ByteBuf& o) : ByteBuf(o.data(), o.size()) {}
  // Cuts bytes off the front of `from`: drops `skip` of them, then takes the next `n`
  // (`from` holds at least `skip` + `n`). Built in place, so that a frame returned in a
  // result has its fields written once.
  struct Cut {};
  inline ByteBuf(Cut, ByteBuf& from, std::size_t skip, std::size_t n);
  ByteBuf& operator=(const ByteBuf& o) {
    if (this != &o) {
      clear();
      append(o.data(), o.size());
    }
    return *this;
  }
  ByteBuf(ByteBuf&& o) noexcept
      : mem_(std::exchange(o.mem_, nullptr)),
        cap_(std::exchange(o.cap_, 0)),
        head_(std::exchange(o.head_, 0)),
        tail_(std::exchange(o.tail_, 0)) {}
  ByteBuf& operator=(ByteBuf&& o) noexcept {
    if (this != &o) {
      free_storage();
      mem_ = std::exchange(o.mem_, nullptr);
      cap_ = std::exchange(o.cap_, 0);
      head_ = std::exchange(o.head_, 0);
      tail_ = std::exchange(o.tail_, 0);
    }
    return *this;
  }
  ~ByteBuf() { free_storage(); }

  std::uint8_t* data() noexcept { return mem_ + head_; }
  const std::uint8_t* data() const noexcept { return mem_ + head_; }
  std::size_t size() const noexcept { return tail_ - head_; }
  bool empty() const noexcept { return tail_ == head_; }
  std::uint8_t& operator[](std::size_t i) noexcept { return data()[i]; }
  std::uint8_t operator[](std::size_t i) const noexcept { return data()[i]; }
  std::uint8_t* begin() noexcept { return data(); }
  std::uint8_t* end() noexcept { return data() + size(); }
  const std::uint8_t* begin() const noexcept { return data(); }
  const std::uint8_t* end() const noexcept { return data() + size(); }

  std::span<const std::uint8_t> span() const noexcept { return {data(), size()}; }
  std::span<std::uint8_t> span() noexcept { return {data(), size()}; }
  std::string_view view() const noexcept { return {reinterpret_cast<const char*>(data()), size()}; }
  std::string to_string() const { return std::string(view()); }
  std::vector<std::uint8_t> to_vector() const { return {begin(), end()}; }

  // Free room behind the last byte, without moving anything.
  std::size_t spare() const noexcept { return cap_ - tail_; }
  // Makes room for at least `n` more bytes at the end (compacting consumed front
  // bytes first), so growth happens at most once per call.
  void reserve_more(std::size_t n) {
    if (spare() >= n) return;
    auto& kept = detail::t_spare_storage;
    if (!mem_ && kept.mem && detail::spare_storage_fits(kept.cap, n, n)) {
      mem_ = std::exchange(kept.mem, nullptr);
      cap_ = kept.cap;  // left as it is: it counts only while mem is set
      return;
    }
    make_room(n);
  }
  // Appends `n` uninitialised bytes and returns a pointer to them.
  std::uint8_t* extend(std::size_t n) {
    reserve_more(n);
    std::uint8_t* p = mem_ + tail_;
    tail_ += n;
    return p;
  }
  // Shortens the buffer to `n` bytes (nothing happens when it is not longer).
  void truncate(std::size_t n) noexcept {
    if (n < size()) tail_ = head_ + n;
  }
  // Appends `lead` + `n` uninitialised bytes, the last `n` to be copied from `src`.
  // In an empty buffer they are placed so that the copy lands at the same offset
  // within a cache line as its source: memcpy then moves aligned vectors, where a
  // destination a few bytes off splits its loads or, a few bytes past the source
  // modulo 4 KiB, stalls them on a false overlap with its own stores.
  std::uint8_t* extend_for_copy(std::size_t lead, std::size_t n, const void* src) {
    if (!empty() || n == 0) return extend(lead + n);
    if (!mem_ || cap_ < lead + n + kCopyAlign - 1) reserve_more(lead + n + kCopyAlign - 1);
    head_ =
        (reinterpret_cast<std::uintptr_t>(src) - lead - reinterpret_cast<std::uintptr_t>(mem_)) &
        (kCopyAlign - 1);
    tail_ = head_ + lead + n;
    return mem_ + head_;
  }
  void append(const void* p, std::size_t n) {
    if (n) std::memcpy(extend(n), p, n);
  }
  void append(std::span<const std::uint8_t> s) { append(s.data(), s.size()); }
  // Drops `n` bytes from the front.
  void consume(std::size_t n) noexcept {
    head_ += n < size() ? n : size();
    if (head_ == tail_) head_ = tail_ = 0;
  }
  void clear() noexcept { head_ = tail_ = 0; }
  // Overwrites the whole storage (including consumed and spare bytes) with zeros.
  void wipe() noexcept;
  // Hands the storage over without copying, with the offset of the first live byte
  // in it (its size() is the end of the live bytes). Leaves this buffer empty.
  class Storage;
  std::pair<Storage, std::size_t> release() && noexcept;

  bool operator==(const ByteBuf& o) const noexcept {
    return size() == o.size() && (empty() || std::memcmp(data(), o.data(), size()) == 0);
  }

 private:
  // A frame that is the only content of its buffer leaves with the storage when it
  // is large or fills most of it; a small frame in a big receive buffer is copied,
  // so it does not pin the buffer.
  static constexpr std::size_t kHandOverMin = 16 * 1024;
  // A cache line, the alignment extend_for_copy matches.
  static constexpr std::size_t kCopyAlign = 64;

  void free_storage() noexcept {
    if (!mem_) return;
    auto& spare = detail::t_spare_storage;
    if (spare.state == detail::SpareStorage::kInUse && !spare.mem &&
        cap_ <= detail::kSpareStorageMax) {
      spare.mem = mem_;
      spare.cap = cap_;
    } else {
      drop_storage();
    }
    mem_ = nullptr;
    cap_ = head_ = tail_ = 0;
  }
  void drop_storage() noexcept;  // keeps or frees mem_
  // The storage, when a cut of `n` bytes after `skip` takes it (leaving this buffer empty);
  // otherwise no storage, and this buffer is unchanged.
  struct Parts {
    std::uint8_t* mem = nullptr;
    std::size_t cap = 0, head = 0, tail = 0;
  };
  Parts hand_over(std::size_t skip, std::size_t n) noexcept;
  explicit ByteBuf(Parts p) noexcept : mem_(p.mem), cap_(p.cap), head_(p.head), tail_(p.tail) {}
  void make_room(std::size_t n);

  std::uint8_t* mem_ = nullptr;  // storage
  std::size_t cap_ = 0;          // bytes of mem_
  std::size_t head_ = 0;         // first live byte
  std::size_t tail_ = 0;         // one past the last live byte
};

class ByteBuf::Storage {
 public:
  const std::uint8_t* data() const noexcept { return buf_.mem_; }
  std::size_t size() const noexcept { return buf_.tail_; }

 private:
  friend class ByteBuf;
  ByteBuf buf_;
};

inline std::pair<ByteBuf::Storage, std::size_t> ByteBuf::release() && noexcept {
  std::pair<Storage, std::size_t> out{Storage(), head_};
  out.first.buf_ = std::move(*this);
  return out;
}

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
  [[nodiscard]] Result<std::optional<ByteBuf>> decode(ByteBuf& in);

  // Header and payload length of a whole frame at the front of `in`, when no frame is in
  // progress and its header is within the limit: it can be read where it lies. Otherwise
  // nullopt, and decode() reads on or reports.
  std::optional<std::pair<std::size_t, std::size_t>> whole_frame_at(
      const ByteBuf& in) const noexcept;

  // Payload length of the frame in progress, once its header has been consumed.
  std::optional<std::size_t> pending_payload() const {
    return has_pending_ ? std::optional<std::size_t>(pending_) : std::nullopt;
  }
  std::size_t max_frame_len() const { return max_frame_len_; }
  // Applies from the next header on; a frame whose header was read keeps its length.
  void set_max_frame_len(std::size_t n) noexcept { max_frame_len_ = n; }

 private:
  std::size_t max_frame_len_;
  bool has_pending_ = false;  // the header of the frame in progress was consumed
  std::size_t pending_ = 0;   // its payload length
};

namespace detail {
// The error paths, kept out of line so the hot paths stay small enough to inline.
std::unexpected<Error> frame_overflow();
std::unexpected<Error> frame_too_big();
}  // namespace detail

namespace detail {
// A frame header's length (0 when it is not all there) and the payload length it gives.
struct FrameHeader {
  std::size_t len;
  std::size_t payload;
};
// The header at `p`, of which `have` bytes are there.
inline FrameHeader frame_read_header(const std::uint8_t* p, std::size_t have) noexcept {
  if (have == 0) return {0, 0};
  std::size_t h = (p[0] & 3u) + 1;
  if (have < h) return {0, 0};
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < h; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
  return {h, v >> 2};
}
}  // namespace detail

inline std::size_t frame_header_len(std::size_t n) noexcept {
  if (n <= 0x3F) return 1;
  if (n <= 0x3FFF) return 2;
  if (n <= 0x3FFFFF) return 3;
  if (n <= FrameCodec::kHeaderMax) return 4;
  return 0;
}

inline void frame_write_header(std::size_t n, std::uint8_t* out) noexcept {
  std::size_t h = frame_header_len(n);
  std::uint32_t v = static_cast<std::uint32_t>(n << 2) | static_cast<std::uint32_t>(h - 1);
  for (std::size_t i = 0; i < h; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

[[nodiscard]] inline Result<void> frame_encode(std::span<const std::uint8_t> payload,
                                               ByteBuf& out) {
  std::size_t n = payload.size();
  std::size_t h = frame_header_len(n);
  if (h == 0) return detail::frame_overflow();
  std::uint8_t* p = out.extend_for_copy(h, n, payload.data());
  frame_write_header(n, p);
  if (n) std::memcpy(p + h, payload.data(), n);
  return {};
}

inline ByteBuf::Parts ByteBuf::hand_over(std::size_t skip, std::size_t n) noexcept {
  if (!(n && skip + n == size() && (n >= kHandOverMin || cap_ <= 2 * n + 64))) return {};
  Parts p{mem_, cap_, head_ + skip, tail_};
  mem_ = nullptr;
  cap_ = head_ = tail_ = 0;
  return p;
}

inline ByteBuf::ByteBuf(Cut, ByteBuf& from, std::size_t skip, std::size_t n)
    : ByteBuf(from.hand_over(skip, n)) {
  if (mem_) return;
  append(from.data() + skip, n);
  from.consume(skip + n);
}

inline Result<std::optional<ByteBuf>> FrameCodec::decode(ByteBuf& in) {
  // Each path returns the result it builds, in the caller's place: the frame's fields are
  // written once, where a result made first and filled in later wrote them three times
  // (the stores, more than the instructions, are what a small frame costs besides its copy).
  using Out = Result<std::optional<ByteBuf>>;
  std::size_t have = in.size();
  if (has_pending_) {
    if (have < pending_) return Out(std::in_place);
    has_pending_ = false;
    return Out(std::in_place, std::in_place, ByteBuf::Cut{}, in, 0, pending_);
  }
  auto [h, n] = detail::frame_read_header(in.data(), have);
  if (h == 0) return Out(std::in_place);
  if (n > max_frame_len_) return detail::frame_too_big();
  have -= h;
  // The whole frame is here: no length to keep for later.
  if (have >= n) return Out(std::in_place, std::in_place, ByteBuf::Cut{}, in, h, n);
  in.consume(h);
  in.reserve_more(std::min(n - have, kReadAheadMax));
  pending_ = n;
  has_pending_ = true;
  return Out(std::in_place);
}

inline std::optional<std::pair<std::size_t, std::size_t>> FrameCodec::whole_frame_at(
    const ByteBuf& in) const noexcept {
  if (has_pending_) return std::nullopt;
  auto [h, n] = detail::frame_read_header(in.data(), in.size());
  if (h == 0 || n > max_frame_len_ || in.size() - h < n) return std::nullopt;
  return std::pair{h, n};
}

[[nodiscard]] inline Result<std::optional<ByteBuf>> frame_decode(FrameCodec& codec, ByteBuf& in) {
  return codec.decode(in);
}

}  // namespace jvq_common
