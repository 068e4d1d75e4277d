#pragma once
// Compact JSON writing for the automation records over the shared writer: keys in the
// order the caller writes them, separators placed here, and UTF-8 checked on every
// string (a record with text that is not UTF-8 is refused, not repaired).
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "jvq_common/json/writer.hpp"

namespace job_store::json {

using jvq_common::json::append_escaped;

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

  const std::string& text() const { return out_.text(); }
  std::string take() { return out_.take(); }

 private:
  void open(char c);
  void close(char c);
  void separate();
  void checked_string(std::string_view s);

  jvq_common::json::Writer out_;
  bool need_comma_ = false;
  bool after_key_ = false;
};

}  // namespace job_store::json
