#pragma once
// The operation table as data: one OpSpec per native operation, generated from
// ui/bridge/ops.tsv, in the table's order. Diagnostics, the call log, the redaction of
// secrets and the typed defaults of the stand-in core all read it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace ui_abi {

enum class CallKind : std::uint8_t { Async, Sync, Stream };

enum class ArgType : std::uint8_t {
  Text,
  OptText,
  SessionId,
  TextList,
  Int32List,
  Bool,
  Int32,
  Uint32,
  Uint64,
  Usize,
};

enum class ResultType : std::uint8_t {
  None,
  Text,
  Bool,
  Double,
  Int32,
  Int64,
  Usize,
  OptText,
  OptBool,
  OptInt32,
  TextList,
  OptInt32List,
  OptCursorShape,
  StreamText,
  StreamEvent,
};

struct ArgSpec {
  std::string_view name;
  ArgType type;
  // Supplied by the method itself, never by its caller.
  std::optional<std::string_view> constant;
  bool secret;
  // When set, the value is secret only while the argument "key" reads this.
  std::optional<std::string_view> secret_when_key;
};

struct OpSpec {
  std::string_view family;
  std::string_view method;  // lowerCamelCase method of CorvellaImpl
  std::string_view name;    // the native symbol without "wire_"
  CallKind kind;
  std::span<const ArgSpec> args;
  ResultType result;
  bool result_secret;
  std::optional<std::string_view> result_secret_when_key;
};

std::span<const OpSpec> all_ops();
// The operation whose native name (without "wire_") or method is `name`; null if none.
const OpSpec* find_op(std::string_view name);

std::string_view kind_text(CallKind kind);

}  // namespace ui_abi

#include "ui_abi/ops_generated.hpp"
