// The main window's books and groups against the API server double through the window's
// API requests, sent directly and relayed by the stand-in core: paging, the legacy book,
// sign-out on 401 with both caches gone, a reply held past the sign-out, the reply cap; the
// groups' three lists in their order and pages and their sign-out on 401; and the core's
// password-hash event of a session in the main window reaching its personal book; the writes
// as the server receives them.
#include <gtest/gtest.h>

#include <QJsonDocument>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "api_server/api_server.hpp"
#include "standin_window.hpp"
#include "ui_core_testing.hpp"
#include "ui_models/session.hpp"
#include "ui_models/user_model.hpp"
#include "ui_peers/window_peers.hpp"

namespace ui_peers {
namespace {

using quillon_testing::ApiReply;
using quillon_testing::ApiRequest;

ApiReply reply(int status, std::string body) { return ApiReply{status, std::move(body), {}}; }
using ui_core::testing::process_until;

struct BooksWindow {
  ui_models::testing::StandinWindow s;
  std::unique_ptr<quillon_testing::ApiServer> api;
  explicit BooksWindow(bool direct) : s(direct) {}
  ui_core::WindowContext& w() { return *s.t->w; }
  ui_models::UserModel& user() { return w().globalFFI()->model<ui_models::UserModel>(w()); }
  WindowPeers& peers() { return *WindowPeers::of(w()); }
  AbModel& books() { return peers().abModel(); }
  GroupModel& groups() { return peers().groupModel(); }
  template <class T>
  T await(QFuture<T> f) {
    EXPECT_TRUE(process_until([&] { return f.isFinished(); }, std::chrono::seconds(5)));
    if constexpr (!std::is_void_v<T>) return f.result();
  }
  void serve(quillon_testing::ApiServer::Handler handler) {
    api = std::make_unique<quillon_testing::ApiServer>(std::move(handler));
    await(w().ffi().impl()->mainSetOption("api-server", QString::fromStdString(api->url())));
    await(w().ffi().impl()->mainSetLocalOption("access_token", "tok"));
    user().userName.set("me");
  }
  int count(const std::string& prefix) const {
    int n = 0;
    for (const auto& r : api->requests()) n += r.target.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : api->requests()) out.push_back(r.method + " " + r.target);
    return out;
  }
};

std::string peer_page(int from, int count, int total) {
  std::string data;
  for (int i = 0; i < count; ++i) data += (i ? "," : "") + std::string(R"({"id":")") + std::to_string(from + i) + "\"}";
  return R"({"total":)" + std::to_string(total) + R"(,"data":[)" + data + "]}";
}

ApiReply current_server(const ApiRequest& r, int total) {
  if (r.target == "/api/ab/personal") return reply(200, R"({"guid":"G1"})");
  if (r.target == "/api/ab/settings") return reply(200, R"({"max_peer_one_ab":0})");
  if (r.target.rfind("/api/ab/shared/profiles", 0) == 0) return reply(200, R"({"total":0,"data":[]})");
  if (r.target.rfind("/api/ab/peers?", 0) == 0) {
    const int page = std::stoi(r.target.substr(r.target.find("current=") + 8));
    const int from = (page - 1) * 100;
    return reply(200, peer_page(from, std::max(0, std::min(100, total - from)), total));
  }
  if (r.target == "/api/ab/tags/G1") return reply(200, "[]");
  return reply(404, "");
}

TEST(BooksOverApi, PagesOfPeersBothRoutes) {
  for (bool direct : {true, false}) {
    // The relayed route once: its pages are the direct route's.
    for (int total : direct ? std::vector<int>{100, 101, 250} : std::vector<int>{101}) {
      SCOPED_TRACE(std::string(direct ? "direct " : "relayed ") + std::to_string(total));
      BooksWindow b(direct);
      b.serve([total](const ApiRequest& r) { return current_server(r, total); });
      b.await(b.books().pullAb(ForcePullAb::listAndCurrent));
      EXPECT_EQ(b.count("/api/ab/peers?"), (total + 99) / 100);
      EXPECT_EQ(b.books().current().peers.size(), static_cast<std::size_t>(total));
      EXPECT_TRUE(b.books().current().initialized);
      for (const auto& r : b.api->requests()) EXPECT_EQ(r.header("Authorization").value_or(""), "Bearer tok");
      // The cache holds the token's digest, never the token.
      const QString cache = b.await(b.w().ffi().impl()->mainLoadAb());
      EXPECT_TRUE(cache.contains(tokenDigest("tok")));
      EXPECT_FALSE(cache.contains("\"tok\""));
    }
  }
}

TEST(BooksOverApi, LegacyBookOn404) {
  BooksWindow b(true);
  b.serve([](const ApiRequest& r) {
    if (r.target == "/api/ab/personal") return reply(404, "");
    if (r.target == "/api/ab" && r.method == "GET") return reply(200, R"({"data":"{\"tags\":[],\"peers\":[{\"id\":\"7\"}]}"})");
    return reply(200, "");
  });
  b.await(b.books().pullAb(ForcePullAb::listAndCurrent));
  EXPECT_TRUE(b.books().legacyMode.value());
  EXPECT_EQ(b.books().currentName(), kLegacyAbName);
  ASSERT_EQ(b.books().current().peers.size(), 1u);
  EXPECT_EQ(b.count("/api/ab/settings"), 0);
}

TEST(BooksOverApi, A401FromTheSettingsSignsOutWithBothCaches) {
  BooksWindow b(true);
  b.serve([](const ApiRequest& r) {
    if (r.target == "/api/ab/settings") return reply(401, R"({"error":"expired"})");
    return current_server(r, 1);
  });
  b.await(b.w().ffi().impl()->mainSaveAb("{}"));
  b.await(b.w().ffi().impl()->mainSaveGroup("{}"));
  (void)b.books().pullAb(ForcePullAb::listAndCurrent);
  EXPECT_TRUE(process_until([&] { return b.user().userNameText().isEmpty(); }, std::chrono::seconds(5)));
  EXPECT_TRUE(process_until([&] { return b.w().localOption(QStringLiteral("access_token")).isEmpty(); },
                            std::chrono::seconds(5)));
  EXPECT_TRUE(b.books().addressbooks.empty());
  EXPECT_EQ(b.await(b.w().ffi().impl()->mainLoadAb()), "");
  EXPECT_EQ(b.await(b.w().ffi().impl()->mainLoadGroup()), "");
}

// The writes as the server receives them, on both routes: method, path, body and token,
// then the quiet re-pull of the book they changed.
TEST(BooksOverApi, WritesReachTheServerByteForByteBothRoutes) {
  struct Case {
    const char* name;
    std::function<void(AbModel&)> run;
    std::string method, target, body;
  };
  const Case cases[] = {
      {"alias", [](AbModel& m) { (void)m.changeAliasAsync("1", "A\"b"); }, "PUT", "/api/ab/peer/update/G1",
       R"({"id":"1","alias":"A\"b"})"},
      {"delete", [](AbModel& m) { (void)m.deletePeersAsync({"1", "2"}); }, "DELETE", "/api/ab/peer/G1", R"(["1","2"])"},
      {"add peer", [](AbModel& m) { (void)m.addIdToCurrent("9", "al", "", {}, "nt"); }, "POST", "/api/ab/peer/add/G1",
       R"({"id":"9","alias":"al","tags":[],"note":"nt"})"},
  };
  for (bool direct : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(direct ? "direct " : "relayed ") + c.name);
      BooksWindow b(direct);
      b.serve([](const ApiRequest& r) {
        if (r.method != "POST" || r.target.rfind("/api/ab/peer/", 0) == 0) return reply(200, "");
        return current_server(r, 2);
      });
      b.await(b.books().pullAb(ForcePullAb::listAndCurrent));
      const std::size_t before = b.api->requests().size();
      c.run(b.books());
      ASSERT_TRUE(process_until([&] { return b.count("/api/ab/tags/") == 2; }, std::chrono::seconds(5)));
      const auto requests = b.api->requests();
      ASSERT_GE(requests.size(), before + 3);
      const ApiRequest& w = requests[before];
      EXPECT_EQ(w.method, c.method);
      EXPECT_EQ(w.target, c.target);
      EXPECT_EQ(w.body, c.body);
      EXPECT_EQ(w.header("Authorization").value_or(""), "Bearer tok");
      EXPECT_EQ(requests[before + 1].target.rfind("/api/ab/peers?current=1&pageSize=100&ab=G1", 0), 0u);
      EXPECT_TRUE(b.books().current().pushError.value().isEmpty()) << b.books().current().pushError.value().toStdString();
    }
  }
}

