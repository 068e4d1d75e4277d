#include "bridge/types.hpp"

#include <fmt/format.h>

#include <cstring>
#include <functional>

#include "bridge/errors.hpp"

namespace bridge {

using ui_abi::Array;
using ui_abi::TypedData;
using ui_abi::Value;

namespace {

[[noreturn]] void wrong_kind(const char* expected, const Value& v) {
  if (const auto* u = std::get_if<ui_abi::UnknownKind>(&v.v))
    throw BridgeTypeError(fmt::format("unknown message kind {}", u->kind));
  throw BridgeTypeError(fmt::format("expected {}, got {}", expected, v.debug_text()));
}

const std::string& text_of(const Value& v) {
  if (const auto* s = std::get_if<std::string>(&v.v)) return *s;
  wrong_kind("text", v);
}

std::int64_t integer_of(const Value& v) {
  if (const auto* i = std::get_if<std::int32_t>(&v.v)) return *i;
  if (const auto* l = std::get_if<std::int64_t>(&v.v)) return *l;
  wrong_kind("an integer", v);
}

const Array& array_of(const Value& v) {
  if (const auto* a = std::get_if<Array>(&v.v)) return *a;
  wrong_kind("an array", v);
}

std::vector<std::uint8_t> bytes_of(const Value& v) {
  const auto* t = std::get_if<TypedData>(&v.v);
  if (!t || t->type != UiTypedData_kUint8) wrong_kind("bytes", v);
  auto b = t->bytes();
  return {b.begin(), b.end()};
}

QString qtext(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

const Value& item(const Array& a, std::size_t i, const Value& whole) {
  if (i >= a.size()) wrong_kind("more items", whole);
  return a[i];
}

std::string bytes_text(const std::vector<std::uint8_t>& b) {
  return fmt::format("[{}]", fmt::join(b, ", "));
}

}  // namespace

QString TextList::at(std::size_t i) const {
  if (i >= items_.size()) throw BridgeTypeError(fmt::format("index {} out of range", i));
  return qtext(text_of(items_[i]));
}

std::size_t EventToUI::hash() const noexcept {
  std::size_t h = std::hash<std::size_t>{}(v.index());
  auto mix = [&h](std::size_t x) { h ^= x + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  auto mix_bytes = [&](const std::vector<std::uint8_t>& b) {
    mix(std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(b.data()), b.size())));
  };
  std::visit(
      [&](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, Event>) mix(qHash(e.field0));
        if constexpr (std::is_same_v<T, Rgba>) mix(std::hash<std::int64_t>{}(e.field0));
        if constexpr (std::is_same_v<T, Texture>)
          mix(std::hash<std::int64_t>{}(e.field0)), mix(e.field1);
        if constexpr (std::is_same_v<T, Cursor>) {
          mix(qHash(e.id));
          for (auto x : {e.hotx, e.hoty, e.width, e.height}) mix(std::hash<std::int64_t>{}(x));
          mix_bytes(e.colors);
        }
      },
      v);
  return h;
}

QString EventToUI::text() const {
  std::string s = std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, Event>)
          return fmt::format("EventToUI.event(field0: {})", e.field0.toStdString());
        if constexpr (std::is_same_v<T, Rgba>)
          return fmt::format("EventToUI.rgba(field0: {})", e.field0);
        if constexpr (std::is_same_v<T, Texture>)
          return fmt::format("EventToUI.texture(field0: {}, field1: {})", e.field0, e.field1);
        if constexpr (std::is_same_v<T, Cursor>)
          return fmt::format(
              "EventToUI.cursor(id: {}, hotx: {}, hoty: {}, width: {}, height: {}, colors: {})",
              e.id.toStdString(), e.hotx, e.hoty, e.width, e.height, bytes_text(e.colors));
      },
      v);
  return qtext(s);
}

void decode_none(const Value&) {}
QString decode_text(const Value& v) { return qtext(text_of(v)); }
bool decode_bool(const Value& v) {
  if (const auto* b = std::get_if<bool>(&v.v)) return *b;
  wrong_kind("a bool", v);
}
double decode_double(const Value& v) {
  if (const auto* d = std::get_if<double>(&v.v)) return *d;
  wrong_kind("a double", v);
}
std::int32_t decode_int32(const Value& v) { return static_cast<std::int32_t>(integer_of(v)); }
std::int64_t decode_int64(const Value& v) { return integer_of(v); }
std::uint64_t decode_usize(const Value& v) { return static_cast<std::uint64_t>(integer_of(v)); }

std::optional<QString> decode_opt_text(const Value& v) {
  if (v.is_null()) return std::nullopt;
  return decode_text(v);
}
std::optional<bool> decode_opt_bool(const Value& v) {
  if (v.is_null()) return std::nullopt;
  return decode_bool(v);
}
std::optional<std::int32_t> decode_opt_int32(const Value& v) {
  if (v.is_null()) return std::nullopt;
  return decode_int32(v);
}

TextList decode_text_list(const Value& v) { return TextList(array_of(v)); }

std::optional<QList<std::int32_t>> decode_opt_int32_list(const Value& v) {
  if (v.is_null()) return std::nullopt;
  const auto* t = std::get_if<TypedData>(&v.v);
  if (!t || t->type != UiTypedData_kInt32) wrong_kind("typed data of 32-bit integers", v);
  QList<std::int32_t> out;
  out.resize(static_cast<qsizetype>(t->length));
  if (t->length) std::memcpy(out.data(), t->data.get(), t->byte_size());
  return out;
}

CursorShape decode_cursor_shape(const Value& v) {
  const Array& a = array_of(v);
  if (a.size() != 5)
    throw BridgeTypeError(fmt::format("unexpected arr length: expect 5 but see {}", a.size()));
  CursorShape c;
  c.hotx = static_cast<std::int32_t>(integer_of(a[0]));
  c.hoty = static_cast<std::int32_t>(integer_of(a[1]));
  c.width = static_cast<std::int32_t>(integer_of(a[2]));
  c.height = static_cast<std::int32_t>(integer_of(a[3]));
  c.colors = bytes_of(a[4]);
  return c;
}

std::optional<CursorShape> decode_opt_cursor_shape(const Value& v) {
  if (v.is_null()) return std::nullopt;
  return decode_cursor_shape(v);
}

QString decode_stream_text(const Value& v) { return decode_text(v); }

EventToUI decode_stream_event(const Value& v) {
  const Array& a = array_of(v);
  switch (integer_of(item(a, 0, v))) {
    case 0:
      return EventToUI{EventToUI::Event{decode_text(item(a, 1, v))}};
    case 1:
      return EventToUI{EventToUI::Rgba{integer_of(item(a, 1, v))}};
    case 2:
      return EventToUI{EventToUI::Texture{integer_of(item(a, 1, v)), decode_bool(item(a, 2, v))}};
    case 3:
      return EventToUI{EventToUI::Cursor{decode_text(item(a, 1, v)), integer_of(item(a, 2, v)),
                                         integer_of(item(a, 3, v)), integer_of(item(a, 4, v)),
                                         integer_of(item(a, 5, v)), bytes_of(item(a, 6, v))}};
    default:
      throw BridgeTypeError("unreachable");
  }
}

}  // namespace bridge
