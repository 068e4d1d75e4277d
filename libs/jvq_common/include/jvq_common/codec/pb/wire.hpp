#pragma once
// Protocol Buffers wire runtime used by the generated message code.
//
// Our rules where they differ from the common library: a value out of the range of
// its 32-bit field fails the parse instead of being cut; a nested message or oneof
// member that occurs again replaces the earlier one; groups are skipped, not kept;
// unknown fields are kept and written back grouped by field number; an input whose
// list elements and unknown fields would take more memory than its decoded-cost budget
// allows fails (see kDecodeCostPerByte).
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "jvq_common/base/error.hpp"
#include "jvq_common/codec/pb/shared_bytes.hpp"

namespace jvq_common::pb {

enum class WireType : std::uint8_t {
  Varint = 0,
  Fixed64 = 1,
  Len = 2,
  StartGroup = 3,
  EndGroup = 4,
  Fixed32 = 5,
};

enum class ParseError : std::uint8_t {
  None,
  Truncated,
  LengthOverrun,
  VarintTooLong,
  BadTag,
  FieldNumberZero,
  BadWireType,
  StrayEndGroup,
  UnterminatedGroup,
  Int32Range,
  Uint32Range,
  BadUtf8,
  TooDeep,
  TooCostly,
};

// The error text of a parse failure.
const char* parse_error_text(ParseError e) noexcept;

constexpr std::uint32_t kDefaultDepthLimit = 100;

// Decoded-cost budget of one parse: every list element and kept unknown field costs
// the size of its record, and every string or bytes value copied to the heap what the
// allocator takes for it. A message's lists are counted before the first element is
// built and reserved at exactly that size, so an input whose records would not fit is
// refused before any of them exists, and what is kept is never more than the budget.
// The budget gives kDecodeCostPerByte bytes per input byte for the first
// kDecodeCostFullRateBytes of the input, which real lists of many small records (a long
// directory listing, tunnelled headers) need, and kDecodeCostPerByteBeyond after them:
// a large frame then decodes to at most about three times its size, where two bytes (an
// empty list element, an unknown varint) would otherwise become a record of 48 to 160.
constexpr std::size_t kDecodeCostPerByte = 16;
constexpr std::size_t kDecodeCostFullRateBytes = 512 * 1024;
constexpr std::size_t kDecodeCostPerByteBeyond = 3;
constexpr std::size_t kDecodeCostFloor = 16 * 1024;

constexpr std::size_t decode_cost_budget(std::size_t input_size) noexcept {
  const std::size_t full =
      input_size < kDecodeCostFullRateBytes ? input_size : kDecodeCostFullRateBytes;
  const std::size_t beyond = input_size - full;
  if (beyond > (SIZE_MAX / 2) / kDecodeCostPerByteBeyond) return SIZE_MAX;
  return kDecodeCostFloor + full * kDecodeCostPerByte + beyond * kDecodeCostPerByteBeyond;
}

// What the heap allocator takes for a block of `n` bytes: a 16-byte-aligned chunk with
// its 8-byte header, at least 32 bytes.
constexpr std::size_t heap_cost(std::size_t n) noexcept {
  const std::size_t chunk = (n + 8 + 15) & ~std::size_t{15};
  return chunk < 32 ? 32 : chunk;
}

// ---- sizes

constexpr std::size_t varint_size(std::uint64_t v) noexcept {
  return (static_cast<std::size_t>(std::bit_width(v | 1)) + 6) / 7;
}
constexpr std::size_t int32_size(std::int32_t v) noexcept {
  return v < 0 ? 10 : varint_size(static_cast<std::uint64_t>(v));
}
constexpr std::uint32_t zigzag32(std::int32_t v) noexcept {
  return (static_cast<std::uint32_t>(v) << 1) ^ static_cast<std::uint32_t>(v >> 31);
}
constexpr std::int32_t unzigzag32(std::uint32_t v) noexcept {
  return static_cast<std::int32_t>((v >> 1) ^ (~(v & 1) + 1));
}
// A length prefix and its payload.
constexpr std::size_t len_size(std::size_t n) noexcept { return varint_size(n) + n; }

inline std::size_t packed_int32_size(const std::vector<std::int32_t>& v) noexcept {
  std::size_t n = 0;
  for (std::int32_t x : v) n += int32_size(x);
  return n;
}

bool valid_utf8(const std::uint8_t* p, std::size_t n) noexcept;

// ---- writing
//
// The write pass fills a buffer of exactly the size that the size pass computed, so
// these write without bounds checks; each returns the position after what it wrote.

inline std::uint8_t* put_varint(std::uint8_t* p, std::uint64_t v) noexcept {
  while (v >= 0x80) {
    *p++ = static_cast<std::uint8_t>(v | 0x80);
    v >>= 7;
  }
  *p++ = static_cast<std::uint8_t>(v);
  return p;
}
inline std::uint8_t* put_int32(std::uint8_t* p, std::int32_t v) noexcept {
  return put_varint(p, static_cast<std::uint64_t>(static_cast<std::int64_t>(v)));
}
inline std::uint8_t* put_fixed32(std::uint8_t* p, std::uint32_t v) noexcept {
  for (int i = 0; i < 4; ++i) *p++ = static_cast<std::uint8_t>(v >> (8 * i));
  return p;
}
inline std::uint8_t* put_fixed64(std::uint8_t* p, std::uint64_t v) noexcept {
  for (int i = 0; i < 8; ++i) *p++ = static_cast<std::uint8_t>(v >> (8 * i));
  return p;
}
inline std::uint8_t* put_double(std::uint8_t* p, double d) noexcept {
  return put_fixed64(p, std::bit_cast<std::uint64_t>(d));
}
inline std::uint8_t* put_len(std::uint8_t* p, const void* data, std::size_t n) noexcept {
  p = put_varint(p, n);
  if (n) std::memcpy(p, data, n);
  return p + n;
}
inline std::uint8_t* put_packed_int32(std::uint8_t* p,
                                      const std::vector<std::int32_t>& v) noexcept {
  p = put_varint(p, packed_int32_size(v));
  for (std::int32_t x : v) p = put_int32(p, x);
  return p;
}

// ---- unknown fields

// Kept in a box of their own, so that a message without any (nearly every one) pays a
// pointer for them, not an empty list: records of long lists stay small.
class UnknownFields {
 public:
  struct Field {
    std::uint32_t number = 0;
    WireType type = WireType::Varint;
    std::uint64_t value = 0;  // varint, fixed32 or fixed64 value
    SharedBytes data;         // length-delimited value
    bool operator==(const Field&) const = default;
  };
  using value_type = Field;

