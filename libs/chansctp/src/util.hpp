#pragma once
// Small pieces the whole association shares: reference-counted byte views, big-endian
// access, serial-number arithmetic, CRC-32c and the byte-string display form.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "chansctp/crc32c.hpp"

namespace chansctp {

// A view into shared, immutable bytes (a received datagram or a written message). Copies
// share the storage; the view keeps it alive.
class Bytes {
 public:
  Bytes() = default;
  explicit Bytes(std::vector<std::uint8_t> v)
      : owner_(std::make_shared<const std::vector<std::uint8_t>>(std::move(v))),
        data_(owner_->data()),
        size_(owner_->size()) {}
  static Bytes copy_of(std::span<const std::uint8_t> s) {
    return Bytes(std::vector<std::uint8_t>(s.begin(), s.end()));
  }
  static Bytes copy_of(std::string_view s) {
    return copy_of(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
  }

  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::uint8_t operator[](std::size_t i) const { return data_[i]; }
  std::span<const std::uint8_t> span() const { return {data_, size_}; }
  // Bytes [off, off + len) of this view; the caller checks the bounds.
  Bytes slice(std::size_t off, std::size_t len) const {
    Bytes b;
    b.owner_ = owner_;
    b.data_ = data_ + off;
    b.size_ = len;
    return b;
  }
  Bytes slice(std::size_t off) const { return slice(off, size_ - off); }
  void clear() { *this = Bytes(); }
  bool operator==(const Bytes& o) const {
    return size_ == o.size_ && (size_ == 0 || std::memcmp(data_, o.data_, size_) == 0);
  }

 private:
  std::shared_ptr<const std::vector<std::uint8_t>> owner_;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

inline std::uint16_t get_u16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline std::uint32_t get_u32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}
inline void put_u8(std::vector<std::uint8_t>& b, std::uint8_t v) { b.push_back(v); }
inline void put_u16(std::vector<std::uint8_t>& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
inline void put_u32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 24));
  b.push_back(static_cast<std::uint8_t>(v >> 16));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
inline void put_bytes(std::vector<std::uint8_t>& b, std::span<const std::uint8_t> s) {
  b.insert(b.end(), s.begin(), s.end());
}
inline void pad_to_4(std::vector<std::uint8_t>& b) {
  while (b.size() % 4 != 0) b.push_back(0);
}
constexpr std::size_t padding_of(std::size_t len) { return (4 - len % 4) % 4; }

// Serial-number order (RFC 1982). Two values exactly half the space apart precede
// neither each other.
constexpr bool sna32lt(std::uint32_t a, std::uint32_t b) {
  return (a < b && b - a < (1u << 31)) || (a > b && a - b > (1u << 31));
}
constexpr bool sna32lte(std::uint32_t a, std::uint32_t b) { return a == b || sna32lt(a, b); }
constexpr bool sna32gt(std::uint32_t a, std::uint32_t b) { return sna32lt(b, a); }
constexpr bool sna32gte(std::uint32_t a, std::uint32_t b) { return a == b || sna32lt(b, a); }
constexpr bool sna16lt(std::uint16_t a, std::uint16_t b) {
  return (a < b && b - a < (1 << 15)) || (a > b && a - b > (1 << 15));
}
constexpr bool sna16lte(std::uint16_t a, std::uint16_t b) { return a == b || sna16lt(a, b); }
constexpr bool sna16gt(std::uint16_t a, std::uint16_t b) { return sna16lt(b, a); }

// The plain one-table, byte-at-a-time CRC-32c; kept as the reference.
std::uint32_t crc32c_bytewise(std::span<const std::uint8_t> data);

// b"..." with printable ASCII as itself and escapes for the rest.
std::string byte_string(std::span<const std::uint8_t> data);
inline std::string byte_string(const Bytes& b) { return byte_string(b.span()); }

// Joins the display texts of a list with `sep`.
template <class It, class F>
std::string join(It first, It last, const std::string& sep, F&& f) {
  std::string out;
  for (It it = first; it != last; ++it) {
    if (it != first) out += sep;
    out += f(*it);
  }
  return out;
}

// Visitor built from lambdas.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace chansctp
