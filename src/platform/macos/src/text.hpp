#pragma once
// Text helpers for the output of system commands and for names.
#include <string>
#include <string_view>
#include <vector>

namespace macos::text {

// Lines end at "\n"; a "\r" before it is dropped. A final line without "\n" counts.
std::vector<std::string> lines(std::string_view s);
// Lower case by the Unicode simple case mapping.
std::string to_lower(std::string_view utf8);
std::string replace_all(std::string s, std::string_view from, std::string_view to);
std::string xml_escape(std::string_view s);

// Decodes one code point at `i` (advancing it); invalid bytes yield U+FFFD and one byte.
char32_t next_code_point(std::string_view s, std::size_t& i, bool* valid = nullptr);
void append_utf8(std::string& out, char32_t cp);

}  // namespace macos::text
