#pragma once
// Time-based one-time codes (RFC 6238: HMAC-SHA-1, 30-second steps, 6 digits) over a
// Base32 secret (RFC 4648), as authenticator apps and `oathtool --totp -b` make them.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jvq_common/base/error.hpp"

namespace app_core {

// Upper or lower case, with or without "=" padding; blanks are ignored.
[[nodiscard]] jvq_common::Result<std::vector<std::uint8_t>> base32_decode(std::string_view text);

// Upper case, without padding, as authenticator apps take a secret.
std::string base32_encode(const std::vector<std::uint8_t>& bytes);

// The 6-digit code of step `counter` (seconds since the epoch divided by 30).
std::string totp_code(const std::vector<std::uint8_t>& key, std::uint64_t counter);

// Whether `code` is the code of the step of `unix_seconds` or of one step either side;
// compared in constant time. A secret that is not Base32 accepts nothing.
bool totp_accepts(std::string_view base32_secret, std::string_view code,
                  std::uint64_t unix_seconds);

// Checks codes against a secret with a bound on guessing: after five wrong codes in a
// row every code, the right one too, is refused for 30 seconds. A right code resets
// the count. Thread-safe.
class TotpGate {
 public:
  static constexpr int kMaxWrong = 5;
  static constexpr std::uint64_t kRefusalSeconds = 30;
  bool check(std::string_view base32_secret, std::string_view code, std::uint64_t unix_seconds);

 private:
  std::mutex mu_;
  int wrong_ = 0;
  std::optional<std::uint64_t> refused_until_;
};

}  // namespace app_core
