// Digests through OpenSSL, whose SHA-256 uses the processor's SHA instructions where
// there are any: several times the speed of a portable one, and file transfers hash
// every byte they move at least twice.
#include "jvq_common/digest.hpp"
#include "jvq_common/sha256.hpp"

#include <openssl/evp.h>

#include <new>

namespace jvq_common {

namespace {

constexpr std::size_t kSha256Len = 32;

std::string hex(const unsigned char* out, std::size_t n) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  s.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    s.push_back(kHex[out[i] >> 4]);
    s.push_back(kHex[out[i] & 15]);
  }
  return s;
}

// OpenSSL fails these only when it cannot allocate.
void must(int ok) {
  if (ok != 1) throw std::bad_alloc();
}

struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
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

void Sha256::update(std::string_view bytes) { must(EVP_DigestUpdate(state_->ctx.get(), bytes.data(), bytes.size())); }

std::string Sha256::hex_digest() {
  unsigned char out[kSha256Len];
  must(EVP_DigestFinal_ex(state_->ctx.get(), out, nullptr));
  must(EVP_DigestInit_ex(state_->ctx.get(), EVP_sha256(), nullptr));
  return hex(out, sizeof out);
}

}  // namespace jvq_common
