// The main window's address books and device groups across a restart of the app on one
// HOME, and the recent-session sync after a session to a loopback peer: two app lifetimes
// over the stand-in core, whose caches are the sealed files of the settings directory,
// against the API server double.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "api_server/api_server.hpp"
#include "core_standin/standin.hpp"
#include "jvq_common/config/local_config.hpp"
#include "jvq_common/config/options.hpp"
#include "jvq_common/config/paths.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"
#include "ui_app/app_run.hpp"
#include "ui_core_testing.hpp"
#include "ui_models/user_model.hpp"
#include "ui_peers/window_peers.hpp"
#include "window_fixture.hpp"

namespace ui_app {
namespace {

using quillon_testing::ApiReply;
using quillon_testing::ApiRequest;
using ui_core::testing::process_until;

constexpr const char* kPeers = R"({"peers": [{"id": "one", "displays": [{"width": 640, "height": 360}]}]})";

ApiReply reply(int status, std::string body) { return ApiReply{status, std::move(body), {}}; }

// One start of the main window's process on `home`, signed in as "me" with the API server
// at `api` (empty: the one stored by an earlier start).
struct MainApp {
  quillon_testing::ScopedEnv home_env;
  std::unique_ptr<core_standin::StandinCore> core;
  std::unique_ptr<AppRun> run;
  MainApp(const std::filesystem::path& home, const std::string& api) : home_env{"HOME", home.string()} {
    ui_core::testing::gui_app();
    quillon_testing::reset_process_state_for_tests();
    if (!api.empty()) {
      EXPECT_TRUE(jvq_common::config::set_option("api-server", api).has_value());
      EXPECT_TRUE(jvq_common::config::set_local_option("access_token", "tok").has_value());
      EXPECT_TRUE(jvq_common::config::set_local_option("user_info", R"({"name":"me"})").has_value());
      EXPECT_TRUE(jvq_common::config::set_local_option("sync-ab-with-recent-sessions", "Y").has_value());
    }
    auto scenario = core_standin::parse_scenario(kPeers);
    EXPECT_TRUE(scenario);
    core = std::make_unique<core_standin::StandinCore>(std::move(*scenario));
    core->install();
    run = std::make_unique<AppRun>(BootKind::Main, QStringList{});
    run->start();
    // Signed in once the start has read the stored user.
    if (!api.empty()) {
      EXPECT_TRUE(process_until([&] { return main() && user().userNameText() == u"me"; }, std::chrono::seconds(5)));
    }
  }
  ~MainApp() {
    run.reset();
    quillon_testing::wait_for_background_stores();
    core.reset();
  }
  ui_core::WindowContext* main() {
    QQuickWindow* window = run->windows().window(0);
    if (!window) return nullptr;
    for (QQuickItem* item : ui_core::testing::all_items(window->contentItem()))
      if (ui_core::WindowContext* w = qmlEngine(item) ? ui_core::WindowContext::of(qmlEngine(item)) : nullptr) return w;
    return nullptr;
  }
  ui_models::UserModel& user() { return main()->globalFFI()->model<ui_models::UserModel>(*main()); }
  ui_peers::WindowPeers& peers() { return *ui_peers::WindowPeers::of(*main()); }
  ui_peers::AbModel& books() { return peers().abModel(); }
  ui_peers::GroupModel& groups() { return peers().groupModel(); }
  template <class T>
  T await(QFuture<T> f) {
    EXPECT_TRUE(process_until([&] { return f.isFinished(); }, std::chrono::seconds(5)));
    if constexpr (!std::is_void_v<T>) return f.resultCount() ? f.result() : T();
  }
  QString abCache() { return await(main()->ffi().impl()->mainLoadAb()); }
  QString groupCache() { return await(main()->ffi().impl()->mainLoadGroup()); }
};

// A server of the current API: the personal book "G1" with `book_peers`, no shared books;
// one device group with two peers.
ApiReply current_server(const ApiRequest& r, const std::string& book_peers) {
  if (r.target == "/api/currentUser") return reply(200, R"({"name":"me","display_name":"Me"})");
  if (r.target == "/api/ab/personal") return reply(200, R"({"guid":"G1"})");
  if (r.target == "/api/ab/settings") return reply(200, R"({"max_peer_one_ab":0})");
  if (r.target.rfind("/api/ab/shared/profiles", 0) == 0) return reply(200, R"({"total":0,"data":[]})");
  if (r.target.rfind("/api/ab/peers?", 0) == 0) return reply(200, R"({"total":1,"data":)" + book_peers + "}");
  if (r.target == "/api/ab/tags/G1") return reply(200, R"([{"name":"work","color":4294901760}])");
  if (r.target.rfind("/api/ab/peer/update/", 0) == 0) return reply(200, "");
  if (r.target.rfind("/api/device-group/accessible?", 0) == 0) return reply(200, R"({"total":1,"data":[{"name":"g"}]})");
  if (r.target.rfind("/api/users?", 0) == 0) return reply(200, R"({"total":1,"data":[{"name":"me"}]})");
  if (r.target.rfind("/api/peers?", 0) == 0)
    return reply(200, R"({"total":2,"data":[{"id":"7","user_name":"me"},{"id":"8","user_name":"me"}]})");
  return reply(404, "");
}

constexpr const char* kThreePeers = R"([{"id":"1","tags":["work"]},{"id":"2"},{"id":"3"}])";

TEST(BooksAcrossRestart, TheSecondStartShowsTheCacheWithTheServerDownAndA401EmptiesBoth) {
  quillon_testing::TempDir home;
  {
    quillon_testing::ApiServer api([](const ApiRequest& r) { return current_server(r, kThreePeers); });
    MainApp first(home.path(), api.url());
    ASSERT_NE(first.main(), nullptr);
    first.await(first.books().pullAb(ui_peers::ForcePullAb::listAndCurrent));
    first.await(first.groups().pull());
    // The user picked the personal book in the selector, which keeps the choice.
    first.await(first.main()->ffi().impl()->setLocalUiOption("current-ab-name", ui_peers::kPersonalAbName));
    ASSERT_EQ(first.books().current().peers.size(), 3u);
    ASSERT_EQ(first.groups().peerList.size(), 2u);
    ASSERT_TRUE(process_until([&] { return first.abCache().contains("\"id\":\"3\""); }, std::chrono::seconds(5)));
    ASSERT_TRUE(process_until([&] { return first.groupCache().contains("\"8\""); }, std::chrono::seconds(5)));
  }
  // The server is gone: connections to it are refused.
  MainApp second(home.path(), "");
  ASSERT_NE(second.main(), nullptr);
  ui_peers::AbModel& books = second.books();
  ASSERT_TRUE(process_until([&] { return books.current().peers.size() == 3; }, std::chrono::seconds(5)));
  EXPECT_EQ(books.currentName(), ui_peers::kPersonalAbName);
  EXPECT_EQ(books.current().tags, QStringList{"work"});
  EXPECT_EQ(books.current().peers[0].tags, QStringList{"work"});
  EXPECT_FALSE(books.current().initialized) << "the next pull reads it again";
  ASSERT_TRUE(process_until([&] { return second.groups().peerList.size() == 2; }, std::chrono::seconds(5)));
  EXPECT_EQ(second.user().userNameText(), "me");

  // The start's refresh of the user reaches no server: the network error says so (its view
  // offers Retry), and a pull meanwhile keeps the books and the cache as they are.
  ASSERT_TRUE(process_until([&] { return !second.user().networkErrorText().isEmpty(); }, std::chrono::seconds(5)));
  second.await(books.pullAb(ui_peers::ForcePullAb::listAndCurrent));
  EXPECT_EQ(books.current().peers.size(), 3u);
  EXPECT_TRUE(second.abCache().contains("\"id\":\"3\""));
  EXPECT_TRUE(second.groupCache().contains("\"8\""));

  // The server is back and no longer takes the token: the network error view's Retry
  // (the start's refresh failed) signs out.
  quillon_testing::ApiServer back([](const ApiRequest&) { return reply(401, R"({"error":"expired"})"); });
  second.await(second.main()->ffi().impl()->mainSetOption("api-server", QString::fromStdString(back.url())));
  EXPECT_FALSE(second.user().networkErrorText().isEmpty());
  books.clearPullErrors();
  second.await(second.user().refreshCurrentUser());
  EXPECT_TRUE(process_until([&] { return second.main()->localOption(QStringLiteral("access_token")).isEmpty(); },
                            std::chrono::seconds(5)));
  EXPECT_TRUE(books.addressbooks.empty());
  EXPECT_TRUE(second.groups().peerList.empty());
  EXPECT_TRUE(process_until([&] { return second.abCache().isEmpty() && second.groupCache().isEmpty(); },
                            std::chrono::seconds(5)));
  EXPECT_FALSE(std::filesystem::exists(jvq_common::config::settings_dir() / "ab_cache"));
  EXPECT_FALSE(std::filesystem::exists(jvq_common::config::settings_dir() / "group_cache"));
}

// A session to "one" from the main window's process, left running.
void open_session(AppRun& run) {
  ui_core::CorvellaMultiWindowManager& manager = *run.manager();
  ui_core::CorvellaMultiWindowManager::SessionArgs a;
  a.remoteId = QStringLiteral("one");
  manager.newRemoteDesktop(a, true);
  EXPECT_TRUE(process_until([&] {
    auto ids = manager.findWindowsByType(ui_core::WindowType::RemoteDesktop);
    return !ids.empty() && run.windows().bus().has_handler(ids.front());
  }));
}

// Waits through `ms` of the window's timers.
void pass(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST(BooksSyncAfterSession, TheBooksPeerWithoutAHostNameGetsOneUpdateWithIt) {
  quillon_testing::TempDir home;
  quillon_testing::ApiServer api([](const ApiRequest& r) { return current_server(r, R"([{"id":"one"}])"); });
  MainApp app(home.path(), api.url());
  ASSERT_NE(app.main(), nullptr);
  app.await(app.books().pullAb(ui_peers::ForcePullAb::listAndCurrent));
  ASSERT_TRUE(app.books().current().initialized);
  ASSERT_EQ(app.books().current().peers.size(), 1u);
  ASSERT_TRUE(app.books().current().peers[0].hostname.isEmpty());
  open_session(*app.run);
  auto updates = [&] {
    std::vector<std::string> out;
    for (const auto& r : api.requests())
      if (r.target.rfind("/api/ab/peer/update/", 0) == 0) out.push_back(r.method + " " + r.target + " " + r.body);
    return out;
  };
  // The sync runs on every sixth tick of 500 ms.
  ASSERT_TRUE(process_until([&] { return !updates().empty(); }, std::chrono::seconds(8)));
  pass(3500);  // the next sync finds nothing to change
  const auto sent = updates();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].rfind("PUT /api/ab/peer/update/G1 {", 0), 0u) << sent[0];
  const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(sent[0].substr(sent[0].find('{')))).object();
  EXPECT_EQ(body.value("id").toString(), "one");
  EXPECT_FALSE(body.value("hostname").toString().isEmpty()) << sent[0];
  EXPECT_EQ(app.books().current().peers[0].hostname, body.value("hostname").toString());
}

