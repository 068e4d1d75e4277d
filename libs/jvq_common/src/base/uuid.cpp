#include "jvq_common/base/uuid.hpp"
#include "jvq_common/base/hex.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <cstdlib>

namespace jvq_common {
namespace {

std::string bad_char(std::string_view text, std::size_t index) {
  return fmt::format(
      "invalid character: expected an optional prefix of `urn:uuid:` followed by "
      "[0-9a-fA-F-], found `{}` at {}",
      text[index], index + 1);
}

// Reads 32 hex digits of the hyphenated body (36 bytes) or the simple form (32 bytes).
[[nodiscard]] Result<Uuid> parse_body(std::string_view full, std::size_t offset,
                                      std::string_view body, bool hyphenated) {
  static constexpr std::size_t kGroupEnds[] = {8, 13, 18, 23, 36};
  static constexpr std::size_t kGroupLens[] = {8, 4, 4, 4, 12};
  Uuid u;
  std::size_t nibble = 0;
  if (hyphenated) {
    // Check the group structure first so a misplaced hyphen reads as such.
    std::size_t group = 0, start = 0;
    for (std::size_t i = 0; i <= body.size(); ++i) {
      if (i == body.size() || body[i] == '-') {
        if (group >= 5)
          return fail(fmt::format("invalid group count: expected 5, found {}", group + 1));
        std::size_t len = i - start;
        if (len != kGroupLens[group] || (i != body.size() && i != kGroupEnds[group]))
          return fail(fmt::format("invalid group length in group {}: expected {}, found {}", group,
                                  kGroupLens[group], len));
        ++group;
        start = i + 1;
      }
    }
    if (group != 5) return fail(fmt::format("invalid group count: expected 5, found {}", group));
  }
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (hyphenated && body[i] == '-') continue;
    int v = hex::digit_value(body[i]);
    if (v < 0) return fail(bad_char(full, offset + i));
    auto& b = u.bytes[nibble / 2];
    b = static_cast<std::uint8_t>(nibble % 2 == 0 ? v << 4 : b | v);
    ++nibble;
  }
  return u;
}

}  // namespace

Uuid Uuid::new_v4() {
  if (sodium_init() < 0) std::abort();  // no random source: nothing sound can follow
  std::array<std::uint8_t, 16> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  return v4_from_random(bytes);
}

Uuid Uuid::v4_from_random(const std::array<std::uint8_t, 16>& random) {
  Uuid u{random};
  u.bytes[6] = static_cast<std::uint8_t>((u.bytes[6] & 0x0f) | 0x40);
  u.bytes[8] = static_cast<std::uint8_t>((u.bytes[8] & 0x3f) | 0x80);
  return u;
}

Result<Uuid> Uuid::parse(std::string_view text) {
  switch (text.size()) {
    case 32:
      return parse_body(text, 0, text, false);
    case 36:
      return parse_body(text, 0, text, true);
    case 38:
      if (text.front() != '{') return fail(bad_char(text, 0));
      if (text.back() != '}') return fail(bad_char(text, 37));
      return parse_body(text, 1, text.substr(1, 36), true);
    case 45:
      if (text.substr(0, 9) != "urn:uuid:") return fail(bad_char(text, 0));
      return parse_body(text, 9, text.substr(9), true);
    default:
      for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] != '-' && hex::digit_value(text[i]) < 0) return fail(bad_char(text, i));
      return fail(fmt::format("invalid length: expected length 32 for simple format, found {}",
                              text.size()));
  }
}

std::string Uuid::to_string() const {
  std::string s;
  s.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back('-');
    hex::append(s, std::span(bytes).subspan(i, 1));
  }
  return s;
}

Result<std::string> canonical_uuid(std::string_view text) {
  auto u = Uuid::parse(text);
  if (!u) return std::unexpected(u.error());
  return u->to_string();
}

}  // namespace jvq_common
