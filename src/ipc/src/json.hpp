#pragma once
// The JSON layer of the IPC schema: a compact writer, a pull reader over the frame's
// text (`Stream`), the generic tree that holds a content read before its tag is known
// (`BufferedValue`) and a pull reader over such a tree (`Tree`). Both readers offer the
// same operations, so every shape reader is written once, as a template over them.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "jvq_common/error.hpp"

namespace ipc::json {

using jvq_common::Error;
using jvq_common::fail;
using jvq_common::Result;

// Arrays and objects nest at most this deep in one frame, the envelope included.
inline constexpr int MAX_DEPTH = 127;

// Appends the UTF-8 bytes of one code point.
void push_utf8(std::string& out, std::uint32_t cp);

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
  // Escapes as the schema requires; invalid UTF-8 bytes become U+FFFD.
  void string(std::string_view s);
  void character(char32_t c);
  // A key known to need no escaping, with its colon.
  void key(std::string_view k) {
    raw('"');
    raw(k);
    raw("\":");
  }
  void bytes(std::span<const std::uint8_t> b);
  std::string take() { return std::move(out_); }
  const std::string& text() const { return out_; }

 private:
  std::string out_;
};

enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };

struct Number {
  enum class Class : std::uint8_t { Unsigned, Negative, Real };
  Class cls = Class::Unsigned;
  std::uint64_t u = 0;  // Unsigned
  std::int64_t i = 0;   // Negative
  double d = 0;         // Real
};

struct BufferedValue;
struct BufferedEntry;

struct BufferedValue {
  enum class Type : std::uint8_t { Null, Bool, Unsigned, Negative, Real, Text, Array, Object };
  Type type = Type::Null;
  bool b = false;
  Number num;
  std::string text;
  std::vector<BufferedValue> items;
  std::vector<BufferedEntry> entries;  // in document order, repeats kept
};

struct BufferedEntry {
  std::string key;
  BufferedValue value;
};

// Pull reader over the text of one frame. Each read skips white space first.
class Stream {
 public:
  static constexpr bool buffered = false;
  explicit Stream(std::string_view text) : t_(text) {}

  Result<Kind> peek();
  Result<void> read_null();
  Result<bool> read_bool();
  Result<Number> read_number();
  // A checked string; the view points into the text or into `scratch`.
  Result<std::string_view> read_str(std::string& scratch);
  // The string form of `bytes (text accepted)`: read without the string checks.
  Result<std::vector<std::uint8_t>> read_text_bytes();

  Result<void> begin_array();
  // Before each element: true when one follows, false after the closing bracket.
  Result<bool> next_element(bool& first);
  Result<void> begin_object();
  // Before each entry: the key (its colon consumed), or nullopt after the closing brace.
  Result<std::optional<std::string_view>> next_key(bool& first, std::string& scratch);

  // Steps over one well-formed value. Its nesting counts against the limit only when
  // `count_depth` is set.
  Result<void> skip_value(bool count_depth = false);
  Result<BufferedValue> buffer_value();

  struct Mark {
    std::size_t pos;
    int depth;
  };
  Mark mark() const { return {p_, depth_}; }
  void reset(Mark m) {
    p_ = m.pos;
    depth_ = m.depth;
  }
  // True when only white space is left.
  bool at_end();

 private:
  void skip_ws();
  Result<void> literal(std::string_view word);
  Result<std::uint32_t> hex4();
  Result<void> enter();

  std::string_view t_;
  std::size_t p_ = 0;
  int depth_ = 0;
};

// Pull reader over a BufferedValue, with the same operations as Stream.
class Tree {
 public:
  static constexpr bool buffered = true;
  explicit Tree(BufferedValue& root) : cur_(&root) {}

  Result<Kind> peek();
  Result<void> read_null();
  Result<bool> read_bool();
  Result<Number> read_number();
  Result<std::string_view> read_str(std::string& scratch);
  Result<std::vector<std::uint8_t>> read_text_bytes();
  Result<void> begin_array();
  Result<bool> next_element(bool& first);
  Result<void> begin_object();
  Result<std::optional<std::string_view>> next_key(bool& first, std::string& scratch);
  Result<void> skip_value(bool count_depth = false);
  Result<BufferedValue> buffer_value();

  struct Mark {
    BufferedValue* cur;
    std::size_t frames;
  };
  Mark mark() const { return {cur_, stack_.size()}; }
  void reset(Mark m) {
    cur_ = m.cur;
    stack_.resize(m.frames);
  }

 private:
  Result<BufferedValue*> take();
  struct Frame {
    BufferedValue* node;
    std::size_t next;
  };
  BufferedValue* cur_;
  std::vector<Frame> stack_;
};

}  // namespace ipc::json