  UnknownFields() = default;
  UnknownFields(const UnknownFields& o)
      : kept_(o.kept_ ? std::make_unique<Kept>(*o.kept_) : nullptr) {}
  UnknownFields& operator=(const UnknownFields& o) {
    if (this != &o) kept_ = o.kept_ ? std::make_unique<Kept>(*o.kept_) : nullptr;
    return *this;
  }
  UnknownFields(UnknownFields&&) noexcept = default;
  UnknownFields& operator=(UnknownFields&&) noexcept = default;

  bool empty() const noexcept { return !kept_ || kept_->fields.empty(); }
  const std::vector<Field>& fields() const noexcept;
  std::size_t size() const noexcept { return kept_ ? kept_->fields.size() : 0; }
  std::size_t capacity() const noexcept { return kept_ ? kept_->fields.capacity() : 0; }
  // Room for `n` more fields, and what that room takes from a decoding budget.
  void reserve(std::size_t n);
  std::size_t room_cost(std::size_t n) const noexcept {
    return n == 0 ? 0 : n * sizeof(Field) + (kept_ ? 0 : heap_cost(sizeof(Kept)));
  }

  void add_varint(std::uint32_t number, std::uint64_t v) { add({number, WireType::Varint, v, {}}); }
  void add_fixed32(std::uint32_t number, std::uint32_t v) {
    add({number, WireType::Fixed32, v, {}});
  }
  void add_fixed64(std::uint32_t number, std::uint64_t v) {
    add({number, WireType::Fixed64, v, {}});
  }
  void add_length_delimited(std::uint32_t number, SharedBytes b) {
    add({number, WireType::Len, 0, std::move(b)});
  }

  // Puts the fields in write order: by field number, and within one number the
  // 32-bit, then 64-bit, then varint, then length-delimited values, each in arrival order.
  void normalize() {
    if (kept_ && !kept_->ordered) sort();
  }

  // Only the box is tested here: these are inlined into every message's passes.
  std::size_t encoded_size() const noexcept { return kept_ ? size_slow() : 0; }
  std::uint8_t* write_to(std::uint8_t* p) const noexcept { return kept_ ? write_slow(p) : p; }

