#pragma once
// One error value with one message, returned by fallible operations.
//
// Network code also sets a `kind` (so callers can tell a time-out from a refused
// connect without parsing text) and may attach a typed `detail` (for example the
// proxy error it came from); both are optional and ignored by everyone else.
#include <any>
#include <expected>
#include <string>
#include <utility>

namespace jvq_common {

enum class ErrorKind {
  Other,
  InvalidInput,      // the caller handed something unusable (e.g. an oversized payload)
  InvalidData,       // the peer sent something malformed
  TimedOut,          // a deadline passed
  Io,                // the operating system or the network failed
  PermissionDenied,  // a file or directory is not safe to use (wrong type or owner)
};

struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::Other;
  std::any detail;

  Error() = default;
  explicit Error(std::string m) : message(std::move(m)) {}
  Error(ErrorKind k, std::string m) : message(std::move(m)), kind(k) {}
  const std::string& what() const noexcept { return message; }
  bool operator==(const Error& o) const { return message == o.message && kind == o.kind; }

  // The attached detail of type T, or null.
  template <class T>
  const T* detail_as() const noexcept {
    return std::any_cast<T>(&detail);
  }
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}

inline std::unexpected<Error> fail(ErrorKind kind, std::string message) {
  return std::unexpected<Error>(Error(kind, std::move(message)));
}

}  // namespace jvq_common