TEST(BooksOverApi, AReplyHeldPastSignOutChangesNothing) {
 for (bool direct : {true, false}) {
  SCOPED_TRACE(direct ? "direct" : "relayed");
  BooksWindow b(direct);
  std::atomic<bool> asked{false}, answered{false};
  b.serve([&](const ApiRequest& r) {
    if (r.target.rfind("/api/ab/peers?", 0) == 0) {
      asked = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      answered = true;
    }
    return current_server(r, 5);
  });
  (void)b.books().pullAb(ForcePullAb::listAndCurrent);
  ASSERT_TRUE(process_until([&] { return asked.load(); }, std::chrono::seconds(5)));
  b.await(b.user().reset(true));
  // The held page and whatever would follow it come back to a signed-out window.
  ASSERT_TRUE(process_until([&] { return answered.load(); }, std::chrono::seconds(5)));
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (std::chrono::steady_clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_TRUE(b.books().addressbooks.empty());
  EXPECT_EQ(b.count("/api/ab/tags/"), 0);
  EXPECT_EQ(b.await(b.w().ffi().impl()->mainLoadAb()), "");
 }
}

TEST(BooksOverApi, AReplyOverSixteenMebibytesFails) {
  BooksWindow b(true);
  b.serve([](const ApiRequest& r) {
    if (r.target.rfind("/api/ab/peers?", 0) == 0)
      return reply(200, R"({"total":1,"data":[],"pad":")" + std::string(17u << 20, 'x') + "\"}");
    return current_server(r, 1);
  });
  b.await(b.books().pullAb(ForcePullAb::listAndCurrent));
  EXPECT_FALSE(b.books().current().initialized);
  EXPECT_TRUE(b.books().abPullError().contains("16 MiB")) << b.books().abPullError().toStdString();
}

