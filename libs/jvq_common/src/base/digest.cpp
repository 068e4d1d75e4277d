// Digests through OpenSSL, whose SHA-256 uses the processor's SHA instructions where
// there are any: several times the speed of a portable one, and file transfers hash
// every byte they move at least twice.
#include "jvq_common/base/digest.hpp"
#include "jvq_common/base/hex.hpp"
#include "jvq_common/base/sha256.hpp"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <new>

namespace jvq_common {

namespace {

constexpr std::size_t kSha256Len = 32;

// OpenSSL fails these only when it cannot allocate.
void must(int ok) {
  if (ok != 1) throw std::bad_alloc();
}

struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct MacCtxFree {
  void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
};
struct MacFree {
  void operator()(EVP_MAC* m) const { EVP_MAC_free(m); }
};

std::unique_ptr<EVP_MD_CTX, MdCtxFree> new_md_ctx() {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> c(EVP_MD_CTX_new());
  if (!c) throw std::bad_alloc();
  must(EVP_DigestInit_ex(c.get(), EVP_sha256(), nullptr));
  return c;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  Sha256 h;
  h.update(bytes);
  return h.hex_digest();
}

struct Sha256::State {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx = new_md_ctx();
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
  must(EVP_DigestUpdate(state_->ctx.get(), bytes.data(), bytes.size()));
}

std::string Sha256::hex_digest() {
  unsigned char out[kSha256Len];
  must(EVP_DigestFinal_ex(state_->ctx.get(), out, nullptr));
  must(EVP_DigestInit_ex(state_->ctx.get(), EVP_sha256(), nullptr));
  return hex::encode(std::span<const std::uint8_t>(out, sizeof out));
}

std::string Sha256::hex_digest_so_far() const {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> copy(EVP_MD_CTX_new());
  if (!copy) throw std::bad_alloc();
  must(EVP_MD_CTX_copy_ex(copy.get(), state_->ctx.get()));
  unsigned char out[kSha256Len];
  must(EVP_DigestFinal_ex(copy.get(), out, nullptr));
  return hex::encode(std::span<const std::uint8_t>(out, sizeof out));
}

struct HmacSha256::State {
  std::unique_ptr<EVP_MAC_CTX, MacCtxFree> ctx;
};

HmacSha256::HmacSha256(std::span<const std::uint8_t> key) : state_(std::make_unique<State>()) {
  // Fetched once: the lookup by name is the costly part of a short message's MAC.
  static const std::unique_ptr<EVP_MAC, MacFree> mac(
      EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr));
  if (!mac) throw std::bad_alloc();
  state_->ctx.reset(EVP_MAC_CTX_new(mac.get()));
  if (!state_->ctx) throw std::bad_alloc();
  char digest[] = "SHA256";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_construct_end()};
  // A null key would mean "the key set before"; an empty key is a key too.
  static const std::uint8_t kEmpty = 0;
  must(EVP_MAC_init(state_->ctx.get(), key.empty() ? &kEmpty : key.data(), key.size(), params));
}

HmacSha256::~HmacSha256() = default;

void HmacSha256::update(std::span<const std::uint8_t> bytes) {
  must(EVP_MAC_update(state_->ctx.get(), bytes.data(), bytes.size()));
}

std::array<std::uint8_t, 32> HmacSha256::finish() {
  std::array<std::uint8_t, 32> out{};
  std::size_t n = 0;
  must(EVP_MAC_final(state_->ctx.get(), out.data(), &n, out.size()));
  return out;
}

}  // namespace jvq_common
