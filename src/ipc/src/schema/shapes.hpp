#pragma once
// The value shapes of the schema. A shape is a type with
//   using value_type = ...;
//   static void write(Writer&, const value_type&);
//   template <class S> static Result<value_type> read(S&);   // S = Stream or Tree
// so each shape has one reader that serves both reading paths.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "schema/json.hpp"

#define IPC_TRY(var, expr) \
  auto var = (expr);       \
  if (!var) return std::unexpected(std::move(var.error()))
#define IPC_CHECK(expr)                                        \
  do {                                                         \
    if (auto ipc_check_r_ = (expr); !ipc_check_r_)             \
      return std::unexpected(std::move(ipc_check_r_.error())); \
  } while (0)

namespace ipc::shape {

using json::BufferedValue;
using json::Kind;
using json::Number;
using json::Writer;
using jvq_common::Error;
using jvq_common::fail;
using jvq_common::Result;

inline std::unexpected<Error> invalid_type(std::string_view expected) {
  return fail(fmt::format("invalid type: expected {}", expected));
}

// ---- scalars ------------------------------------------------------------------------------

struct Bool {
  using value_type = bool;
  static void write(Writer& w, bool v) { w.boolean(v); }
  template <class S>
  [[nodiscard]] static Result<bool> read(S& s) {
    IPC_TRY(k, s.peek());
    if (*k != Kind::Bool) return invalid_type("a boolean");
    return s.read_bool();
  }
};

template <class T>
struct Int {
  using value_type = T;
  static void write(Writer& w, T v) {
    if constexpr (std::is_signed_v<T>)
      w.i64(v);
    else
      w.u64(v);
  }
  template <class S>
  [[nodiscard]] static Result<T> read(S& s) {
    IPC_TRY(k, s.peek());
    if (*k != Kind::Number) return invalid_type("an integer");
    IPC_TRY(n, s.read_number());
    switch (n->cls) {
      case Number::Class::Unsigned:
        if (n->u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
          return static_cast<T>(n->u);
        return fail("integer out of range");
      case Number::Class::Negative:
        if constexpr (std::is_signed_v<T>) {
          if (n->i >= static_cast<std::int64_t>(std::numeric_limits<T>::min()))
            return static_cast<T>(n->i);
        }
        return fail("integer out of range");
      case Number::Class::Real:
        break;
    }
    return invalid_type("an integer, not a floating point number");
  }
};
using I32 = Int<std::int32_t>;
using I64 = Int<std::int64_t>;
using U8 = Int<std::uint8_t>;
using U16 = Int<std::uint16_t>;
using U32 = Int<std::uint32_t>;
using U64 = Int<std::uint64_t>;

// Any number, converted to the nearest 32-bit float (beyond its range: an infinity).
struct F32 {
  using value_type = float;
  static void write(Writer& w, float v) { w.f32(v); }
  template <class S>
  [[nodiscard]] static Result<float> read(S& s) {
    IPC_TRY(k, s.peek());
    if (*k != Kind::Number) return invalid_type("a number");
    IPC_TRY(n, s.read_number());
    switch (n->cls) {
      case Number::Class::Unsigned:
        return static_cast<float>(n->u);
      case Number::Class::Negative:
        return static_cast<float>(n->i);
      case Number::Class::Real:
        break;
    }
    double d = n->d;
    // Beyond the largest float by half an ulp or more, the nearest value is an infinity
    // (the cast alone would be undefined there).
    constexpr double max = std::numeric_limits<float>::max();
    const double lim = max + std::ldexp(1.0, 103);
    if (std::fabs(d) >= lim)
      return d < 0 ? -std::numeric_limits<float>::infinity()
                   : std::numeric_limits<float>::infinity();
    if (std::fabs(d) > max)
      return d < 0 ? -std::numeric_limits<float>::max() : std::numeric_limits<float>::max();
    return static_cast<float>(d);
  }
};

struct Str {
  using value_type = std::string;
  static void write(Writer& w, const std::string& v) { w.string(v); }
  template <class S>
  [[nodiscard]] static Result<std::string> read(S& s) {
    IPC_TRY(k, s.peek());
    if (*k != Kind::String) return invalid_type("a string");
    std::string scratch;
    IPC_TRY(v, s.read_str(scratch));
    return std::string(*v);
  }
};

// One Unicode scalar value, as a one-character string.
struct Char {
  using value_type = char32_t;
  static void write(Writer& w, char32_t c) { w.character(c); }
  template <class S>
  [[nodiscard]] static Result<char32_t> read(S& s) {
    IPC_TRY(k, s.peek());
    if (*k != Kind::String) return invalid_type("a character");
    std::string scratch;
    IPC_TRY(v, s.read_str(scratch));
    std::string_view t = *v;
    if (t.empty()) return invalid_type("a character, not an empty string");
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(t[i]); };
    std::size_t len = b(0) < 0x80 ? 1 : b(0) < 0xE0 ? 2 : b(0) < 0xF0 ? 3 : 4;
    if (t.size() != len) return invalid_type("a single character");
    // The text is valid UTF-8 already (the frame was checked), so only decode.
    char32_t c = len == 1   ? b(0)
                 : len == 2 ? ((b(0) & 0x1F) << 6) | (b(1) & 0x3F)
                 : len == 3 ? ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F)
                            : ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) |
                                  (b(3) & 0x3F);
    return c;
  }
};

