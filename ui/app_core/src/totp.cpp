/*
 * Turns a Base32 secret and a clock time into six-digit HMAC-SHA1 codes and checks a typed code
 * against them. totp_accepts decodes the secret, then compares the code with those of three
 * neighbouring 30-second steps. TotpGate wraps that check with a count of wrong codes and a
 * refusal period, both guarded by its mutex.
 */
#include "app_core/totp.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <cctype>

namespace app_core {

jvq_common::Result<std::vector<std::uint8_t>> base32_decode(std::string_view text) {
  std::vector<std::uint8_t> out;
  std::uint32_t bits = 0;
  int have = 0;
  bool padding = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '-') continue;
    if (c == '=') {
      padding = true;
      continue;
    }
    if (padding) return jvq_common::fail("Base32 text goes on after its padding");
    int v;
    char up = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (up >= 'A' && up <= 'Z')
      v = up - 'A';
    else if (up >= '2' && up <= '7')
      v = up - '2' + 26;
    else
      return jvq_common::fail("not a Base32 character");
    // Old bits may shift out of the top, since at most 12 are still pending. GE gives 6 and 4, so
    // ten bits 0011000100: the first 8 emit 0x31 and 2 stay over. Bits left at the end of the text
    // are dropped.
    bits = (bits << 5) | static_cast<std::uint32_t>(v);
    have += 5;
    if (have >= 8) {
      have -= 8;
      out.push_back(static_cast<std::uint8_t>((bits >> have) & 0xff));
    }
  }
  if (out.empty()) return jvq_common::fail("empty Base32 secret");
  return out;
}

std::string base32_encode(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string out;
  std::uint32_t bits = 0;
  int have = 0;
  for (std::uint8_t b : bytes) {
    bits = (bits << 8) | b;
    have += 8;
    while (have >= 5) {
      have -= 5;
      out += kAlphabet[(bits >> have) & 0x1f];
    }
  }
  // The last partial group is filled with zero bits on the right and no = is written: 0x31 gives
  // G, then 001 becomes 00100, which is E.
  if (have > 0) out += kAlphabet[(bits << (5 - have)) & 0x1f];
  return out;
}

std::string totp_code(const std::vector<std::uint8_t>& key, std::uint64_t counter) {
  std::array<std::uint8_t, 8> msg{};
  for (int i = 7; i >= 0; --i) {
    msg[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(counter & 0xff);
    counter >>= 8;
  }
  std::array<std::uint8_t, EVP_MAX_MD_SIZE> mac{};
  unsigned int len = 0;
  if (!HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), msg.data(), msg.size(),
            mac.data(), &len) ||
      len < 20)
    return {};
  // The low four bits give an offset of 0 to 15, so the four bytes read end at index 18 at most,
  // inside the 20 required above.
  const unsigned off = mac[len - 1] & 0x0f;
  const std::uint32_t bin = (static_cast<std::uint32_t>(mac[off] & 0x7f) << 24) |
                            (static_cast<std::uint32_t>(mac[off + 1]) << 16) |
                            (static_cast<std::uint32_t>(mac[off + 2]) << 8) | mac[off + 3];
  std::string code = std::to_string(bin % 1'000'000);
  // Leading zeros keep six digits: 7082 becomes 007082.
  return std::string(6 - code.size(), '0') + code;
}

bool totp_accepts(std::string_view base32_secret, std::string_view code,
                  std::uint64_t unix_seconds) {
  auto key = base32_decode(base32_secret);
  if (!key || code.size() != 6) return false;
  const std::uint64_t step = unix_seconds / 30;
  bool ok = false;
  for (std::uint64_t s : {step - 1, step, step + 1}) {
    std::string expected = totp_code(*key, s);
    // Every candidate is compared, whatever matched before.
    ok |= expected.size() == 6 && CRYPTO_memcmp(expected.data(), code.data(), 6) == 0;
  }
  return ok;
}

bool TotpGate::check(std::string_view base32_secret, std::string_view code,
                     std::uint64_t unix_seconds) {
  std::lock_guard lk(mu_);
  // During a refusal even a right code fails, and the attempt neither counts nor extends the
  // period.
  if (refused_until_) {
    if (unix_seconds < *refused_until_) return false;
    refused_until_.reset();
    wrong_ = 0;
  }
  if (totp_accepts(base32_secret, code, unix_seconds)) {
    wrong_ = 0;
    return true;
  }
  if (++wrong_ >= kMaxWrong) refused_until_ = unix_seconds + kRefusalSeconds;
  return false;
}

}  // namespace app_core
