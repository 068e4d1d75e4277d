#include "jvq_common/codec/pb/wire.hpp"

#include <algorithm>
#include <numeric>

namespace jvq_common::pb {

SharedBytes::SharedBytes(std::vector<std::uint8_t>&& v) {
  if (v.empty()) return;
  auto owner = std::make_shared<const std::vector<std::uint8_t>>(std::move(v));
  data_ = owner->data();
  size_ = owner->size();
  owner_ = std::move(owner);
}

SharedBytes SharedBytes::copy_of(std::span<const std::uint8_t> s) {
  if (s.empty()) return {};
  std::shared_ptr<std::uint8_t[]> buf(new std::uint8_t[s.size()]);
  std::memcpy(buf.get(), s.data(), s.size());
  const std::uint8_t* p = buf.get();
  return SharedBytes(std::shared_ptr<const void>(std::move(buf), p), p, s.size());
}

const char* parse_error_text(ParseError e) noexcept {
  switch (e) {
    case ParseError::None:
      return "no error";
    case ParseError::Truncated:
      return "truncated message";
    case ParseError::LengthOverrun:
      return "length runs past its enclosing message";
    case ParseError::VarintTooLong:
      return "malformed varint";
    case ParseError::BadTag:
      return "malformed tag";
    case ParseError::FieldNumberZero:
      return "field number 0";
    case ParseError::BadWireType:
      return "invalid wire type";
    case ParseError::StrayEndGroup:
      return "unexpected end-group tag";
    case ParseError::UnterminatedGroup:
      return "unterminated group";
    case ParseError::Int32Range:
      return "int32 value out of range";
    case ParseError::Uint32Range:
      return "32-bit value out of range";
    case ParseError::BadUtf8:
      return "invalid UTF-8 in a string field";
    case ParseError::TooDeep:
      return "message nesting too deep";
    case ParseError::TooCostly:
      return "message decodes to more records than its size allows";
  }
  return "malformed message";
}

bool valid_utf8(const std::uint8_t* p, std::size_t n) noexcept {
  const std::uint8_t* end = p + n;
  while (p < end) {
    // Eight ASCII bytes at a time.
    if (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      if ((w & 0x8080808080808080ull) == 0) {
        p += 8;
        continue;
      }
    }
    std::uint8_t c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    std::size_t len;
    std::uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;  // no overlong forms
      if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;  // no overlong forms
      if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
      return false;
    }
    if (static_cast<std::size_t>(end - p) < len) return false;
    if (p[1] < lo || p[1] > hi) return false;
    for (std::size_t i = 2; i < len; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
    }
    p += len;
  }
  return true;
}

namespace {

int type_rank(WireType t) noexcept {
  switch (t) {
    case WireType::Fixed32:
      return 0;
    case WireType::Fixed64:
      return 1;
    case WireType::Varint:
      return 2;
    default:
      return 3;
  }
}

bool before(const UnknownFields::Field& a, const UnknownFields::Field& b) noexcept {
  if (a.number != b.number) return a.number < b.number;
  return type_rank(a.type) < type_rank(b.type);
}

std::size_t field_size(const UnknownFields::Field& f) noexcept {
  std::size_t n =
      varint_size((static_cast<std::uint64_t>(f.number) << 3) | static_cast<std::uint64_t>(f.type));
  switch (f.type) {
    case WireType::Varint:
      return n + varint_size(f.value);
    case WireType::Fixed32:
      return n + 4;
    case WireType::Fixed64:
      return n + 8;
    default:
      return n + len_size(f.data.size());
  }
}

std::uint8_t* write_field(std::uint8_t* p, const UnknownFields::Field& f) noexcept {
  p = put_varint(p, (f.number << 3) | static_cast<std::uint32_t>(f.type));
  switch (f.type) {
    case WireType::Varint:
      return put_varint(p, f.value);
    case WireType::Fixed32:
      return put_fixed32(p, static_cast<std::uint32_t>(f.value));
    case WireType::Fixed64:
      return put_fixed64(p, f.value);
    default:
      return put_len(p, f.data.data(), f.data.size());
  }
}

}  // namespace

const std::vector<UnknownFields::Field>& UnknownFields::fields() const noexcept {
  static const std::vector<Field> none;
  return kept_ ? kept_->fields : none;
}

void UnknownFields::reserve(std::size_t n) {
  if (n == 0) return;
  if (!kept_) kept_ = std::make_unique<Kept>();
  kept_->fields.reserve(kept_->fields.size() + n);
}

