#pragma once
// UTF-8 checks shared by the settings code.
#include <cstddef>
#include <string>
#include <string_view>

namespace jvq_common::utf8 {

bool is_valid(std::string_view s);
// Each invalid sequence becomes U+FFFD.
std::string to_lossy(std::string_view s);
// Number of Unicode scalar values (of valid text; invalid bytes count one each).
std::size_t count_chars(std::string_view s);

}  // namespace jvq_common::utf8

namespace jvq_common::utf8 {

// Text in double quotes with escapes (quote, backslash, control characters, and
// invalid bytes as \xNN), for paths and names in log lines.
std::string quoted(std::string_view s);

}  // namespace jvq_common::utf8