TEST(BooksSyncAfterSession, ALegacyBookAddsTheSessionsPeerAndPushesTheBook) {
  quillon_testing::TempDir home;
  quillon_testing::ApiServer api([](const ApiRequest& r) {
    if (r.target == "/api/ab" && r.method == "GET")
      return reply(200, R"({"data":"{\"tags\":[],\"peers\":[{\"id\":\"7\"}]}"})");
    if (r.target == "/api/ab" && r.method == "POST") return reply(200, "");
    if (r.target == "/api/currentUser") return reply(200, R"({"name":"me"})");
    return reply(404, "");
  });
  MainApp app(home.path(), api.url());
  ASSERT_NE(app.main(), nullptr);
  app.await(app.books().pullAb(ui_peers::ForcePullAb::listAndCurrent));
  ASSERT_EQ(app.books().currentName(), ui_peers::kLegacyAbName);
  ASSERT_TRUE(app.books().current().initialized);
  open_session(*app.run);
  auto pushes = [&] {
    std::vector<std::string> out;
    for (const auto& r : api.requests())
      if (r.target == "/api/ab" && r.method == "POST") out.push_back(r.body);
    return out;
  };
  ASSERT_TRUE(process_until([&] { return !pushes().empty(); }, std::chrono::seconds(8)));
  const auto sent = pushes();
  const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(sent[0])).object();
  const QJsonObject book = QJsonDocument::fromJson(body.value("data").toString().toUtf8()).object();
  QStringList ids;
  for (const QJsonValue& p : book.value("peers").toArray()) ids << p.toObject().value("id").toString();
  EXPECT_EQ(ids, (QStringList{"7", "one"})) << sent[0];
  ASSERT_EQ(app.books().current().peers.size(), 2u);
  EXPECT_EQ(app.books().current().peers[1].id, "one");
}