// A JSON array of integers 0..255 only.
struct Bytes {
  using value_type = std::vector<std::uint8_t>;
  static void write(Writer& w, const value_type& v) { w.bytes(v); }
  template <class S>
  [[nodiscard]] static Result<value_type> read(S& s) {
    IPC_TRY(k, s.peek());
    if (*k != Kind::Array) return invalid_type("a byte array");
    IPC_CHECK(s.begin_array());
    value_type out;
    bool first = true;
    for (;;) {
      IPC_TRY(more, s.next_element(first));
      if (!*more) return out;
      IPC_TRY(b, U8::read(s));
      out.push_back(*b);
    }
  }
};

// As Bytes, or a string whose UTF-8 bytes are the sequence.
struct BytesText {
  using value_type = std::vector<std::uint8_t>;
  static void write(Writer& w, const value_type& v) { w.bytes(v); }
  template <class S>
  [[nodiscard]] static Result<value_type> read(S& s) {
    IPC_TRY(k, s.peek());
    if (*k == Kind::String) return s.read_text_bytes();
    return Bytes::read(s);
  }
};

// ---- composites ---------------------------------------------------------------------------

template <class Sh>
struct Opt {
  using value_type = std::optional<typename Sh::value_type>;
  static void write(Writer& w, const value_type& v) {
    if (v)
      Sh::write(w, *v);
    else
      w.null();
  }
  template <class S>
  [[nodiscard]] static Result<value_type> read(S& s) {
    IPC_TRY(k, s.peek());
    if (*k == Kind::Null) {
      IPC_CHECK(s.read_null());
      return value_type();
    }
    IPC_TRY(v, Sh::read(s));
    return value_type(std::move(*v));
  }
};

template <class Sh>
struct List {
  using value_type = std::vector<typename Sh::value_type>;
  static void write(Writer& w, const value_type& v) {
    w.raw('[');
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) w.raw(',');
      Sh::write(w, v[i]);
    }
    w.raw(']');
  }
  template <class S>
  [[nodiscard]] static Result<value_type> read(S& s) {
    IPC_TRY(k, s.peek());
    if (*k != Kind::Array) return invalid_type("a sequence");
    IPC_CHECK(s.begin_array());
    value_type out;
    bool first = true;
    for (;;) {
      IPC_TRY(more, s.next_element(first));
      if (!*more) return out;
      IPC_TRY(e, Sh::read(s));
      out.push_back(std::move(*e));
    }
  }
};