void UnknownFields::add(Field f) {
  if (!kept_) kept_ = std::make_unique<Kept>();
  auto& fields = kept_->fields;
  if (!fields.empty() && before(f, fields.back())) kept_->ordered = false;
  fields.push_back(std::move(f));
}

void UnknownFields::sort() {
  std::stable_sort(kept_->fields.begin(), kept_->fields.end(), before);
  kept_->ordered = true;
}

std::size_t UnknownFields::size_slow() const noexcept {
  std::size_t n = 0;
  for (const Field& f : kept_->fields) n += field_size(f);
  return n;
}

std::uint8_t* UnknownFields::write_slow(std::uint8_t* p) const noexcept {
  const auto& fields = kept_->fields;
  if (kept_->ordered) {
    for (const Field& f : fields) p = write_field(p, f);
    return p;
  }
  std::vector<std::size_t> order(fields.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return before(fields[a], fields[b]); });
  for (std::size_t i : order) p = write_field(p, fields[i]);
  return p;
}

bool UnknownFields::operator==(const UnknownFields& o) const {
  if (size() != o.size()) return false;
  if (empty()) return true;
  if (kept_->ordered && o.kept_->ordered) return kept_->fields == o.kept_->fields;
  UnknownFields a = *this, b = o;
  a.normalize();
  b.normalize();
  return a.kept_->fields == b.kept_->fields;
}

bool Reader::varint_slow(std::uint64_t& v) {
  std::uint64_t r = 0;
  for (int i = 0; i < 10; ++i) {
    if (p_ >= limit_)
      return fail(limit_ == end_ ? ParseError::Truncated : ParseError::LengthOverrun);
    std::uint8_t b = *p_++;
    // The tenth byte may only carry the top bit of a 64-bit value.
    if (i == 9 && b > 1) return fail(ParseError::VarintTooLong);
    r |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
    if (b < 0x80) {
      v = r;
      return true;
    }
  }
  return fail(ParseError::VarintTooLong);
}

namespace {

// A varint at `p` within `end`, under the rules of Reader::varint_slow.
bool scan_varint(const std::uint8_t*& p, const std::uint8_t* end, std::uint64_t& v) noexcept {
  std::uint64_t r = 0;
  for (int i = 0; i < 10 && p < end; ++i) {
    const std::uint8_t b = *p++;
    if (i == 9 && b > 1) return false;
    r |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
    if (b < 0x80) {
      v = r;
      return true;
    }
  }
  return false;
}

// The value of one field with tag `tag` at `p`; for a length-delimited one, `payload`
// is where its bytes begin. Groups are skipped with everything inside them.
bool scan_value(const std::uint8_t*& p, const std::uint8_t* end, std::uint32_t tag,
                const std::uint8_t*& payload) noexcept {
  std::uint64_t v;
  std::size_t open = 0;
  for (;;) {
    switch (tag & 7) {
      case 0:
        if (!scan_varint(p, end, v)) return false;
        break;
      case 1:
        if (end - p < 8) return false;
        p += 8;
        break;
      case 2:
        if (!scan_varint(p, end, v) || v > static_cast<std::uint64_t>(end - p)) return false;
        payload = p;
        p += v;
        break;
      case 3:
        ++open;
        break;
      case 4:
        if (open == 0) return false;
        --open;
        break;
      case 5:
        if (end - p < 4) return false;
        p += 4;
        break;
      default:
        return false;
    }
    if (open == 0) return true;
    if (!scan_varint(p, end, v) || v > 0xFFFFFFFFu || (v >> 3) == 0) return false;
    tag = static_cast<std::uint32_t>(v);
  }
}

}  // namespace

bool Reader::skip_field(const std::uint8_t*& p, std::uint32_t tag,
                        const std::uint8_t*& payload) const noexcept {
  payload = nullptr;
  return scan_value(p, limit_, tag, payload);
}

bool Reader::peek_tag(const std::uint8_t*& p, std::uint32_t& tag) const noexcept {
  std::uint64_t v;
  if (p >= limit_ || !scan_varint(p, limit_, v) || v > 0xFFFFFFFFu || (v >> 3) == 0) return false;
  switch (v & 7) {
    case 4:
    case 6:
    case 7:
      return false;
    default:
      tag = static_cast<std::uint32_t>(v);
      return true;
  }
}

std::size_t Reader::packed_values(const std::uint8_t* from, const std::uint8_t* to) noexcept {
  // Every varint ends in the one byte of it below 0x80.
  std::size_t n = 0;
  for (; from < to; ++from) n += *from < 0x80;
  return n;
}

