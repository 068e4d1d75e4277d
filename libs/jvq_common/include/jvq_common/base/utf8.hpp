#pragma once
// UTF-8 checks shared by the settings code and the platform layer.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace jvq_common::utf8 {

bool is_valid(std::string_view s);
// Length of the longest prefix of `s` that is valid text (s.size() when all of it is).
std::size_t valid_prefix_len(std::string_view s);
// Each invalid sequence becomes U+FFFD.
std::string to_lossy(std::string_view s);
// Streaming form of to_lossy: appends the text of `bytes` to `out`. Without `final`, a
// character cut off at the very end is left undecoded for the next call; returns the
// number of bytes consumed. With `final` (or for complete input) it consumes everything.
std::size_t append_lossy(std::string_view bytes, std::string& out, bool final);
// Length of the valid sequence that starts at s[i], or 0 when it is invalid or cut off.
std::size_t sequence_length(std::string_view s, std::size_t i);
// Appends the UTF-8 form of one code point (up to U+10FFFF; the caller checks range).
void append_code_point(std::string& out, char32_t cp);
// Number of Unicode scalar values (of valid text; invalid bytes count one each).
std::size_t count_chars(std::string_view s);

}  // namespace jvq_common::utf8

namespace jvq_common::utf8 {

// Text in double quotes with escapes (quote, backslash, control characters, and
// invalid bytes as \xNN), for paths and names in log lines and found values in messages.
std::string quoted(std::string_view s);

}  // namespace jvq_common::utf8

namespace jvq_common::utf8 {

// Unicode White_Space (the 25 code points of the property).
bool is_white_space(char32_t cp);
// Words separated by runs of Unicode white space; invalid bytes count as word bytes.
std::vector<std::string> split_white_space(std::string_view s);
// `s` without Unicode white space at either end.
std::string_view trim_white_space(std::string_view s);

}  // namespace jvq_common::utf8