// `count` items from `from` on, each {"<key>": "<prefix><n>", ...extra}.
std::string json_items(const char* key, const char* prefix, int from, int count, const std::string& extra = "") {
  std::string out;
  for (int i = from; i < from + count; ++i)
    out += (i > from ? "," : "") + std::string("{\"") + key + "\":\"" + prefix + std::to_string(i) + "\"" + extra + "}";
  return out;
}

int page_of(const std::string& target) { return std::stoi(target.substr(target.find("current=") + 8)); }


// 101 groups (two pages), users without "total" (one page, whose items are not read),
// 100 peers (one page).
ApiReply paged_server(const ApiRequest& r, int peers_status = 200) {
  if (r.target.rfind("/api/device-group/accessible?", 0) == 0) {
    const int page = page_of(r.target);
    return reply(200, R"({"total":101,"data":[)" + json_items("name", "g", (page - 1) * 100, page == 1 ? 100 : 1) + "]}");
  }
  if (r.target.rfind("/api/users?", 0) == 0) return reply(200, R"({"data":[{"name":"u7"}]})");
  if (r.target.rfind("/api/peers?", 0) == 0) {
    if (peers_status != 200) return reply(peers_status, R"({"error":"expired"})");
    return reply(200, R"({"total":100,"data":[)" +
                          json_items("id", "", 1, 100, R"(,"user_name":"u7","info":{"device_name":"box","os":"linux"})") + "]}");
  }
  return reply(404, "");
}

