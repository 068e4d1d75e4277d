#pragma once
// One error value with one message, returned by fallible operations.
#include <expected>
#include <string>
#include <utility>

namespace jvq_common {

struct Error {
  std::string message;

  Error() = default;
  explicit Error(std::string m) : message(std::move(m)) {}
  const std::string& what() const noexcept { return message; }
  bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}

}  // namespace jvq_common