  bool operator==(const UnknownFields& o) const;

 private:
  struct Kept {
    std::vector<Field> fields;
    bool ordered = true;
  };

  void add(Field f);
  void sort();
  std::size_t size_slow() const noexcept;
  std::uint8_t* write_slow(std::uint8_t* p) const noexcept;

  std::unique_ptr<Kept> kept_;
};

// Remembered by the size pass, read by the write pass; invisible to comparisons. Atomic
// because two threads may encode one shared message at once: both store the same value,
// so relaxed order is enough.
class CachedSize {
 public:
  CachedSize() = default;
  CachedSize(const CachedSize& o) noexcept : value_(o.get()) {}
  CachedSize& operator=(const CachedSize& o) noexcept {
    set(o.get());
    return *this;
  }
  std::size_t get() const noexcept { return value_.load(std::memory_order_relaxed); }
  void set(std::size_t n) const noexcept { value_.store(n, std::memory_order_relaxed); }
  bool operator==(const CachedSize&) const noexcept { return true; }

 private:
  mutable std::atomic<std::size_t> value_{0};
};

// ---- reader

class Reader {
 public:
  // `owner`, when given, keeps `in` alive: bytes fields then refer into it.
  // The owner must outlive the reader.
  explicit Reader(std::span<const std::uint8_t> in,
                  const std::shared_ptr<const void>* owner = nullptr,
                  std::uint32_t depth_limit = kDefaultDepthLimit) noexcept
      : p_(in.data()),
        limit_(in.data() + in.size()),
        end_(limit_),
        owner_(owner && *owner ? owner : nullptr),
        depth_limit_(depth_limit),
        budget_(decode_cost_budget(in.size())) {}

  bool failed() const noexcept { return err_ != ParseError::None; }
  ParseError error() const noexcept { return err_; }
  bool at_end() const noexcept { return p_ == end_; }
  bool fail(ParseError e) noexcept {
    if (err_ == ParseError::None) err_ = e;
    return false;
  }
  // Takes `n` bytes of decoded records from the budget; false (TooCostly) once spent.
  bool charge(std::size_t n) noexcept {
    if (n > budget_) return fail(ParseError::TooCostly);
    budget_ -= n;
    return true;
  }
  // Before one more element goes into list `v`: free within the room reserved for it,
  // else the growth of its storage is charged.
  template <class V>
  bool charge_element(const V& v) noexcept {
    if (v.size() < v.capacity()) return true;
    return charge(sizeof(typename V::value_type) * (v.capacity() ? v.capacity() : 1));
  }

  // Marks a count slot of `count_ahead` whose packed runs count their values.
  static constexpr int kPackedSlot = 0x100;
  static constexpr int kNoSlot = -1;

  // Counts, from the field whose tag `tag` was just read to the end of the current
  // message, the fields that `slot_of(tag)` puts in each slot of `counts` (kNoSlot:
  // none; with kPackedSlot a packed run adds its number of values). Nothing is read for
  // good: the scan stops at the first malformed field, where the parse itself fails.
  template <std::size_t K, class SlotOf>
  void count_ahead(std::uint32_t tag, std::array<std::size_t, K>& counts,
                   SlotOf slot_of) const noexcept {
    const std::uint8_t* p = p_;
    for (;;) {
      const int slot = (tag & 7) == 3 ? kNoSlot : slot_of(tag);
      const std::uint8_t* payload = nullptr;
      if (!skip_field(p, tag, payload)) return;
      if (slot >= 0) {
        counts[static_cast<std::size_t>(slot & ~kPackedSlot)] +=
            (slot & kPackedSlot) && payload ? packed_values(payload, p) : 1;
      }
      if (!peek_tag(p, tag)) return;
    }
  }

  // The next tag of the current message; false at its end or on error (see failed()).
  bool next_tag(std::uint32_t& tag) {
    if (p_ >= limit_) return false;
    std::uint64_t v;
    if (*p_ < 0x80) {
      v = *p_++;
    } else if (!varint_slow(v)) {
      return false;
    }
    if (v > 0xFFFFFFFFu) return fail(ParseError::BadTag);
    if ((v >> 3) == 0) return fail(ParseError::FieldNumberZero);
    switch (v & 7) {
      case 4:
        return fail(ParseError::StrayEndGroup);
      case 6:
      case 7:
        return fail(ParseError::BadWireType);
      default:
        break;
    }
    tag = static_cast<std::uint32_t>(v);
    return true;
  }

