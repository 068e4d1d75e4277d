#pragma once
// A shown main window of the stand-in core whose API server is the test's double, for the
// account tests of the libraries above the models.
#include <QCoreApplication>
#include <QSslConfiguration>

#include <memory>
#include <optional>
#include <string>

#include "api_server/api_server.hpp"
#include "standin_window.hpp"
#include "testing/certs.hpp"
#include "ui_models/user_model.hpp"
#include <functional>

namespace ui_models::testing {

struct AccountWindow {
  StandinWindow s;
  std::unique_ptr<quillon_testing::ApiServer> api;

  // `register_module`: registers the QML module of the views the test opens.
  explicit AccountWindow(const std::function<void()>& register_module, core_standin::Scenario scenario = {})
      : s(true, std::move(scenario)) {
    register_module();
    EXPECT_TRUE(s.t->show());
  }
  ui_core::WindowContext& w() { return *s.t->w; }
  ui_models::UserModel& user() { return w().globalFFI()->model<ui_models::UserModel>(w()); }

  // Serves every request with `handler` and points the core's API server at it; with
  // `tls`, over https to "localhost" with the process trusting the test CA meanwhile.
  void serve(quillon_testing::ApiServer::Handler handler, bool tls = false) {
    std::optional<quillon_testing::ApiServer::Tls> with;
    if (tls) {
      certs_dir = std::make_unique<quillon_testing::TempDir>();
      const auto made = quillon_testing::make_test_certs(certs_dir->path());
      plain_ssl = QSslConfiguration::defaultConfiguration();
      QSslConfiguration trusting = *plain_ssl;
      trusting.addCaCertificates(QString::fromStdString(made.ca.string()));
      QSslConfiguration::setDefaultConfiguration(trusting);
      with = quillon_testing::ApiServer::Tls{made.cert, made.key};
    }
    api = std::make_unique<quillon_testing::ApiServer>(std::move(handler), with);
    set_api_server(api->url(tls ? "localhost" : "127.0.0.1"));
  }
  void set_api_server(const std::string& base) {
    QFuture<void> set = w().ffi().impl()->mainSetOption("api-server", QString::fromStdString(base));
    ui_core::testing::process_until([&] { return set.isFinished(); });
  }
  void set_local(const QString& key, const QString& value) {
    QFuture<void> set = w().ffi().impl()->mainSetLocalOption(key, value);
    ui_core::testing::process_until([&] { return set.isFinished(); });
  }
  // The requests the double got for `path` (the whole target), in order.
  std::vector<quillon_testing::ApiRequest> requests(const std::string& path) const {
    std::vector<quillon_testing::ApiRequest> out;
    if (!api) return out;
    for (auto& r : api->requests())
      if (r.target == path) out.push_back(r);
    return out;
  }
  ~AccountWindow() {
    w().dialogs().dismissAll();
    // The views of the dialogs go with the next turns, before their window.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (plain_ssl) QSslConfiguration::setDefaultConfiguration(*plain_ssl);
  }

  std::unique_ptr<quillon_testing::TempDir> certs_dir;
  std::optional<QSslConfiguration> plain_ssl;
};

}  // namespace ui_models::testing