template <class... Sh>
struct Tuple {
  using value_type = std::tuple<typename Sh::value_type...>;
  static constexpr std::size_t N = sizeof...(Sh);
  static void write(Writer& w, const value_type& v) {
    w.raw('[');
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((I ? w.raw(',') : void(), Sh::write(w, std::get<I>(v))), ...);
    }
    (std::index_sequence_for<Sh...>{});
    w.raw(']');
  }
  template <class S>
  [[nodiscard]] static Result<value_type> read(S& s) {
    IPC_TRY(k, s.peek());
    if (*k != Kind::Array) return invalid_type(fmt::format("a tuple of size {}", N));
    IPC_CHECK(s.begin_array());
    value_type out;
    bool first = true;
    std::optional<Error> err;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      auto one = [&]<std::size_t J, class P>() {
        if (err) return;
        auto more = s.next_element(first);
        if (!more) {
          err = more.error();
          return;
        }
        if (!*more) {
          err = Error(fmt::format("invalid length {}, expected a tuple of size {}", J, N));
          return;
        }
        auto v = P::read(s);
        if (!v) {
          err = v.error();
          return;
        }
        std::get<J>(out) = std::move(*v);
      };
      (one.template operator()<I, Sh>(), ...);
    }
    (std::index_sequence_for<Sh...>{});
    if (err) return std::unexpected(std::move(*err));
    IPC_TRY(more, s.next_element(first));
    if (*more) return fail(fmt::format("trailing elements, expected a tuple of size {}", N));
    return out;
  }
};

// A JSON object keyed by text. Written in key order so that a message has one text.
template <class Sh, class M = std::map<std::string, typename Sh::value_type>>
struct Map {
  using value_type = M;
  static void write(Writer& w, const M& m) {
    w.raw('{');
    bool first = true;
    auto one = [&](const std::string& k, const typename Sh::value_type& v) {
      if (!first) w.raw(',');
      first = false;
      w.string(k);
      w.raw(':');
      Sh::write(w, v);
    };
    if constexpr (requires { typename M::key_compare; }) {
      for (const auto& [k, v] : m) one(k, v);
    } else {
      std::vector<const typename M::value_type*> sorted;
      sorted.reserve(m.size());
      for (const auto& e : m) sorted.push_back(&e);
      std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
      for (auto* e : sorted) one(e->first, e->second);
    }
    w.raw('}');
  }
  template <class S>
  [[nodiscard]] static Result<M> read(S& s) {
    IPC_TRY(k, s.peek());
    if (*k != Kind::Object) return invalid_type("a map");
    IPC_CHECK(s.begin_object());
    M out;
    bool first = true;
    std::string scratch;
    for (;;) {
      IPC_TRY(key, s.next_key(first, scratch));
      if (!*key) return out;
      std::string name(**key);
      IPC_TRY(v, Sh::read(s));
      out.insert_or_assign(std::move(name), std::move(*v));
    }
  }
};

// A field of a store record: a value its shape refuses is stepped over and the field
// keeps its default. Syntax faults and the nesting limit still refuse the message.
template <class Sh>
struct Lenient {
  using value_type = typename Sh::value_type;
  static void write(Writer& w, const value_type& v) { Sh::write(w, v); }
  template <class S>
  [[nodiscard]] static Result<value_type> read(S& s) {
    auto m = s.mark();
    auto v = Sh::read(s);
    if (v) return v;
    s.reset(m);
    IPC_CHECK(s.skip_value(/*count_depth=*/true));
    return value_type{};
  }
};

// ---- names --------------------------------------------------------------------------------

inline std::optional<std::size_t> find_name(std::span<const std::string_view> names,
                                            std::string_view n) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == n) return i;
  return std::nullopt;
}

inline std::unexpected<Error> unknown_variant(std::span<const std::string_view> names) {
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) list += ", ";
    list += '`';
    list += names[i];
    list += '`';
  }
  return fail(fmt::format("unknown variant, expected one of {}", list));
}

