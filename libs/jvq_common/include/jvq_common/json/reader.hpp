#pragma once
// Strict JSON readers: a pull reader over a text (`Stream`), the generic tree that holds a
// value read before the caller knows its shape (`BufferedValue`) and a pull reader over
// such a tree (`Tree`). Both readers offer the same operations, so a caller's shape readers
// are written once, as templates over them.
//
// The readers share one grammar; what differs between callers (nesting limit, whether
// strings are checked as UTF-8 here or the whole text was checked before, a few edge
// rules, and the wording of each fault) is the caller's `Rules`.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jvq_common/base/error.hpp"

namespace jvq_common::json {

enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };

// Every fault a reader can find, named for where it is found.
enum class Fault : std::uint8_t {
  EofValue,                // no value where one must start
  ExpectedValue,           // a byte that starts no value
  LiteralEof,              // the text ends inside null, true or false
  LiteralMismatch,         // a wrong letter inside null, true or false
  NotNumber,               // a number was asked for
  NumberEof,               // the text ends before a number's first digit
  InvalidNumber,           // a byte that breaks the number grammar
  NumberCutShort,          // the text ends after "." or an exponent's "e"
  NumberOutOfRange,        // beyond the range of a double
  NotString,               // a string was asked for
  StringEof,               // the text ends inside a string
  ControlCharacter,        // an unescaped byte below 0x20 in a string
  InvalidUtf8,             // a string byte that starts no valid UTF-8 sequence
  InvalidEscape,           // a bad escape letter or hex digit
  LoneSurrogate,           // a low surrogate first, or a high one followed by no low one
  SurrogateEnd,            // a high surrogate escape followed by no further escape
  NotNull,                 // null was asked for (tree reader)
  NotBool,                 // a boolean was asked for (tree reader)
  NotArray,                // an array was asked for
  ListEof,                 // the text ends inside an array
  ExpectedCommaOrBracket,  // between array elements
  TrailingComma,           // a comma before "]" or "}"
  NotObject,               // an object was asked for
  ObjectEof,               // the text ends inside an object
  ExpectedCommaOrBrace,    // between object members
  KeyEof,                  // the text ends where a key must follow a comma
  KeyNotString,            // a key that is not a string
  ColonEof,                // the text ends after a key
  ExpectedColon,           // no colon after a key
  SkipEof,                 // the text ends inside a value being stepped over
  SkipExpectedComma,       // no separator inside a value being stepped over
  RecursionLimit,          // arrays and objects nested beyond the limit
};

struct Rules {
  // Arrays and objects nest at most this deep; the next level is refused.
  int max_depth = 127;
  // Each fault message ends in " at line L column C" (line from 1, byte column from 1).
  bool positions = false;
  // Strings are checked as UTF-8 while they are read; without it the caller checked the
  // whole text before reading.
  bool check_utf8 = false;
  // A zero followed by a digit is a fault; without it the number ends after the zero.
  bool leading_zero_fails = false;
  // A \u escape with fewer than four bytes left is a cut string before its digits count.
  bool escape_needs_four = false;
  // A number too small for a double, which would read as zero, is a fault, as Qt's reader
  // finds it; without it such a number reads as zero.
  bool underflow_fails = false;
  // The message of each fault.
  std::string_view (*text)(Fault) = nullptr;
};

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

// Pull reader over one text. Each read skips white space first.
class Stream {
 public:
  static constexpr bool buffered = false;
  Stream(std::string_view text, const Rules& rules) : t_(text), rules_(&rules) {}

  [[nodiscard]] Result<Kind> peek();
  [[nodiscard]] Result<void> read_null();
  [[nodiscard]] Result<bool> read_bool();
  [[nodiscard]] Result<Number> read_number();
  // A checked string; the view points into the text or into `scratch`.
  [[nodiscard]] Result<std::string_view> read_str(std::string& scratch);
  // A string read as bytes: control characters and lone surrogates are taken as they are.
  [[nodiscard]] Result<std::vector<std::uint8_t>> read_text_bytes();

  [[nodiscard]] Result<void> begin_array();
  // Before each element: true when one follows, false after the closing bracket.
  [[nodiscard]] Result<bool> next_element(bool& first);
  [[nodiscard]] Result<void> begin_object();
  // Before each entry: the key (its colon consumed), or nullopt after the closing brace.
  [[nodiscard]] Result<std::optional<std::string_view>> next_key(bool& first, std::string& scratch);

  // Steps over one well-formed value. Its nesting counts against the limit only when
  // `count_depth` is set.
  [[nodiscard]] Result<void> skip_value(bool count_depth = false);
  [[nodiscard]] Result<BufferedValue> buffer_value();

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

  // For a caller that reads some of the grammar itself: the next byte after white space
  // (nothing consumed; -1 at the end), stepping over that byte, the offset reached, and
  // the position text of the byte before `index` (empty without `positions`).
  int next_byte();
  void skip_byte() { ++p_; }
  std::size_t offset() const { return p_; }
  std::string_view text() const { return t_; }
  std::string position(std::size_t index) const;
  // The fault as a message; `index` is one past the offending byte.
  Error fault(Fault f, std::size_t index) const;

 private:
  void skip_ws();
  [[nodiscard]] Result<void> literal(std::string_view word);
  [[nodiscard]] Result<std::uint32_t> hex4();
  // One escape after its backslash, appended to `out`; `keep_lone` takes a lone
  // surrogate as it is instead of refusing it.
  [[nodiscard]] Result<void> escape(std::string& out, bool keep_lone);
  [[nodiscard]] Result<void> enter();
  Error fault_here(Fault f) const { return fault(f, p_); }
  Error fault_next(Fault f) const { return fault(f, p_ + 1 < t_.size() ? p_ + 1 : t_.size()); }

  std::string_view t_;
  const Rules* rules_;
  std::size_t p_ = 0;
  int depth_ = 0;
};

// Pull reader over a BufferedValue, with the same operations as Stream.
class Tree {
 public:
  static constexpr bool buffered = true;
  Tree(BufferedValue& root, const Rules& rules) : cur_(&root), rules_(&rules) {}

  [[nodiscard]] Result<Kind> peek();
  [[nodiscard]] Result<void> read_null();
  [[nodiscard]] Result<bool> read_bool();
  [[nodiscard]] Result<Number> read_number();
  [[nodiscard]] Result<std::string_view> read_str(std::string& scratch);
  [[nodiscard]] Result<std::vector<std::uint8_t>> read_text_bytes();
  [[nodiscard]] Result<void> begin_array();
  [[nodiscard]] Result<bool> next_element(bool& first);
  [[nodiscard]] Result<void> begin_object();
  [[nodiscard]] Result<std::optional<std::string_view>> next_key(bool& first, std::string& scratch);
  [[nodiscard]] Result<void> skip_value(bool count_depth = false);
  [[nodiscard]] Result<BufferedValue> buffer_value();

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
  [[nodiscard]] Result<BufferedValue*> take();
  Error fault(Fault f) const;
  struct Frame {
    BufferedValue* node;
    std::size_t next;
  };
  BufferedValue* cur_;
  const Rules* rules_;
  std::vector<Frame> stack_;
};

}  // namespace jvq_common::json
