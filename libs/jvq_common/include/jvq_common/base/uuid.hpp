#pragma once
// Random version-4 UUIDs and their text forms. IDs that come from outside are parsed
// and formatted again, so only the canonical lower-case hyphenated text names a record.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "jvq_common/base/error.hpp"

namespace jvq_common {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  // A fresh random version-4 UUID.
  static Uuid new_v4();
  // A version-4 UUID made of 16 random bytes (version and variant bits set).
  static Uuid v4_from_random(const std::array<std::uint8_t, 16>& random);
  // Accepts the standard text forms: 32 hex digits, hyphenated 8-4-4-4-12, the hyphenated
  // form in braces, and "urn:uuid:" followed by the hyphenated form; hex in either case.
  [[nodiscard]] static Result<Uuid> parse(std::string_view text);

  // Lower-case hyphenated text.
  std::string to_string() const;
  bool operator==(const Uuid&) const = default;
};

// The canonical text of `text` when it parses as a UUID (any accepted form).
[[nodiscard]] Result<std::string> canonical_uuid(std::string_view text);

}  // namespace jvq_common