TEST(AppStart, AStoredTokenIsCheckedWithTheServerOnceAndTheBooksPulledAfter) {
  quillon_testing::TempDir home;
  std::vector<std::string> asked;
  std::mutex mu;
  quillon_testing::ApiServer api([&](const ApiRequest& r) {
    {
      std::lock_guard lk(mu);
      asked.push_back(r.target.substr(0, r.target.find('?')));
    }
    return current_server(r, kThreePeers);
  });
  MainApp app(home.path(), api.url());
  ASSERT_NE(app.main(), nullptr);
  // The server's display name replaces the stored user's.
  ASSERT_TRUE(process_until([&] { return app.user().displayNameText() == u"Me"; }, std::chrono::seconds(5)));
  ASSERT_TRUE(process_until([&] { return app.books().current().peers.size() == 3; }, std::chrono::seconds(5)));
  auto current_user_asks = [&] {
    std::lock_guard lk(mu);
    return std::count(asked.begin(), asked.end(), "/api/currentUser");
  };
  {
    std::lock_guard lk(mu);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "/api/currentUser"), 1);
    const auto first_pull = std::find(asked.begin(), asked.end(), "/api/ab/personal");
    ASSERT_NE(first_pull, asked.end());
    EXPECT_LT(std::find(asked.begin(), asked.end(), "/api/currentUser"), first_pull);
  }
  // A session window that signed in asks the main window to refresh its user.
  QFuture<QJsonValue> answered = app.run->windows().bus().call(7, 0, QStringLiteral("refresh_current_user"));
  ASSERT_TRUE(process_until([&] { return answered.isFinished(); }));
  EXPECT_TRUE(process_until([&] { return current_user_asks() == 2; }, std::chrono::seconds(5)));
}

}  // namespace
}  // namespace ui_app
