// `UserModel::refreshCurrentUser` on the direct route ("enable-ui-http-on-core" "N", no
// address books or groups to pull) against a loopback API server, through a window of the
// stand-in core, against a fresh QNetworkAccessManager's POST of the same body to the same
// server with QJsonDocument::fromJson of the reply.
//
// RATIO refresh_current_user = time of the refresh / time of the bare POST (lower is
// better; the target is 1.3 or less).
#include <benchmark/benchmark.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <cstdlib>
#include <memory>

#include "api_server/api_server.hpp"
#include "common/ratio.hpp"
#include "common/standin_api_window.hpp"
#include "testing/testing.hpp"
#include "ui_core_testing.hpp"
#include "ui_models/user_model.hpp"
#include "window_fixture.hpp"

namespace {

using ui_core::testing::process_until;

constexpr const char* kUser = R"({"name":"amy","display_name":"Amy","avatar":"","email":"amy@example.com","status":1})";

struct Env {
  quillon_testing::TempDir home;
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  quillon_testing::ApiServer api{[](const quillon_testing::ApiRequest& r) {
    if (r.target == "/api/currentUser") return quillon_testing::ApiReply{200, kUser, {}};
    return quillon_testing::ApiReply{404, "", {}};
  }};
  quillon_bench::StandinApiWindow window{api.url(), "tok-bench"};
  std::unique_ptr<ui_core::testing::TestWindow>& t = window.t;
  QByteArray body;

  Env() {
    auto& impl = *t->w->ffi().impl();
    QFuture<QString> id = impl.mainGetMyId(), uuid = impl.mainGetUuid();
    if (!process_until([&] { return id.isFinished() && uuid.isFinished(); })) std::abort();
    body = QJsonDocument(QJsonObject{{"id", id.result()}, {"uuid", uuid.result()}}).toJson(QJsonDocument::Compact);
  }
};

Env& env() {
  static Env* e = new Env();
  return *e;
}

void BM_refresh_current_user(benchmark::State& st) {
  Env& e = env();
  ui_models::UserModel& user = e.t->w->globalFFI()->model<ui_models::UserModel>(*e.t->w);
  for (auto _ : st) {
    QFuture<void> done = user.refreshCurrentUser();
    if (!process_until([&] { return done.isFinished(); })) std::abort();
  }
  if (user.userNameText() != "amy" || !user.networkErrorText().isEmpty()) st.SkipWithError("the user was not read");
}

void BM_bare_post(benchmark::State& st) {
  Env& e = env();
  const QUrl url(QString::fromStdString(e.api.url()) + "/api/currentUser");
  std::size_t read = 0;
  for (auto _ : st) {
    QNetworkAccessManager nam;
    QNetworkRequest request{url};
    request.setRawHeader("Authorization", "Bearer tok-bench");
    request.setRawHeader("Content-Type", "application/json");
    QNetworkReply* reply = nam.post(request, e.body);
    if (!process_until([&] { return reply->isFinished(); })) std::abort();
    read += QJsonDocument::fromJson(reply->readAll()).object().value("name").toString().size();
    // No event loop runs here to carry out a deleteLater.
    delete reply;
  }
  if (read == 0) st.SkipWithError("nothing was read");
  benchmark::DoNotOptimize(read);
}

}  // namespace

BENCHMARK(BM_refresh_current_user)->Unit(benchmark::kMicrosecond)->Repetitions(10);
BENCHMARK(BM_bare_post)->Unit(benchmark::kMicrosecond)->Repetitions(10);

int main(int argc, char** argv) {
  quillon_bench::add_ratio("refresh_current_user", "BM_refresh_current_user/repeats:10_median",
                           "BM_bare_post/repeats:10_median", quillon_bench::Better::Lower,
                           "the current user's refresh through the window's API requests vs a fresh "
                           "QNetworkAccessManager POST of the same body");
  return quillon_bench::run_interleaved(argc, argv);
}