// The value that stands under a contentless variant's name in the one-key object form:
// null, and on the buffered path also an empty object.
template <class S>
[[nodiscard]] Result<void> read_unit_value(S& s) {
  IPC_TRY(k, s.peek());
  if (*k == Kind::Null) return s.read_null();
  if constexpr (S::buffered) {
    if (*k == Kind::Object) {
      IPC_CHECK(s.begin_object());
      bool first = true;
      std::string scratch;
      IPC_TRY(key, s.next_key(first, scratch));
      if (!*key) return {};
    }
  }
  return invalid_type("unit variant");
}

// ---- single-key enum ----------------------------------------------------------------------

// `is_unit(i)` yields the value of contentless variant i (nullopt when i has content);
// `content(i, s)` reads the content of variant i.
template <class T, class S, class IsUnit, class Content>
[[nodiscard]] Result<T> read_single_key(S& s, std::span<const std::string_view> names,
                                        IsUnit&& is_unit, Content&& content) {
  IPC_TRY(k, s.peek());
  std::string scratch;
  if (*k == Kind::String) {
    IPC_TRY(name, s.read_str(scratch));
    auto i = find_name(names, *name);
    if (!i) return unknown_variant(names);
    std::optional<T> u = is_unit(*i);
    if (!u) return invalid_type("a variant with content, not a bare name");
    return std::move(*u);
  }
  if (*k != Kind::Object) return invalid_type("a string or a single-key object");
  IPC_CHECK(s.begin_object());
  bool first = true;
  IPC_TRY(key, s.next_key(first, scratch));
  if (!*key) return invalid_type("a single-key object, not an empty one");
  auto i = find_name(names, **key);
  if (!i) return unknown_variant(names);
  std::optional<T> out = is_unit(*i);
  if (out) {
    IPC_CHECK(read_unit_value(s));
  } else {
    IPC_TRY(v, content(*i, s));
    out = std::move(*v);
  }
  IPC_TRY(more, s.next_key(first, scratch));
  if (*more) return invalid_type("a single-key object");
  return std::move(*out);
}

// ---- records ------------------------------------------------------------------------------

template <class R, class Sh>
struct Field {
  std::string_view name;
  typename Sh::value_type R::*member;
  using shape = Sh;
};
template <class Sh, class R>
constexpr Field<R, Sh> field(std::string_view name, typename Sh::value_type R::*member) {
  return {name, member};
}

// Specialised per record type:
//   static constexpr std::string_view name;
//   static constexpr auto fields = std::tuple{field<...>(...), ...};
//   static constexpr bool object_only;     // an array in its place refuses
//   static constexpr bool defaults;        // missing fields take their defaults
// optional: static constexpr std::string_view prefix;  // raw text written after "{"
// optional: static bool omit(const R&, std::size_t field);
template <class R>
struct RecordTraits;

// A record whose fields need no more than names and members; inside the fields, R is the
// record type.
#define IPC_RECORD(Type, Label, ObjectOnly, Defaults, ...)  \
  template <>                                               \
  struct RecordTraits<Type> {                               \
    using R = Type;                                         \
    static constexpr std::string_view name = Label;         \
    static constexpr bool object_only = ObjectOnly;         \
    static constexpr bool defaults = Defaults;              \
    static constexpr auto fields = std::tuple{__VA_ARGS__}; \
  };

template <class R>
struct Record {
  using value_type = R;
  using T = RecordTraits<R>;
  static constexpr std::size_t N = std::tuple_size_v<std::decay_t<decltype(T::fields)>>;
  static_assert(N <= 64);

