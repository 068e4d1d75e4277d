#pragma once
// The CA of the test certificates trusted by every Qt TLS connection for a test's lifetime.
#include <QSslConfiguration>

#include "testing/certs.hpp"
#include "testing/testing.hpp"
#include "ui_core_testing.hpp"

namespace ui_models::voice_testing {

struct TrustedCerts {
  quillon_testing::TempDir dir;
  quillon_testing::TestCerts certs = quillon_testing::make_test_certs(dir.path());
  QSslConfiguration plain = QSslConfiguration::defaultConfiguration();
  TrustedCerts() {
    ui_core::testing::gui_app();
    QSslConfiguration trusting = plain;
    trusting.addCaCertificates(QString::fromStdString(certs.ca.string()));
    QSslConfiguration::setDefaultConfiguration(trusting);
  }
  ~TrustedCerts() { QSslConfiguration::setDefaultConfiguration(plain); }
};

}  // namespace ui_models::voice_testing
