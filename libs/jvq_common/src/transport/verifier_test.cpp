#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <fstream>
#include <sstream>

#include "jvq_common/transport/tls.hpp"
#include "testing/certs.hpp"
#include "testing/testing.hpp"

namespace jvq_common {
namespace {

int roots_in(const TlsContext& ctx) {
  X509_STORE* store = SSL_CTX_get_cert_store(ctx->native_handle());
  return store ? sk_X509_OBJECT_num(X509_STORE_get0_objects(store)) : 0;
}

// A certificate that does not parse is skipped; those before and after it still count.
TEST(NativeRoots, ABadCertificateIsSkippedAndTheRestLoad) {
  quillon_testing::TempDir t;
  auto certs = quillon_testing::make_test_certs(t.path());
  const std::string ca = quillon_testing::read_file(certs.ca), self = quillon_testing::read_file(certs.self_cert);
  const std::string not_der =
      "-----BEGIN CERTIFICATE-----\nAAECAwQFBgcICQ==\n-----END CERTIFICATE-----\n";
  const std::string not_base64 =
      "-----BEGIN CERTIFICATE-----\n@@@@ not base64 @@@@\n-----END CERTIFICATE-----\n";
  struct Case {
    std::string bundle;
    int roots;
  } cases[] = {
      {not_der + ca + self, 2},
      {ca + not_base64 + self, 2},
      {not_base64 + not_der + ca + "# a comment\n" + not_der + self, 2},
      {ca + self + not_der, 2},
      {not_der + not_base64, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bundle.substr(0, 60));
    auto path = t.path() / "bundle.pem";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bundle;
    quillon_testing::ScopedEnv env("SSL_CERT_FILE", path.string());
    auto ctx = client_config_native_roots();
    if (c.roots == 0) {
      EXPECT_FALSE(ctx);
      continue;
    }
    ASSERT_TRUE(ctx) << ctx.error().message;
    EXPECT_EQ(roots_in(*ctx), c.roots);
  }
}

// Loading the roots is most of a connection's set-up: each kind of context is built once,
// and again only when the roots file it came from is another or has changed.
TEST(NativeRoots, EachContextIsBuiltOnceUntilItsRootsChange) {
  quillon_testing::TempDir t;
  auto certs = quillon_testing::make_test_certs(t.path());
  quillon_testing::ScopedEnv env("SSL_CERT_FILE", certs.ca.string());
  auto first = client_config_native_roots();
  auto again = client_config_native_roots();
  ASSERT_TRUE(first && again);
  EXPECT_EQ(first->get(), again->get());
  EXPECT_EQ(roots_in(*first), 1);

  const auto bundle = t.path() / "bundle.pem";
  std::ofstream(bundle, std::ios::binary) << quillon_testing::read_file(certs.ca) + quillon_testing::read_file(certs.self_cert);
  quillon_testing::ScopedEnv other("SSL_CERT_FILE", bundle.string());
  auto two = client_config_native_roots();
  ASSERT_TRUE(two);
  EXPECT_NE(two->get(), first->get());
  EXPECT_EQ(roots_in(*two), 2);
  std::ofstream(bundle, std::ios::binary | std::ios::trunc) << quillon_testing::read_file(certs.self_cert);
  auto changed = client_config_native_roots();
  ASSERT_TRUE(changed);
  EXPECT_EQ(roots_in(*changed), 1);

  EXPECT_EQ(client_config_accept_any().get(), client_config_accept_any().get());
  auto system = system_tls_connector(false), system_again = system_tls_connector(false);
  auto system_any = system_tls_connector(true);
  ASSERT_TRUE(system && system_again && system_any);
  EXPECT_EQ(system->get(), system_again->get());
  EXPECT_NE(system->get(), system_any->get());
  EXPECT_EQ(SSL_CTX_get_verify_mode((*system_any)->native_handle()), SSL_VERIFY_NONE);
}

}  // namespace
}  // namespace jvq_common
