#pragma once
// Compact JSON writing for the automation records: no whitespace, keys in the order
// the caller writes them, the standard escapes, and UTF-8 checked on every string.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace automation::json {

// Thrown inside the writer only; the entry points turn it into an Error.
struct WriteFailure {
  std::string message;
};

class Writer {
 public:
  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  void key(std::string_view k);

  void string(std::string_view s);
  void path(const std::filesystem::path& p);
  void u64(std::uint64_t v);
  void i64(std::int64_t v);
  void boolean(bool b);
  void null();

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void open(char c);
  void close(char c);
  void separate();
  void raw_string(std::string_view s);

  std::string out_;
  bool need_comma_ = false;
  bool after_key_ = false;
};

// Appends `s` as a JSON string literal; `s` must be valid UTF-8.
void append_escaped(std::string& out, std::string_view s);

}  // namespace automation::json