  static void write(Writer& w, const R& r) {
    w.raw('{');
    bool first = true;
    if constexpr (requires { T::prefix; }) {
      w.raw(T::prefix);
      first = false;
    }
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      auto one = [&]<std::size_t J>() {
        const auto& f = std::get<J>(T::fields);
        if constexpr (requires(const R& x) { T::omit(x, std::size_t{}); }) {
          if (T::omit(r, J)) return;
        }
        if (!first) w.raw(',');
        first = false;
        w.key(f.name);
        std::decay_t<decltype(f)>::shape::write(w, r.*(f.member));
      };
      (one.template operator()<I>(), ...);
    }
    (std::make_index_sequence<N>{});
    w.raw('}');
  }

  static std::size_t index_of(std::string_view key) {
    std::size_t found = N;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((found == N && std::get<I>(T::fields).name == key ? void(found = I) : void()), ...);
    }
    (std::make_index_sequence<N>{});
    return found;
  }

  template <class S>
  [[nodiscard]] static Result<void> read_field(S& s, R& out, std::size_t idx) {
    Result<void> res;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      auto one = [&]<std::size_t J>() {
        if (J != idx) return;
        const auto& f = std::get<J>(T::fields);
        auto v = std::decay_t<decltype(f)>::shape::read(s);
        if (!v)
          res = std::unexpected(std::move(v.error()));
        else
          out.*(f.member) = std::move(*v);
      };
      (one.template operator()<I>(), ...);
    }
    (std::make_index_sequence<N>{});
    return res;
  }

  static std::string_view field_name(std::size_t idx) {
    std::string_view n;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((I == idx ? void(n = std::get<I>(T::fields).name) : void()), ...);
    }
    (std::make_index_sequence<N>{});
    return n;
  }

  template <class S>
  [[nodiscard]] static Result<R> read(S& s) {
    IPC_TRY(k, s.peek());
    R out{};
    if (*k == Kind::Object) {
      IPC_CHECK(s.begin_object());
      std::uint64_t seen = 0;
      bool first = true;
      std::string scratch;
      for (;;) {
        IPC_TRY(key, s.next_key(first, scratch));
        if (!*key) break;
        std::size_t idx = index_of(**key);
        if (idx == N) {
          IPC_CHECK(s.skip_value());
          continue;
        }
        if (seen & (std::uint64_t{1} << idx))
          return fail(fmt::format("duplicate field `{}`", field_name(idx)));
        seen |= std::uint64_t{1} << idx;
        IPC_CHECK(read_field(s, out, idx));
      }
      if constexpr (!T::defaults) {
        for (std::size_t i = 0; i < N; ++i)
          if (!(seen & (std::uint64_t{1} << i)))
            return fail(fmt::format("missing field `{}`", field_name(i)));
      }
      return out;
    }
    if (*k == Kind::Array && !T::object_only) {
      IPC_CHECK(s.begin_array());
      bool first = true;
      for (std::size_t i = 0; i < N; ++i) {
        IPC_TRY(more, s.next_element(first));
        if (!*more) {
          if constexpr (T::defaults) return out;
          return fail(
              fmt::format("invalid length {}, expected struct {} with {} elements", i, T::name, N));
        }
        IPC_CHECK(read_field(s, out, i));
      }
      IPC_TRY(more, s.next_element(first));
      if (*more) return fail(fmt::format("trailing elements, expected struct {}", T::name));
      return out;
    }
    return invalid_type(fmt::format("struct {}", T::name));
  }
};

// ---- tagged object ------------------------------------------------------------------------

enum class Content : std::uint8_t { None, Optional, Required };

