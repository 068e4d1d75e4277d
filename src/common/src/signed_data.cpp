#include "signed_data.hpp"

#include <sodium.h>

namespace common::detail {

std::optional<std::vector<std::uint8_t>> base64_strict(std::string_view text) {
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

std::optional<std::vector<std::uint8_t>> open_signed(std::span<const std::uint8_t> signed_data,
                                                     std::span<const std::uint8_t> public_key) {
  if (sodium_init() < 0) return std::nullopt;
  if (public_key.size() != crypto_sign_PUBLICKEYBYTES || signed_data.size() < crypto_sign_BYTES)
    return std::nullopt;
  std::vector<std::uint8_t> message(signed_data.size() - crypto_sign_BYTES);
  unsigned long long len = 0;
  if (crypto_sign_open(message.data(), &len, signed_data.data(), signed_data.size(),
                       public_key.data()) != 0)
    return std::nullopt;
  message.resize(len);
  return message;
}

}  // namespace common::detail
