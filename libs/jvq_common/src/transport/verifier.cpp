// Client settings of the portable TLS implementation: verification against the
// platform's root certificates, or NoVerifier (any certificate).
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include "jvq_common/base/log.hpp"
#include "jvq_common/transport/tls.hpp"

namespace jvq_common {

namespace {
constexpr const char* kVerifierLog = "jvq_common::verifier";
constexpr const char* kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";

// Forward-secret AEAD suites for TLS 1.2; TLS 1.3 keeps the library's suites.
constexpr const char* kPortableCiphers =
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-CHACHA20-POLY1305:"
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-CHACHA20-POLY1305";

// NoVerifier offers every signature scheme the implementation knows.
constexpr const char* kNoVerifierSigalgs =
    "rsa_pkcs1_sha1:ecdsa_sha1:rsa_pkcs1_sha256:ecdsa_secp256r1_sha256:rsa_pkcs1_sha384:"
    "ecdsa_secp384r1_sha384:rsa_pkcs1_sha512:ecdsa_secp521r1_sha512:rsa_pss_rsae_sha256:"
    "rsa_pss_rsae_sha384:rsa_pss_rsae_sha512:ed25519:ed448";

TlsContext portable_base() {
  auto ctx = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
  SSL_CTX* c = ctx->native_handle();
  SSL_CTX_set_min_proto_version(c, TLS1_2_VERSION);
  SSL_CTX_set_cipher_list(c, kPortableCiphers);
  SSL_CTX_set_options(c, SSL_OP_NO_RENEGOTIATION);
  return ctx;
}

// Where the platform keeps its roots; SSL_CERT_FILE overrides it as on other stacks.
std::string roots_file() {
  const char* env = std::getenv("SSL_CERT_FILE");
  return env && *env ? env : kSystemBundle;
}

// Contexts are built once per process and kind: loading and decoding the roots is most of
// a connection's set-up. None is changed once built (a connection's name checks go on its
// own SSL object), so connections on every thread share it. A roots file that is replaced
// or rewritten gives a new context.
std::string file_identity(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return path + "\n-";
  return path + "\n" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
         std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_ctim.tv_sec) + "." +
         std::to_string(st.st_ctim.tv_nsec);
}

template <class Build>
Result<TlsContext> built_once(const std::string& key, Build build) {
  static auto* mu = new std::mutex;  // never destroyed: contexts may be used during the exit
  static auto* built = new std::map<std::string, TlsContext>;
  std::lock_guard lock(*mu);
  if (auto it = built->find(key); it != built->end()) return it->second;
  Result<TlsContext> ctx = build();
  if (ctx) (*built)[key] = *ctx;  // a failure is tried again the next time
  return ctx;
}

Result<TlsContext> build_native_roots(const std::string& path);
Result<TlsContext> build_system_tls(bool accept_invalid);
}  // namespace

Result<TlsContext> client_config_native_roots() {
  const std::string path = roots_file();
  return built_once("native\n" + file_identity(path), [&] { return build_native_roots(path); });
}

namespace {
Result<TlsContext> build_native_roots(const std::string& path) {
  auto ctx = portable_base();
  std::vector<std::string> errors;
  X509_STORE* store = X509_STORE_new();
  std::size_t loaded = 0;
  auto note_error = [&] {
    if (unsigned long e = ERR_peek_last_error()) {
      char buf[256];
      ERR_error_string_n(e, buf, sizeof buf);
      errors.emplace_back(buf);
    }
    ERR_clear_error();
  };
  if (BIO* bio = BIO_new_file(path.c_str(), "r")) {
    // Block by block, so one that does not parse is skipped and the rest still load.
    for (;;) {
      const long before = BIO_tell(bio);
      char* name = nullptr;
      char* header = nullptr;
      unsigned char* data = nullptr;
      long len = 0;
      if (PEM_read_bio(bio, &name, &header, &data, &len) != 1) {
        unsigned long e = ERR_peek_last_error();
        if (e == 0 || (ERR_GET_LIB(e) == ERR_LIB_PEM && ERR_GET_REASON(e) == PEM_R_NO_START_LINE)) {
          ERR_clear_error();  // the end of the data
          break;
        }
        note_error();
        if (BIO_tell(bio) <= before) break;  // no progress: nothing more can be read
        continue;
      }
      const std::string_view kind(name);
      const unsigned char* p = data;
      X509* cert = nullptr;
      if (kind == "CERTIFICATE" || kind == "X509 CERTIFICATE")
        cert = d2i_X509(nullptr, &p, len);
      else if (kind == "TRUSTED CERTIFICATE")
        cert = d2i_X509_AUX(nullptr, &p, len);
      const bool is_cert = kind.ends_with("CERTIFICATE");
      OPENSSL_free(name);
      OPENSSL_free(header);
      OPENSSL_free(data);
      if (!is_cert) continue;  // other blocks (keys, lists) are not roots
      if (!cert) {
        note_error();
        continue;
      }
      if (X509_STORE_add_cert(store, cert) == 1)
        ++loaded;
      else
        ERR_clear_error();
      X509_free(cert);
    }
    BIO_free(bio);
  } else {
    errors.push_back("cannot open " + path);
    ERR_clear_error();
  }
  if (!errors.empty()) {
    std::string list = "[";
    for (std::size_t i = 0; i < errors.size(); ++i) list += (i ? ", \"" : "\"") + errors[i] + "\"";
    JVQ_WARN(kVerifierLog, "native root CA certificate loading errors: {}]", list);
  }
  if (loaded == 0) {
    X509_STORE_free(store);
    return fail("no root certificates could be loaded from " + path);
  }
  SSL_CTX_set_cert_store(ctx->native_handle(), store);
  ctx->set_verify_mode(asio::ssl::verify_peer);
  return ctx;
}
}  // namespace

TlsContext client_config_accept_any() {
  return *built_once("any", [] {
    auto ctx = portable_base();
    ctx->set_verify_mode(asio::ssl::verify_none);
    // Not every build knows every scheme; the defaults stand when the list is refused.
    if (SSL_CTX_set1_sigalgs_list(ctx->native_handle(), kNoVerifierSigalgs) != 1) ERR_clear_error();
    return Result<TlsContext>(ctx);
  });
}

Result<TlsContext> system_tls_connector(bool accept_invalid) {
  // The library's default paths, which its environment variables move.
  std::string key = accept_invalid ? "system-any\n" : "system\n";
  const char* file_env = std::getenv(X509_get_default_cert_file_env());
  const char* dir_env = std::getenv(X509_get_default_cert_dir_env());
  key += file_identity(file_env ? file_env : X509_get_default_cert_file());
  key += std::string("\n") + (dir_env ? dir_env : X509_get_default_cert_dir());
  return built_once(key, [&] { return build_system_tls(accept_invalid); });
}

namespace {
Result<TlsContext> build_system_tls(bool accept_invalid) {
  auto ctx = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
  SSL_CTX* c = ctx->native_handle();
  // The system service speaks up to TLS 1.2 with its broad default suite list.
  SSL_CTX_set_min_proto_version(c, TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(c, TLS1_2_VERSION);
  boost::system::error_code ec;
  ctx->set_default_verify_paths(ec);
  if (ec) return fail(ec.message());
  ctx->set_verify_mode(accept_invalid ? asio::ssl::verify_none : asio::ssl::verify_peer);
  return ctx;
}
}  // namespace

}  // namespace jvq_common