// Reads a tagged object. D provides:
//   using type; static constexpr std::array<std::string_view, N> names;
//   static Content kind(std::size_t);
//   template <class S> static Result<type> content(S&, std::size_t);  // value under "c"
//   static Result<type> absent(std::size_t);                          // "c" missing
template <class D, class S>
[[nodiscard]] Result<typename D::type> read_tagged(S& s) {
  using V = typename D::type;
  std::span<const std::string_view> names(D::names);
  IPC_TRY(k, s.peek());
  std::string scratch;
  if (*k == Kind::Array) {
    IPC_CHECK(s.begin_array());
    bool first = true;
    IPC_TRY(more, s.next_element(first));
    if (!*more) return fail("invalid length 0, expected tag and content");
    std::size_t idx = 0;
    IPC_TRY(tk, s.peek());
    if (*tk == Kind::String) {
      IPC_TRY(name, s.read_str(scratch));
      auto i = find_name(names, *name);
      if (!i) return unknown_variant(names);
      idx = *i;
    } else if (S::buffered && *tk == Kind::Number) {
      IPC_TRY(n, s.read_number());
      if (n->cls != Number::Class::Unsigned) return invalid_type("a variant name or index");
      if (n->u >= names.size()) return fail("variant index out of range");
      idx = static_cast<std::size_t>(n->u);
    } else {
      return invalid_type("a variant name");
    }
    IPC_TRY(more2, s.next_element(first));
    if (!*more2) return fail("invalid length 1, expected tag and content");
    IPC_TRY(v, D::content(s, idx));
    IPC_TRY(more3, s.next_element(first));
    if (*more3) return fail("trailing elements, expected tag and content");
    return std::move(*v);
  }
  if (*k != Kind::Object) return invalid_type("a tagged object");
  IPC_CHECK(s.begin_object());
  std::optional<std::size_t> tag;
  std::optional<V> value;
  bool seen_c = false;
  // Content that came before its tag: a tree of its own on the text path, the node
  // itself on the buffered path.
  std::optional<BufferedValue> held;
  bool first = true;
  for (;;) {
    IPC_TRY(key, s.next_key(first, scratch));
    if (!*key) break;
    if (**key == "t") {
      if (tag) return fail("duplicate field `t`");
      IPC_TRY(tk, s.peek());
      std::optional<std::size_t> i;
      if (*tk == Kind::String) {
        IPC_TRY(name, s.read_str(scratch));
        i = find_name(names, *name);
        if (!i) return unknown_variant(names);
      } else if (*tk == Kind::Object) {
        IPC_CHECK(s.begin_object());
        bool f2 = true;
        IPC_TRY(nk, s.next_key(f2, scratch));
        if (!*nk) return invalid_type("a variant name, not an empty object");
        i = find_name(names, **nk);
        if (!i) return unknown_variant(names);
        IPC_CHECK(read_unit_value(s));
        IPC_TRY(nk2, s.next_key(f2, scratch));
        if (*nk2) return invalid_type("a variant name in a single-key object");
      } else {
        return invalid_type("a variant name");
      }
      tag = *i;
      if (held) {
        json::Tree t(*held);
        IPC_TRY(v, D::content(t, *tag));
        value = std::move(*v);
        held.reset();
      }
    } else if (**key == "c") {
      if (seen_c) return fail("duplicate field `c`");
      seen_c = true;
      if (tag) {
        IPC_TRY(v, D::content(s, *tag));
        value = std::move(*v);
      } else {
        IPC_TRY(b, s.buffer_value());
        held = std::move(*b);
      }
    } else {
      IPC_CHECK(s.skip_value());
    }
  }
  if (!tag) return fail("missing field `t`");
  if (!seen_c) return D::absent(*tag);
  return std::move(*value);
}

template <class S>
[[nodiscard]] Result<void> read_null_content(S& s) {
  IPC_TRY(k, s.peek());
  if (*k != Kind::Null) return invalid_type("null for a variant without content");
  return s.read_null();
}

// Content specs of a variant-based tagged object.
struct Unit {
  static constexpr Content kind = Content::None;
};
template <class Sh>
struct Req {
  static constexpr Content kind = Content::Required;
  using shape = Sh;
};
template <class Sh>
struct OptC {
  static constexpr Content kind = Content::Optional;
  using shape = Sh;
};

// A tagged object whose value is the std::variant V; alternative I has content kind Sp[I].
// An alternative either is the content value itself or holds it in `value`.
template <class V, const auto& Names, class... Sp>
struct Variants {
  using type = V;
  static constexpr std::size_t N = sizeof...(Sp);
  static_assert(N == std::variant_size_v<V>);
  static constexpr const auto& names = Names;
  template <std::size_t I>
  using Alt = std::variant_alternative_t<I, V>;
  template <std::size_t I>
  using Spec = std::tuple_element_t<I, std::tuple<Sp...>>;

