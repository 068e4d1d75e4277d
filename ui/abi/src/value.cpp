#include "ui_abi/value.hpp"

#include <fmt/format.h>
#include <cstring>

namespace ui_abi {

namespace {

std::size_t element_size(std::int32_t type) { return type == UiTypedData_kInt32 ? 4 : 1; }

void append_text(std::string& out, const Value& value) {
  struct Visit {
    std::string& out;
    void operator()(std::monostate) const { out += "null"; }
    void operator()(bool b) const { out += b ? "true" : "false"; }
    void operator()(std::int32_t i) const { out += std::to_string(i); }
    void operator()(std::int64_t i) const { out += std::to_string(i); }
    void operator()(double d) const { out += fmt::format("{}", d); }
    void operator()(const std::string& s) const { out += fmt::format("\"{}\"", s); }
    void operator()(const Array& a) const {
      out += '[';
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (i) out += ", ";
        append_text(out, a[i]);
      }
      out += ']';
    }
    void operator()(const TypedData& t) const {
      out += fmt::format("<typed data {} x{}>", t.type, t.length);
    }
    void operator()(const UnknownKind& u) const { out += fmt::format("<kind {}>", u.kind); }
  };
  std::visit(Visit{out}, value.v);
}

}  // namespace

std::size_t TypedData::byte_size() const noexcept { return length * element_size(type); }

TypedData TypedData::copy_of(std::int32_t type, std::span<const std::uint8_t> bytes) {
  auto owned = std::make_shared<std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
  TypedData t;
  t.type = type;
  t.length = bytes.size() / element_size(type);
  t.data = std::shared_ptr<const std::uint8_t>(owned, owned->data());
  return t;
}

bool operator==(const TypedData& a, const TypedData& b) {
  if (a.type != b.type || a.length != b.length) return false;
  auto x = a.bytes(), y = b.bytes();
  return x.size() == 0 || std::memcmp(x.data(), y.data(), x.size()) == 0;
}

bool operator==(const Value& a, const Value& b) { return a.v == b.v; }

std::string Value::debug_text() const {
  std::string out;
  append_text(out, *this);
  return out;
}

Value from_cobject(const UiCObject& o) {
  switch (o.kind) {
    case UiCObject_kNull:
      return Value{};
    case UiCObject_kBool:
      return Value{o.value.as_bool};
    case UiCObject_kInt32:
      return Value{o.value.as_int32};
    case UiCObject_kInt64:
      return Value{o.value.as_int64};
    case UiCObject_kDouble:
      return Value{o.value.as_double};
    case UiCObject_kString:
      return Value{std::string(o.value.as_string ? o.value.as_string : "")};
    case UiCObject_kArray: {
      Array items;
      items.reserve(static_cast<std::size_t>(o.value.as_array.length));
      for (intptr_t i = 0; i < o.value.as_array.length; ++i) {
        const UiCObject* item = o.value.as_array.values[i];
        items.push_back(item ? from_cobject(*item) : Value{});
      }
      return Value{std::move(items)};
    }
    case UiCObject_kTypedData: {
      const auto& t = o.value.as_typed_data;
      std::size_t n = static_cast<std::size_t>(t.length) * element_size(t.type);
      return Value{TypedData::copy_of(t.type, {t.values, n})};
    }
    case UiCObject_kExternalTypedData: {
      const auto& e = o.value.as_external_typed_data;
      TypedData t;
      t.type = e.type;
      t.length = static_cast<std::size_t>(e.length);
      t.external = true;
      UiReleaseCallback cb = e.callback;
      intptr_t len = e.length;
      void* peer = e.peer;
      t.data = std::shared_ptr<const std::uint8_t>(e.data, [cb, len, peer](const std::uint8_t*) {
        if (cb) cb(len, peer);
      });
      return Value{std::move(t)};
    }
    default:
      return Value{UnknownKind{o.kind}};
  }
}

UiCObject* to_cobject(const Value& value) {
  auto* o = new UiCObject{};
  struct Visit {
    UiCObject* o;
    void operator()(std::monostate) const { o->kind = UiCObject_kNull; }
    void operator()(bool b) const { o->kind = UiCObject_kBool, o->value.as_bool = b; }
    void operator()(std::int32_t i) const { o->kind = UiCObject_kInt32, o->value.as_int32 = i; }
    void operator()(std::int64_t i) const { o->kind = UiCObject_kInt64, o->value.as_int64 = i; }
    void operator()(double d) const { o->kind = UiCObject_kDouble, o->value.as_double = d; }
    void operator()(const std::string& s) const {
      o->kind = UiCObject_kString;
      o->value.as_string = new char[s.size() + 1];
      std::memcpy(o->value.as_string, s.c_str(), s.size() + 1);
    }
    void operator()(const Array& a) const {
      o->kind = UiCObject_kArray;
      o->value.as_array.length = static_cast<intptr_t>(a.size());
      o->value.as_array.values = new UiCObject*[a.size() ? a.size() : 1];
      for (std::size_t i = 0; i < a.size(); ++i) o->value.as_array.values[i] = to_cobject(a[i]);
    }
    void operator()(const TypedData& t) const {
      o->kind = UiCObject_kTypedData;
      o->value.as_typed_data.type = t.type;
      o->value.as_typed_data.length = static_cast<intptr_t>(t.length);
      auto* bytes = new std::uint8_t[t.byte_size() ? t.byte_size() : 1];
      if (t.byte_size()) std::memcpy(bytes, t.data.get(), t.byte_size());
      o->value.as_typed_data.values = bytes;
    }
    void operator()(const UnknownKind& u) const { o->kind = u.kind; }
  };
  std::visit(Visit{o}, value.v);
  return o;
}

void free_cobject(UiCObject* o) noexcept {
  if (!o) return;
  switch (o->kind) {
    case UiCObject_kString:
      delete[] o->value.as_string;
      break;
    case UiCObject_kArray:
      for (intptr_t i = 0; i < o->value.as_array.length; ++i)
        free_cobject(o->value.as_array.values[i]);
      delete[] o->value.as_array.values;
      break;
    case UiCObject_kTypedData:
      delete[] o->value.as_typed_data.values;
      break;
    default:
      break;
  }
  delete o;
}

}  // namespace ui_abi
