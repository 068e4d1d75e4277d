#pragma once
// Value: an owned copy of a UiCObject tree. The UI keeps every posted message as one
// (posting copies), and the core builds its replies from one.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "ui_abi/wire_types.h"

namespace ui_abi {

struct Value;

struct TypedData {
  std::int32_t type = UiTypedData_kUint8;
  std::size_t length = 0;  // elements
  // Copied typed data owns its bytes; external typed data keeps the core's memory and
  // calls its release callback when the last copy is dropped.
  std::shared_ptr<const std::uint8_t> data;
  bool external = false;

  std::size_t byte_size() const noexcept;
  std::span<const std::uint8_t> bytes() const noexcept { return {data.get(), byte_size()}; }
  static TypedData copy_of(std::int32_t type, std::span<const std::uint8_t> bytes);
};

// A kind outside the known list, kept so that the decoder can name it.
struct UnknownKind {
  std::int32_t kind = 0;
  bool operator==(const UnknownKind&) const = default;
};

using Array = std::vector<Value>;

struct Value {
  using Variant = std::variant<std::monostate, bool, std::int32_t, std::int64_t, double,
                               std::string, Array, TypedData, UnknownKind>;
  Variant v;

  Value() = default;
  template <class T>
  requires std::is_constructible_v<Variant, T&&> Value(T&& x)
      : v(std::forward<T>(x)) {}  // NOLINT: values are built from their content

  bool is_null() const noexcept { return std::holds_alternative<std::monostate>(v); }
  // Text form for messages ("[3]", "[0, \"a\"]"), as the protocol errors quote them.
  std::string debug_text() const;
};

bool operator==(const Value& a, const Value& b);
bool operator==(const TypedData& a, const TypedData& b);

// Deep copy of a message; external typed data is taken over (released through its
// callback when dropped). Never fails: an unknown kind becomes UnknownKind.
Value from_cobject(const UiCObject& object);

// A heap tree that free_cobject releases; external typed data goes out as a copy.
UiCObject* to_cobject(const Value& value);
void free_cobject(UiCObject* object) noexcept;

}  // namespace ui_abi