  static Content kind(std::size_t i) {
    static constexpr std::array<Content, N> k{Sp::kind...};
    return k[i];
  }

  template <class A, class T>
  static A make(T&& v) {
    if constexpr (std::is_same_v<A, std::decay_t<T>>)
      return A(std::forward<T>(v));
    else
      return A{std::forward<T>(v)};
  }

  template <std::size_t I, class S>
  [[nodiscard]] static Result<V> content_at(S& s) {
    using A = Alt<I>;
    using P = Spec<I>;
    if constexpr (P::kind == Content::None) {
      IPC_CHECK(read_null_content(s));
      return V(std::in_place_index<I>);
    } else if constexpr (P::kind == Content::Optional) {
      IPC_TRY(v, Opt<typename P::shape>::read(s));
      return V(std::in_place_index<I>, A{std::move(*v)});
    } else {
      IPC_TRY(v, P::shape::read(s));
      return V(std::in_place_index<I>, make<A>(std::move(*v)));
    }
  }

  template <class S>
  [[nodiscard]] static Result<V> content(S& s, std::size_t i) {
    static constexpr auto table = []<std::size_t... I>(std::index_sequence<I...>) {
      return std::array<Result<V> (*)(S&), N>{&content_at<I, S>...};
    }
    (std::make_index_sequence<N>{});
    return table[i](s);
  }

  template <std::size_t I>
  [[nodiscard]] static Result<V> absent_at() {
    using P = Spec<I>;
    if constexpr (P::kind == Content::None)
      return V(std::in_place_index<I>);
    else if constexpr (P::kind == Content::Optional)
      return V(std::in_place_index<I>, Alt<I>{});
    else
      return fail("missing field `c`");
  }

  [[nodiscard]] static Result<V> absent(std::size_t i) {
    static constexpr auto table = []<std::size_t... I>(std::index_sequence<I...>) {
      return std::array<Result<V> (*)(), N>{&absent_at<I>...};
    }
    (std::make_index_sequence<N>{});
    return table[i]();
  }

  template <std::size_t I>
  static void write_at(Writer& w, const V& v) {
    using A = Alt<I>;
    using P = Spec<I>;
    const A& a = std::get<I>(v);
    w.raw("{\"t\":\"");
    w.raw(names[I]);
    w.raw('"');
    if constexpr (P::kind != Content::None) {
      w.raw(",\"c\":");
      if constexpr (P::kind == Content::Optional) {
        Opt<typename P::shape>::write(w, a.value);
      } else if constexpr (std::is_same_v<A, typename P::shape::value_type>) {
        P::shape::write(w, a);
      } else {
        P::shape::write(w, a.value);
      }
    }
    w.raw('}');
  }

  static void write(Writer& w, const V& v) {
    static constexpr auto table = []<std::size_t... I>(std::index_sequence<I...>) {
      return std::array<void (*)(Writer&, const V&), N>{&write_at<I>...};
    }
    (std::make_index_sequence<N>{});
    table[v.index()](w, v);
  }
};

// The shape of a tagged object described by D.
template <class D>
struct Tagged {
  using value_type = typename D::type;
  static void write(Writer& w, const value_type& v) { D::write(w, v); }
  template <class S>
  [[nodiscard]] static Result<value_type> read(S& s) {
    return read_tagged<D>(s);
  }
};

// ---- unit enums ---------------------------------------------------------------------------

// A single-key enum whose variants all lack content, held as a C++ enum.
template <class E, const auto& Names>
struct UnitEnum {
  using value_type = E;
  static void write(Writer& w, E e) {
    w.raw('"');
    w.raw(Names[static_cast<std::size_t>(e)]);
    w.raw('"');
  }
  template <class S>
  [[nodiscard]] static Result<E> read(S& s) {
    return read_single_key<E>(
        s, Names, [](std::size_t i) { return std::optional<E>(static_cast<E>(i)); },
        [](std::size_t, S&) -> Result<E> { return fail("unreachable"); });
  }
};
}  // namespace ipc::shape
