#pragma once
// Errors that wrap another. The wrapped error, the cause, rides in `Error::detail`; the
// wrapper's own message stays the outer text, and the chain reads outermost first.
#include <optional>
#include <string>
#include <utility>

#include "jvq_common/base/error.hpp"

namespace jvq_common {

// An error with its own `message` over `cause`, whose kind it keeps.
inline Error wrap_error(std::string message, Error cause) {
  Error e(cause.kind, std::move(message));
  e.detail = std::move(cause);
  return e;
}

inline std::unexpected<Error> fail_with_cause(std::string message, Error cause) {
  return std::unexpected<Error>(wrap_error(std::move(message), std::move(cause)));
}

// The detail of an error that says a connection to a peer or a server could not be made
// (the connection paths' "Failed …" errors), which a caller may answer with "try later";
// it keeps the error's cause, when there is one.
struct ConnectFailed {
  std::optional<Error> cause;
};

inline Error connect_failed(ErrorKind kind, std::string message) {
  Error e(kind, std::move(message));
  e.detail = ConnectFailed{};
  return e;
}

// Over `cause`, whose kind it keeps.
inline Error connect_failed(std::string message, Error cause) {
  Error e(cause.kind, std::move(message));
  e.detail = ConnectFailed{std::move(cause)};
  return e;
}

inline bool is_connect_failed(const Error& e) noexcept {
  return e.detail_as<ConnectFailed>() != nullptr;
}

// The wrapped error, or null.
inline const Error* error_cause(const Error& e) noexcept {
  if (const auto* failed = e.detail_as<ConnectFailed>())
    return failed->cause ? &*failed->cause : nullptr;
  return e.detail_as<Error>();
}

// "message: cause: cause of the cause".
inline std::string error_chain_text(const Error& e) {
  std::string out = e.message;
  for (const Error* c = error_cause(e); c; c = error_cause(*c)) out += ": " + c->message;
  return out;
}

}  // namespace jvq_common