bool Reader::read_length(std::size_t& n) {
  std::uint64_t v;
  if (!read_varint(v)) return false;
  if (v > 0xFFFFFFFFu) return fail(ParseError::LengthOverrun);
  if (v > static_cast<std::uint64_t>(limit_ - p_)) {
    return fail(static_cast<std::uint64_t>(end_ - p_) < v ? ParseError::Truncated
                                                          : ParseError::LengthOverrun);
  }
  n = static_cast<std::size_t>(v);
  return true;
}

bool Reader::read_fixed64(std::uint64_t& out) {
  if (limit_ - p_ < 8)
    return fail(limit_ == end_ ? ParseError::Truncated : ParseError::LengthOverrun);
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(p_[i]) << (8 * i);
  p_ += 8;
  out = v;
  return true;
}

bool Reader::read_fixed32(std::uint32_t& out) {
  if (limit_ - p_ < 4)
    return fail(limit_ == end_ ? ParseError::Truncated : ParseError::LengthOverrun);
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(p_[i]) << (8 * i);
  p_ += 4;
  out = v;
  return true;
}

bool Reader::read_string(std::string& out) {
  std::size_t n;
  if (!read_length(n)) return false;
  if (!valid_utf8(p_, n)) return fail(ParseError::BadUtf8);
  if (n <= out.capacity()) {
    out.assign(reinterpret_cast<const char*>(p_), n);
  } else {
    // Built at its exact size: assign() would give a short text twice the room it needs.
    if (!charge(heap_cost(n + 1))) return false;
    out = std::string(reinterpret_cast<const char*>(p_), n);
  }
  p_ += n;
  return true;
}

bool Reader::read_bytes(SharedBytes& out) {
  std::size_t n;
  if (!read_length(n)) return false;
  if (n == 0) {
    out = SharedBytes();
  } else if (owner_) {
    out = SharedBytes(*owner_, p_, n);
  } else {
    // The copy and the block that counts its owners.
    if (!charge(heap_cost(n) + heap_cost(2 * sizeof(void*)))) return false;
    out = SharedBytes::copy_of(std::span(p_, n));
  }
  p_ += n;
  return true;
}

bool Reader::read_packed_int32(std::vector<std::int32_t>& out) {
  std::size_t n;
  if (!read_length(n)) return false;
  const std::uint8_t* saved = limit_;
  limit_ = p_ + n;
  while (p_ < limit_) {
    std::int32_t v;
    if (!charge_element(out) || !read_int32(v)) return false;
    out.push_back(v);
  }
  limit_ = saved;
  return true;
}

bool Reader::skip_group() {
  std::size_t open = 1;
  while (open > 0) {
    if (p_ >= limit_) return fail(ParseError::UnterminatedGroup);
    std::uint64_t t;
    if (!read_varint(t)) return false;
    if (t > 0xFFFFFFFFu) return fail(ParseError::BadTag);
    if ((t >> 3) == 0) return fail(ParseError::FieldNumberZero);
    std::uint64_t v;
    std::size_t n;
    switch (t & 7) {
      case 0:
        if (!read_varint(v)) return false;
        break;
      case 1:
        if (!read_fixed64(v)) return false;
        break;
      case 2:
        if (!read_length(n)) return false;
        p_ += n;
        break;
      case 3:
        ++open;
        break;
      case 4:
        --open;
        break;
      case 5: {
        std::uint32_t x;
        if (!read_fixed32(x)) return false;
        break;
      }
      default:
        return fail(ParseError::BadWireType);
    }
  }
  return true;
}

bool Reader::read_unknown(std::uint32_t tag, UnknownFields& out) {
  std::uint32_t number = tag >> 3;
  // A skipped group keeps nothing; every other unknown field is one record.
  if ((tag & 7) != 3 && out.size() == out.capacity() &&
      !charge(out.room_cost(out.capacity() ? out.capacity() : 1))) {
    return false;
  }
  switch (tag & 7) {
    case 0: {
      std::uint64_t v;
      if (!read_varint(v)) return false;
      out.add_varint(number, v);
      return true;
    }
    case 1: {
      std::uint64_t v;
      if (!read_fixed64(v)) return false;
      out.add_fixed64(number, v);
      return true;
    }
    case 2: {
      SharedBytes b;
      if (!read_bytes(b)) return false;
      out.add_length_delimited(number, std::move(b));
      return true;
    }
    case 3:
      return skip_group();
    case 5: {
      std::uint32_t v;
      if (!read_fixed32(v)) return false;
      out.add_fixed32(number, v);
      return true;
    }
    default:
      return fail(ParseError::BadWireType);
  }
}

}  // namespace jvq_common::pb