  bool read_varint(std::uint64_t& v) {
    if (p_ < limit_ && *p_ < 0x80) {
      v = *p_++;
      return true;
    }
    return varint_slow(v);
  }
  bool read_int32(std::int32_t& out) {
    std::uint64_t v;
    if (!read_varint(v)) return false;
    auto s = static_cast<std::int64_t>(v);
    if (s < INT32_MIN || s > INT32_MAX) return fail(ParseError::Int32Range);
    out = static_cast<std::int32_t>(s);
    return true;
  }
  template <class E>
  bool read_enum(E& out) {
    std::int32_t v;
    if (!read_int32(v)) return false;
    out = static_cast<E>(v);
    return true;
  }
  bool read_uint32(std::uint32_t& out) {
    std::uint64_t v;
    if (!read_varint(v)) return false;
    if (v > 0xFFFFFFFFu) return fail(ParseError::Uint32Range);
    out = static_cast<std::uint32_t>(v);
    return true;
  }
  bool read_sint32(std::int32_t& out) {
    std::uint32_t v;
    if (!read_uint32(v)) return false;
    out = unzigzag32(v);
    return true;
  }
  bool read_uint64(std::uint64_t& out) { return read_varint(out); }
  bool read_int64(std::int64_t& out) {
    std::uint64_t v;
    if (!read_varint(v)) return false;
    out = static_cast<std::int64_t>(v);
    return true;
  }
  bool read_bool(bool& out) {
    std::uint64_t v;
    if (!read_varint(v)) return false;
    out = v != 0;
    return true;
  }
  bool read_fixed64(std::uint64_t& out);
  bool read_fixed32(std::uint32_t& out);
  bool read_double(double& out) {
    std::uint64_t v;
    if (!read_fixed64(v)) return false;
    out = std::bit_cast<double>(v);
    return true;
  }
  bool read_string(std::string& out);
  bool read_bytes(SharedBytes& out);
  // Packed run (wire type 2) of int32 values, appended.
  bool read_packed_int32(std::vector<std::int32_t>& out);
  // Keeps a field that no declared field took; skips a group.
  bool read_unknown(std::uint32_t tag, UnknownFields& out);

  template <class M>
  bool read_message(M& m) {
    if (depth_ >= depth_limit_) return fail(ParseError::TooDeep);
    std::size_t n;
    if (!read_length(n)) return false;
    const std::uint8_t* saved = limit_;
    limit_ = p_ + n;
    ++depth_;
    bool ok = m.merge_from(*this);
    --depth_;
    if (!ok) return false;
    limit_ = saved;
    return true;
  }

 private:
  bool varint_slow(std::uint64_t& v);
  // The scan of count_ahead: one field's value at `p`, and the next tag, within the
  // current message; false where the input is malformed or the message ends.
  bool skip_field(const std::uint8_t*& p, std::uint32_t tag,
                  const std::uint8_t*& payload) const noexcept;
  bool peek_tag(const std::uint8_t*& p, std::uint32_t& tag) const noexcept;
  static std::size_t packed_values(const std::uint8_t* from, const std::uint8_t* to) noexcept;
  // A length prefix whose payload fits the current message.
  bool read_length(std::size_t& n);
  bool skip_group();

  const std::uint8_t* p_;
  const std::uint8_t* limit_;  // end of the message being read
  const std::uint8_t* end_;    // end of the whole input
  const std::shared_ptr<const void>* owner_;
  std::uint32_t depth_ = 0;
  std::uint32_t depth_limit_;
  std::size_t budget_;  // decoded-cost bytes left
  ParseError err_ = ParseError::None;
};

// ---- whole messages

template <class M>
std::vector<std::uint8_t> encode(const M& m) {
  std::vector<std::uint8_t> out(m.compute_size());
  m.write_to(out.data());
  return out;
}

// Parses one complete message; with an owner, bytes fields share the input.
template <class M>
[[nodiscard]] Result<M> decode(std::span<const std::uint8_t> in,
                               const std::shared_ptr<const void>* owner = nullptr) {
  Result<M> out(std::in_place);
  Reader r(in, owner);
  if (!out->merge_from(r) || r.failed()) return fail(parse_error_text(r.error()));
  return out;
}

template <class M>
[[nodiscard]] Result<M> decode(const SharedBytes& in) {
  return decode<M>(in.span(), &in.owner());
}

}  // namespace jvq_common::pb
