#pragma once
// What failed bridge calls raise in the UI.
#include <stdexcept>
#include <string>

#include "ui_abi/value.hpp"

namespace bridge {

// A failed call: the core's code, message and details, or "EXECUTE_SYNC" /
// "EXECUTE_SYNC_ABORT" for sync calls.
class BridgeError : public std::runtime_error {
 public:
  BridgeError(std::string code, std::string message, ui_abi::Value details = {})
      : std::runtime_error(code + ": " + message),
        code_(std::move(code)),
        message_(std::move(message)),
        details_(std::move(details)) {}
  const std::string& code() const noexcept { return code_; }
  const std::string& message() const noexcept { return message_; }
  const ui_abi::Value& details() const noexcept { return details_; }

 private:
  std::string code_, message_;
  ui_abi::Value details_;
};

inline constexpr const char* kExecuteSync = "EXECUTE_SYNC";
inline constexpr const char* kExecuteSyncAbort = "EXECUTE_SYNC_ABORT";

// A value of the wrong kind for the call's result type.
class BridgeTypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A message outside the reply protocol ("Unsupported message, action=...").
class BridgeProtocolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The end-of-stream message on an async reply port.
class BridgeStreamEnded : public std::runtime_error {
 public:
  BridgeStreamEnded() : std::runtime_error("stream ended") {}
};

// A native symbol that is not there, or an argument the bridge cannot convert.
class BridgeArgumentError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

}  // namespace bridge
