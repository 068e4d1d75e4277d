#pragma once
// Compact JSON text: no white space, keys in the order the caller writes them, the
// standard escapes. The caller lays out the document; the writer only spells values.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace jvq_common::json {

// Appends `s` as a JSON string literal; `s` must be valid UTF-8.
void append_escaped(std::string& out, std::string_view s);

// Appends one compact document to a growing buffer; never fails.
class Writer {
 public:
  Writer() { out_.reserve(128); }
  void raw(char c) { out_.push_back(c); }
  void raw(std::string_view s) { out_.append(s); }
  void null() { raw("null"); }
  void boolean(bool b) { raw(b ? std::string_view("true") : std::string_view("false")); }
  void u64(std::uint64_t v);
  void i64(std::int64_t v);
  void f32(float v);
  // A double as a real: 1280 is written "1280.0"; not finite: null.
  void real(double v);
  // Invalid UTF-8 bytes become U+FFFD; a caller that must refuse them checks first.
  void string(std::string_view s);
  void character(char32_t c);
  // A key known to need no escaping, with its colon.
  void key(std::string_view k) {
    raw('"');
    raw(k);
    raw("\":");
  }
  // Bytes as an array of numbers.
  void bytes(std::span<const std::uint8_t> b);
  std::string take() { return std::move(out_); }
  const std::string& text() const { return out_; }

 private:
  template <class F>
  void any_real(F v);
  std::string out_;
};

}  // namespace jvq_common::json
