#pragma once
// UTF-8 sequence classification shared by the JSON reader, the writer and the decoder
// of command output.
#include <cstddef>
#include <string>
#include <string_view>

namespace automation::json {

struct Utf8Step {
  enum Kind { Valid, Invalid, Incomplete } kind;
  // Valid: length of the character. Invalid: length of the maximal invalid prefix to
  // replace by one U+FFFD (1 to 3). Incomplete: the bytes so far start a character.
  std::size_t length;
};

// Classifies the sequence that starts at s[0]; `s` must not be empty.
Utf8Step utf8_step(std::string_view s);

// Decodes `bytes` into `out`, each invalid sequence replaced by one U+FFFD. Without
// `final`, an incomplete character at the very end is left undecoded; returns the number
// of bytes consumed.
std::size_t decode_utf8_lossy(std::string_view bytes, std::string& out, bool final);

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Length of the ASCII run at the start of `s`, checked eight bytes at a time.
std::size_t ascii_prefix(std::string_view s);

}  // namespace automation::json
