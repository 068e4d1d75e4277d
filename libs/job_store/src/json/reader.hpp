#pragma once
// The automation records' reader: the shared strict JSON reader with the records' rules,
// reading straight into the record types. It reports faults as one line of text: what
// was wrong, and for records read from text, " at line L column C" (line from 1, byte
// column from 1).
//
// Records read from an already parsed value go through the same reader over that
// value's compact text, in `Origin::Value` mode: no position is reported, and a few
// faults that only a parsed value can show are worded for it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "jvq_common/base/error.hpp"
#include "jvq_common/json/reader.hpp"

namespace job_store::json {

// Thrown inside the reader only; the entry points turn it into an Error.
struct ReadFailure {
  std::string message;
};

class Reader {
 public:
  enum class Origin { Text, Value };

  Reader(std::string_view text, Origin origin);

  Origin origin() const { return origin_; }

  // Next byte after whitespace, -1 at the end; nothing is consumed.
  int peek() { return s_.next_byte(); }

  [[noreturn]] void fail_at_peek(std::string message) const;
  [[noreturn]] void fail_at_last(std::string message) const;

  // Scalars. `expected` names what the record wanted, for "invalid type" messages.
  std::string read_string(std::string_view expected);
  std::uint64_t read_u64();
  std::uint32_t read_u32();
  std::int32_t read_i32();
  std::uint8_t read_u8();
  bool read_bool();
  // Consumes `null` when it comes next.
  bool read_null();
  // Reads and discards one well-formed value.
  void skip_value();
  // Reads one well-formed value and returns its text, for a value of any shape that a
  // general JSON library then takes.
  std::string_view read_raw_value();

  // Fails with "invalid type: <the value that comes next>, expected <expected>".
  [[noreturn]] void invalid_type(std::string_view expected);

  // A JSON array; `element` is called with the reader positioned at each element.
  void read_seq(std::string_view expected, const std::function<void()>& element);
  // Opens the array that comes next (the caller checked for "["), bounded to 128 levels
  // of nesting like every array and object.
  void begin_array();
  // Inside an array: false after consuming "]"; otherwise consumes the separator before
  // the next element (none before the first) and returns true.
  bool seq_next(bool first);
  // A JSON object of arbitrary string keys; `member` is called with the key, the reader
  // positioned at its value.
  void read_map(std::string_view expected, const std::function<void(std::string)>& member);

  // A unit enumeration variant, as its name or as {"name": null}.
  std::size_t read_variant(std::span<const std::string_view> names);

  // After the top-level value only whitespace may follow.
  void finish();

  // Array end after `count` elements: "]" must follow, and closes the array.
  void end_fixed_seq(std::size_t count);

 private:
  template <class T>
  T take(jvq_common::Result<T> r) const;
  template <class T>
  T read_integer(std::string_view name);
  void close_object();
  std::string describe_next();  // consumes the scalar it describes
  static std::string describe(const jvq_common::json::Number& n);
  std::size_t count_remaining_elements();

  jvq_common::json::Stream s_;
  Origin origin_;
  std::string scratch_;
};

// One field of a record: its key, and whether it may be missing in each form.
struct FieldSpec {
  std::string_view name;
  bool default_in_object;  // a missing key takes the default (optional or defaulted field)
  bool default_in_array;   // a missing trailing element takes the default
};

// Reads a record in object form (keys in any order, unknown keys skipped, a repeated key
// refused) or in array form (values in field order). `read_field(i)` reads field i.
void read_struct(Reader& r, std::string_view struct_name, std::span<const FieldSpec> fields,
                 const std::function<void(std::size_t)>& read_field);

// One field of record R in a field table: its spec and how it is read into the record.
template <class R>
struct Field {
  FieldSpec spec;
  void (*read)(Reader&, R&);
};

template <class M>
struct MemberOf;
template <class R, class T>
struct MemberOf<T R::*> {
  using record = R;
  using type = T;
};

// A value of the member's type: texts expect "a string", optional values may be null.
template <class T>
void read_value(Reader& r, T& out) {
  if constexpr (std::is_same_v<T, std::string>) {
    out = r.read_string("a string");
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    out = r.read_u64();
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    out = r.read_u32();
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    out = r.read_i32();
  } else if constexpr (std::is_same_v<T, bool>) {
    out = r.read_bool();
  } else {
    static_assert(
        requires { typename T::value_type; }, "no reader for this member type");
    if (r.read_null()) {
      out.reset();
    } else {
      typename T::value_type v{};
      read_value(r, v);
      out = std::move(v);
    }
  }
}

// The field that reads member M with `read_value`.
template <auto M>
constexpr Field<typename MemberOf<decltype(M)>::record> member(std::string_view name,
                                                               bool default_in_object = false,
                                                               bool default_in_array = false) {
  using R = typename MemberOf<decltype(M)>::record;
  return {{name, default_in_object, default_in_array},
          [](Reader& r, R& record) { read_value(r, record.*M); }};
}

// `read_struct` over a field table.
template <class R, std::size_t N>
void read_fields(Reader& r, std::string_view struct_name, const Field<R> (&fields)[N], R& out) {
  std::array<FieldSpec, N> specs;
  for (std::size_t i = 0; i < N; ++i) specs[i] = fields[i].spec;
  read_struct(r, struct_name, specs, [&](std::size_t i) { fields[i].read(r, out); });
}

}  // namespace job_store::json
