#pragma once
// Builds the debug text of generated messages, compact on one line or expanded
// with one entry per line and four blanks of indentation per level.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "jvq_common/codec/pb/shared_bytes.hpp"
#include "jvq_common/codec/pb/wire.hpp"

namespace jvq_common::pb {

class DebugWriter {
 public:
  explicit DebugWriter(bool expanded) : expanded_(expanded) {}

  // Name { field: value, ... }
  void begin_struct(std::string_view name);
  void field(std::string_view name);  // before the field's value
  void end_struct();
  // Name(value): Some(...), a oneof member, a nested field wrapper.
  void begin_wrap(std::string_view name);
  void end_wrap();
  // [a, b]
  void begin_list();
  void item();  // before each element
  void end_list();

  void text(std::string_view s);  // a literal token (None, true, SYMMETRIC, 42)
  void string(std::string_view s);
  void bytes(const SharedBytes& b);
  void redacted(std::size_t length);       // a secret shown by its length only
  void redacted_count(std::size_t items);  // a list of secrets shown by its size only
  void real(double v);
  void special_fields(const UnknownFields& u, std::size_t cached_size);

  void number(std::int64_t v);
  void number(std::uint64_t v);
  void number(std::int32_t v) { number(static_cast<std::int64_t>(v)); }
  void number(std::uint32_t v) { number(static_cast<std::uint64_t>(v)); }
  void boolean(bool v) { text(v ? "true" : "false"); }

  std::string take() { return std::move(out_); }

 private:
  enum class Kind { Struct, Wrap, List };
  struct Level {
    Kind kind;
    bool empty = true;
  };
  void open(Kind k, std::string_view opener);
  void close(std::string_view closer);
  void entry_start();
  void newline_indent(std::size_t depth);

  bool expanded_;
  std::string out_;
  std::vector<Level> levels_;
};

// An enum value by its name, or its number when it has none.
template <class E>
void debug_enum(DebugWriter& w, E v) {
  if (const char* name = enum_value_name(v)) {
    w.text(name);
  } else {
    w.number(static_cast<std::int32_t>(v));
  }
}

// A log line stays bounded however many values a message holds: the text is cut at
// this many bytes, never inside a character, followed by " … (N more bytes)".
constexpr std::size_t kMaxDebugText = 16384;
std::string cut_debug_text(std::string text);

template <class M>
std::string to_debug_text(const M& m, bool expanded = false) {
  DebugWriter w(expanded);
  m.debug_fmt(w);
  return cut_debug_text(w.take());
}

}  // namespace jvq_common::pb
