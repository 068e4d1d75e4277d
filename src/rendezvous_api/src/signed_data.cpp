#include "signed_data.hpp"

#include <sodium.h>

namespace rendezvous_api::detail {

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

}  // namespace rendezvous_api::detail