TEST(GroupsOverApi, TheThreeListsInOrderAndInPagesBothRoutes) {
  for (bool direct : {true, false}) {
    SCOPED_TRACE(direct ? "direct" : "relayed");
    BooksWindow g(direct);
    g.serve([](const ApiRequest& r) { return paged_server(r); });
    g.await(g.groups().pull());
    EXPECT_EQ(g.targets(), (std::vector<std::string>{
                               "GET /api/device-group/accessible?current=1&pageSize=100",
                               "GET /api/device-group/accessible?current=2&pageSize=100",
                               "GET /api/users?current=1&pageSize=100&accessible=&status=1",
                               "GET /api/peers?current=1&pageSize=100&accessible=&status=1",
                           }));
    for (const auto& r : g.api->requests()) EXPECT_EQ(r.header("Authorization").value_or(""), "Bearer tok");
    ASSERT_EQ(g.groups().deviceGroups.size(), 101u);
    EXPECT_EQ(g.groups().deviceGroups[2].name, "g10") << "sorted by code units";
    EXPECT_TRUE(g.groups().users.empty());
    ASSERT_EQ(g.groups().peerList.size(), 100u);
    EXPECT_EQ(g.groups().peerList[0].loginName, "u7");
    EXPECT_EQ(g.groups().peerList[0].hostname, "box");
    EXPECT_EQ(g.peers().groupPeersModel().peers().size(), 100u) << "the group tab's list took them up";
    const QString cache = g.await(g.w().ffi().impl()->mainLoadGroup());
    EXPECT_TRUE(cache.contains(tokenDigest("tok")));
    EXPECT_FALSE(cache.contains("\"tok\""));
  }
}

TEST(GroupsOverApi, A401SignsOutWithTheTokenTheListsAndTheCacheGone) {
  for (bool direct : {true, false}) {
    SCOPED_TRACE(direct ? "direct" : "relayed");
    BooksWindow g(direct);
    std::mutex m;
    int peers_status = 200;
    g.serve([&](const ApiRequest& r) {
      std::lock_guard lock(m);
      return paged_server(r, peers_status);
    });
    g.await(g.groups().pull());
    ASSERT_EQ(g.groups().peerList.size(), 100u);
    ASSERT_FALSE(g.await(g.w().ffi().impl()->mainLoadGroup()).isEmpty());
    {
      std::lock_guard lock(m);
      peers_status = 401;
    }
    g.await(g.groups().pull());
    EXPECT_TRUE(process_until([&] { return g.user().userNameText().isEmpty(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(process_until([&] { return g.w().localOption(QStringLiteral("access_token")).isEmpty(); },
                              std::chrono::seconds(5)));
    EXPECT_TRUE(g.groups().deviceGroups.empty());
    EXPECT_TRUE(g.groups().users.empty());
    EXPECT_TRUE(g.groups().peerList.empty());
    EXPECT_TRUE(process_until([&] { return g.await(g.w().ffi().impl()->mainLoadGroup()).isEmpty(); },
                              std::chrono::seconds(5)));
  }
}

TEST(HashSyncOverApi, TheMainWindowsEventWritesThePersonalBookOnlyWithIdAndHash) {
  const struct {
    const char* event;
    int writes;
  } cases[] = {
      {R"({"name":"sync_peer_hash_password_to_personal_ab","id":"0","hash":"h1"})", 1},
      {R"({"name":"sync_peer_hash_password_to_personal_ab","id":"0"})", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event);
    BooksWindow g(true);
    g.serve([](const ApiRequest& r) { return current_server(r, 1); });
    g.await(g.books().pullAb(ForcePullAb::listAndCurrent));
    ASSERT_EQ(g.books().current().peers.size(), 1u);
    // A session container of the main window takes the core's event as a session would.
    ui_models::FFI session(g.w());
    const auto handler = session.ffiModel()->handlers().value("sync_peer_hash_password_to_personal_ab");
    ASSERT_TRUE(handler);
    g.await(handler(QJsonDocument::fromJson(c.event).object()));
    auto writes = [&] {
      int n = 0;
      for (const auto& r : g.api->requests())
        n += r.method == "PUT" && r.target == "/api/ab/peer/update/G1" && r.body == R"({"id":"0","hash":"h1"})";
      return n;
    };
    if (c.writes) {
      EXPECT_TRUE(process_until([&] { return writes() == 1; }, std::chrono::seconds(5)));
    }
    // Whatever a write would have started has had its time.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(writes(), c.writes);
  }
}

}  // namespace
}  // namespace ui_peers
