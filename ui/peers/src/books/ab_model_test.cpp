// The address books and groups over a scripted API server and core: paging and its cap,
// the legacy server, sign-out on 401, the writes' requests and what follows them, the
// legacy push guard, replies held past a reset, group order, the cache and the sync cadence.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QPromise>

#include <map>
#include <memory>

#include "ui_peers/address_books.hpp"
#include "ui_peers/group_model.hpp"

namespace ui_peers {
namespace {

using ui_models::HttpMethod;
using ui_models::HttpResponse;

struct Sent {
  QString method, path, body;
};

// A scripted API server and core: `reply` answers each request (by path), `hold` keeps
// the next replies unanswered until the test releases them.
struct Fixture {
  std::function<HttpResponse(const Sent&)> reply = [](const Sent&) { return HttpResponse{404, {}, {}, {}, {}}; };
  std::vector<Sent> sent;
  bool hold = false;
  std::vector<std::pair<std::shared_ptr<QPromise<HttpResponse>>, Sent>> held;
  QString token = "T", user = "me";
  std::map<QString, QString> options;
  QString abCache, groupCache;
  int signOuts = 0, clears = 0;
  std::vector<QString> toasts, events;
  QString recent = "[]";
  ui_core::FakeTimerFactory timers;
  std::unique_ptr<GroupModel> groups;
  std::unique_ptr<AbModel> model;
  AbHost host;

  Fixture() {
    host.send = [this](const QString& path, HttpMethod m, ui_models::HttpHeaders, std::optional<QString> body, qsizetype) {
      static const char* const kMethods[] = {"GET", "POST", "PUT", "DELETE"};
      Sent s{kMethods[static_cast<int>(m)], path, body.value_or(QString())};
      sent.push_back(s);
      auto p = std::make_shared<QPromise<HttpResponse>>();
      p->start();
      if (hold) {
        held.emplace_back(p, s);
      } else {
        p->addResult(reply(s));
        p->finish();
      }
      return p->future();
    };
    host.accessToken = [this] { return token; };
    host.userName = [this] { return user; };
    host.networkError = [] { return QString(); };
    host.abDisabled = [] { return false; };
    host.groupDisabled = [] { return false; };
    host.signOut = [this] {
      ++signOuts;
      token.clear();
      user.clear();
      (void)model->reset();
      (void)groups->reset();
    };
    host.translate = [](const QString& k) { return k; };
    host.toast = [this](const QString& t) { toasts.push_back(t); };
    host.localOption = [this](const QString& k) { return options[k]; };
    host.localUiOption = [this](const QString& k) { return options[k]; };
    host.setLocalOption = [this](const QString& k, const QString& v) {
      options[k] = v;
      return QtFuture::makeReadyFuture();
    };
    host.saveAb = [this](const QString& d) {
      abCache = d;
      return QtFuture::makeReadyFuture();
    };
    host.loadAb = [this] { return QtFuture::makeReadyFuture(abCache); };
    host.clearAb = [this] {
      ++clears;
      abCache.clear();
      return QtFuture::makeReadyFuture();
    };
    host.saveGroup = [this](const QString& d) {
      groupCache = d;
      return QtFuture::makeReadyFuture();
    };
    host.loadGroup = [this] { return QtFuture::makeReadyFuture(groupCache); };
    host.clearGroup = [this] {
      groupCache.clear();
      return QtFuture::makeReadyFuture();
    };
    host.newStoredPeers = [] { return QtFuture::makeReadyFuture(QString()); };
    host.recentPeersForAb = [this](const QString&) { return QtFuture::makeReadyFuture(recent); };
    host.dispatch = [this](const QString& e) { events.push_back(e); };
    groups = std::make_unique<GroupModel>(host);
    model = std::make_unique<AbModel>(host, &timers, groups.get());
  }
  std::vector<QString> paths() const {
    std::vector<QString> out;
    for (const auto& s : sent) out.push_back(s.method + " " + s.path);
    return out;
  }
  void release() {
    auto all = std::move(held);
    hold = false;
    for (auto& [p, s] : all) {
      p->addResult(reply(s));
      p->finish();
    }
  }
};

HttpResponse ok(const QString& body) { return HttpResponse{200, body, body.toUtf8(), {}, {}}; }
HttpResponse status(int code, const QString& body = {}) { return HttpResponse{code, body, body.toUtf8(), {}, {}}; }

QString page(int from, int count, std::optional<int> total) {
  QJsonArray data;
  for (int i = 0; i < count; ++i) data.append(QJsonObject{{"id", QString::number(from + i)}});
  QJsonObject o{{"data", data}};
  if (total) o.insert("total", *total);
  return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// A current server with one personal book whose peers come from `peers`.
std::function<HttpResponse(const Sent&)> current_server(std::function<HttpResponse(int page)> peers) {
  return [peers](const Sent& s) {
    if (s.path == "/api/ab/personal") return ok(R"({"guid":"G1"})");
    if (s.path == "/api/ab/settings") return ok(R"({"max_peer_one_ab":0})");
    if (s.path.startsWith("/api/ab/shared/profiles")) return ok(R"({"total":0,"data":[]})");
    if (s.path.startsWith("/api/ab/peers?current=")) {
      const int n = s.path.section("current=", 1).section('&', 0, 0).toInt();
      return peers(n);
    }
    if (s.path == "/api/ab/tags/G1") return ok(R"([{"name":"work","color":4278190335}])");
    return ok({});
  };
}

int peer_pages(const Fixture& f) {
  int n = 0;
  for (const auto& s : f.sent) n += s.path.startsWith("/api/ab/peers?") ? 1 : 0;
  return n;
}

TEST(AbPull, PagesStopAtTheTotalAtAPageAddingNothingAndAtTheCap) {
  struct Case {
    const char* name;
    std::optional<int> total;
    int per_page;
    int pages;
    std::size_t peers;
  } cases[] = {
      {"100 in one page", 100, 100, 1, 100},
      {"101 in two", 101, 100, 2, 101},
      {"250 in three", 250, 100, 3, 250},
      {"no total: one page, no peers", std::nullopt, 100, 1, 0},
      {"a huge total with empty pages", 2147483647, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.reply = current_server([&](int n) {
      const int left = c.total ? *c.total - (n - 1) * 100 : c.per_page;
      return ok(page((n - 1) * 100, std::max(0, std::min(c.per_page, left)), c.total));
    });
    (void)f.model->pullAb(ForcePullAb::listAndCurrent);
    EXPECT_EQ(peer_pages(f), c.pages);
    EXPECT_EQ(f.model->current().peers.size(), c.peers);
    EXPECT_EQ(f.model->currentName(), kPersonalAbName);
  }
  // A server repeating the same full page with a huge total stops at the first repeat.
  Fixture f;
  f.reply = current_server([](int) { return ok(page(0, 100, 2147483647)); });
  (void)f.model->pullAb(ForcePullAb::listAndCurrent);
  EXPECT_EQ(peer_pages(f), 2);
  EXPECT_EQ(f.model->current().peers.size(), 100u);
}

TEST(AbPull, ARepeatedIdReplacesItsEntryInPlace) {
  Fixture f;
  f.reply = current_server([](int n) {
    if (n == 1) return ok(R"({"total":101,"data":[{"id":"a","alias":"old"},{"id":"b"}]})");
    return ok(R"({"total":101,"data":[{"id":"a","alias":"new"},{"id":"c"}]})");
  });
  (void)f.model->pullAb(ForcePullAb::listAndCurrent);
  const auto& peers = f.model->current().peers;
  ASSERT_EQ(peers.size(), 3u);
  EXPECT_EQ(peers[0].id, "a");
  EXPECT_EQ(peers[0].alias, "new");
  EXPECT_EQ(peers[2].id, "c");
}

TEST(AbPull, EveryPageReadsAsTheCheckedReaderReadsIt) {
  struct Case {
    int status;
    const char* body;
    std::vector<QString> ids;
    QString error;  // after "pull_ab_failed_tip: "; empty: the pull succeeded
  } cases[] = {
      {200, R"({"total":2,"data":[{"id":"1"},{"id":"2"}]})", {"1", "2"}, ""},
      {200, R"({"data":[{"id":"1"}],"total":1.0})", {"1"}, ""},
      {200, R"({"data":[{"id":2}]})", {}, ""},
      {200, R"({"total":1,"data":[{"id":"1"}],"error":"quota"})", {}, "quota"},
      {500, R"({"total":1,"data":[{"id":"1"}]})", {}, "HTTP 500"},
      {200, R"({"total":"1","data":[]})", {}, R"(type error: "total" must be an integer)"},
      {200, R"({"total":1,"data":5,"data":[{"id":"1"}]})", {}, R"("data" is not a list)"},
      {200, R"({"total":1,"data":[{"id":2}]})", {}, R"(type error: "id" must be a text, not a number)"},
      // Texts Qt's reader refuses come back as they are.
      {200, R"({"total":1,"data":[{"id":"1"}],"x":1e-400})", {}, R"({"total":1,"data":[{"id":"1"}],"x":1e-400})"},
      {200, R"({"total":1,"data":[{"id":"1"}]} x)", {}, R"({"total":1,"data":[{"id":"1"}]} x)"},
      // Lone surrogates Qt takes and the peer reader does not: an error, not a crash.
      {200, R"({"x":"\ud800","total":1,"data":[{"id":"1"}]})", {}, "not valid JSON"},
      {200, R"({"total":1,"data":[{"id":"\ud800"}]})", {}, "not valid JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Fixture f;
    f.reply = current_server([&](int) { return status(c.status, QString::fromUtf8(c.body)); });
    (void)f.model->pullAb(ForcePullAb::listAndCurrent);
    std::vector<QString> ids;
    for (const Peer& p : f.model->current().peers) ids.push_back(p.id);
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(f.model->abPullError(), c.error.isEmpty() ? QString() : "pull_ab_failed_tip: " + c.error);
    EXPECT_EQ(f.model->current().initialized, c.error.isEmpty());
    EXPECT_EQ(peer_pages(f), 1);
  }
}

TEST(AbPull, AFailingSecondPageKeepsTheFirstAndShowsTheError) {
  Fixture f;
  f.reply = current_server([](int n) { return n == 1 ? ok(page(0, 100, 150)) : status(500, "boom"); });
  (void)f.model->pullAb(ForcePullAb::listAndCurrent);
  EXPECT_EQ(f.model->current().peers.size(), 100u);
  EXPECT_FALSE(f.model->current().initialized);
  EXPECT_EQ(f.model->abPullError(), "pull_ab_failed_tip: HTTP 500, boom");
  EXPECT_EQ(f.signOuts, 0);
}

TEST(AbPull, ALegacyServerHasOneBookOn404AndOnAGuidlessAnswer) {
  for (const char* personal : {"404", R"({})"}) {
    SCOPED_TRACE(personal);
    Fixture f;
    f.reply = [&](const Sent& s) {
      if (s.path == "/api/ab/personal") return QString(personal) == "404" ? status(404) : ok(personal);
      if (s.path == "/api/ab") return ok(R"({"data":"{\"tags\":[\"x\"],\"peers\":[{\"id\":\"1\"}]}"})");
      return status(500);
    };
    (void)f.model->pullAb(ForcePullAb::listAndCurrent);
    EXPECT_TRUE(f.model->legacyMode.value());
    EXPECT_EQ(f.model->addressBookNames(), QStringList{kLegacyAbName});
    EXPECT_EQ(f.model->currentName(), kLegacyAbName);
    EXPECT_EQ(f.paths(), (std::vector<QString>{"POST /api/ab/personal", "GET /api/ab"}));
    EXPECT_EQ(f.model->current().peers.size(), 1u);
    EXPECT_FALSE(f.abCache.isEmpty());
  }
}

TEST(AbPull, A401FromTheSettingsSignsOutAndEmptiesEverything) {
  Fixture f;
  f.options["access_token"] = "T";
  f.abCache = "old";
  f.groupCache = "old";
  auto server = current_server([](int) { return ok(page(0, 1, 1)); });
  f.reply = [&](const Sent& s) { return s.path == "/api/ab/settings" ? status(401, R"({"error":"no"})") : server(s); };
  (void)f.model->pullAb(ForcePullAb::listAndCurrent);
  EXPECT_EQ(f.signOuts, 1);
  EXPECT_TRUE(f.model->addressbooks.empty());
  EXPECT_TRUE(f.abCache.isEmpty());
  EXPECT_TRUE(f.groupCache.isEmpty());
  // Nothing after the sign-out was asked for this account.
  EXPECT_EQ(f.paths(), (std::vector<QString>{"POST /api/ab/personal", "POST /api/ab/settings"}));
  EXPECT_FALSE(f.model->pullingAb);
}

TEST(AbPull, AReplyHeldPastAResetChangesNothing) {
  Fixture f;
  f.reply = current_server([](int) { return ok(page(0, 5, 5)); });
  f.hold = true;
  (void)f.model->pullAb(ForcePullAb::listAndCurrent);
  ASSERT_EQ(f.held.size(), 1u);
  (void)f.model->reset();
  f.release();
  EXPECT_TRUE(f.model->addressbooks.empty());
  EXPECT_EQ(f.sent.size(), 1u);
  EXPECT_FALSE(f.model->listInitialized);
  // A new pull after the reset runs.
  (void)f.model->pullAb(ForcePullAb::listAndCurrent);
  EXPECT_EQ(f.model->current().peers.size(), 5u);
}

TEST(AbPull, GuardsSkipWithoutUserAndAfterAnUnforcedPull) {
  Fixture f;
  f.reply = current_server([](int) { return ok(page(0, 1, 1)); });
  f.user.clear();
  (void)f.model->pullAb(std::nullopt);
  EXPECT_TRUE(f.sent.empty());
  EXPECT_FALSE(f.model->pulledOnce);
  f.user = "me";
  (void)f.model->pullAb(std::nullopt);
  const auto first = f.sent.size();
  (void)f.model->pullAb(std::nullopt);
  EXPECT_EQ(f.sent.size(), first);
  (void)f.model->pullAb(ForcePullAb::current);
  EXPECT_GT(f.sent.size(), first);
}

struct WriteCase {
  const char* name;
  std::function<void(AbModel&)> run;
  const char* method;
  const char* path;
  const char* body;
};

TEST(AbWrites, EachSendsItsRequestByteForByteThenOneQuietRePull) {
  const WriteCase cases[] = {
      {"alias", [](AbModel& m) { (void)m.changeAliasAsync("1", "A\"b"); }, "PUT", "/api/ab/peer/update/G1",
       R"({"id":"1","alias":"A\"b"})"},
      {"note", [](AbModel& m) { (void)m.changeNote("1", "n"); }, "PUT", "/api/ab/peer/update/G1", R"({"id":"1","note":"n"})"},
      {"delete", [](AbModel& m) { (void)m.deletePeersAsync({"1", "2"}); }, "DELETE", "/api/ab/peer/G1", R"(["1","2"])"},
      {"add tag", [](AbModel& m) { (void)m.addTags({"Untagged", "t"}); }, "POST", "/api/ab/tag/add/G1", nullptr},
      {"rename", [](AbModel& m) { (void)m.renameTag("work", "job"); }, "PUT", "/api/ab/tag/rename/G1",
       R"({"old":"work","new":"job"})"},
      {"colour", [](AbModel& m) { (void)m.setTagColor("work", 0xFF0000FF); }, "PUT", "/api/ab/tag/update/G1",
       R"({"name":"work","color":4278190335})"},
      {"peer tags", [](AbModel& m) { (void)m.changeTagForPeers({"1"}, {"work"}); }, "PUT", "/api/ab/peer/update/G1",
       R"({"id":"1","tags":["work"]})"},
      {"delete tag", [](AbModel& m) { (void)m.deleteTag("work"); }, "DELETE", "/api/ab/tag/G1", R"(["work"])"},
      {"add peer", [](AbModel& m) { (void)m.addIdToCurrent("9", "al", "pw", {"work", "gone"}, "nt"); }, "POST",
       "/api/ab/peer/add/G1", R"({"id":"9","alias":"al","tags":["work"],"note":"nt"})"},
      {"hash", [](AbModel& m) { (void)m.changePersonalHashPasswordAsync("1", "h"); }, "PUT", "/api/ab/peer/update/G1",
       R"({"id":"1","hash":"h"})"},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.reply = current_server([](int) { return ok(page(1, 2, 2)); });
    (void)f.model->pullAb(ForcePullAb::listAndCurrent);
    f.sent.clear();
    f.abCache.clear();
    c.run(*f.model);
    ASSERT_GE(f.sent.size(), 3u);
    EXPECT_EQ(f.sent[0].method, c.method);
    EXPECT_EQ(f.sent[0].path, c.path);
    if (c.body) EXPECT_EQ(f.sent[0].body, c.body);
    else EXPECT_TRUE(f.sent[0].body.startsWith(R"({"name":"t","color":)")) << f.sent[0].body.toStdString();
    // One quiet re-pull: one page of peers and the tags.
    EXPECT_EQ(f.sent.size(), 3u);
    EXPECT_TRUE(f.sent[1].path.startsWith("/api/ab/peers?current=1&pageSize=100&ab=G1"));
    EXPECT_EQ(f.sent[2].path, "/api/ab/tags/G1");
    EXPECT_EQ(f.abCache.isEmpty(), std::string(c.name) == "note");
  }
}

TEST(AbWrites, ServerErrorsAreToastedAndARenameToAKnownTagSendsNothing) {
  Fixture f;
  auto server = current_server([](int) { return ok(page(1, 1, 1)); });
  f.reply = [&](const Sent& s) { return s.method == "PUT" ? ok(R"({"error":"denied"})") : server(s); };
  (void)f.model->pullAb(ForcePullAb::listAndCurrent);
  bool answer = true;
  f.model->changeAliasAsync("1", "x").then([&](bool r) { answer = r; });
  EXPECT_FALSE(answer);
  EXPECT_EQ(f.toasts, std::vector<QString>{"denied"});
  f.sent.clear();
  f.model->current().tags << "job";
  (void)f.model->current().renameTag("work", "job");
  EXPECT_TRUE(f.sent.empty());
  EXPECT_EQ(f.toasts.back(), "Tag job already exists");
}

HttpResponse legacy_book(const Sent& s) {
  if (s.path == "/api/ab/personal") return status(404);
  if (s.method == "GET") return ok(R"({"data":"{\"tags\":[],\"peers\":[{\"id\":\"1\"}]}"})");
  return ok({});
}

TEST(LegacyPush, RefusedUntilAPullReadTheBookAndQueuedWhileOneRuns) {
  Fixture f;
  f.reply = [](const Sent& s) {
    if (s.path == "/api/ab/personal") return status(404);
    return s.method == "GET" ? status(502, "down") : ok({});
  };
  (void)f.model->pullAb(ForcePullAb::listAndCurrent);
  auto* legacy = dynamic_cast<LegacyAb*>(&f.model->current());
  ASSERT_TRUE(legacy);
  f.sent.clear();
  bool pushed = true;
  legacy->pushAb().then([&](bool r) { pushed = r; });
  EXPECT_FALSE(pushed);
  EXPECT_TRUE(f.sent.empty());
  EXPECT_EQ(legacy->pushError.value(), "push_ab_failed_tip: Failed");

  f.reply = legacy_book;
  (void)f.model->pullAb(ForcePullAb::current);
  ASSERT_TRUE(legacy->pulledOk());
  f.sent.clear();
  f.hold = true;
  (void)legacy->pushAb(false, false);
  Peer added;
  added.id = "2";
  legacy->peers.push_back(added);
  int answered = 0;
  for (int i = 0; i < 3; ++i) legacy->pushAb(false, false).then([&](bool) { ++answered; });
  ASSERT_EQ(f.held.size(), 1u);
  f.release();
  // The three asked for meanwhile went as one, with the peer added after the first.
  ASSERT_EQ(f.sent.size(), 2u);
  EXPECT_FALSE(f.sent[0].body.contains(R"(\"id\":\"2\")"));
  EXPECT_TRUE(f.sent[1].body.contains(R"(\"id\":\"2\")"));
  EXPECT_EQ(answered, 3);
}

TEST(LegacyPull, NullEmptiesEmptyKeepsAndNoSignOutWhenQuiet) {
  struct Case {
    const char* body;
    int status;
    bool read;
    std::size_t peers;
    int sign_outs;
  } cases[] = {
      {"NULL", 200, false, 0, 0},
      {"", 200, false, 1, 0},
      {R"({"data":"null"})", 200, true, 1, 0},
      {R"({"error":"expired"})", 401, false, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Fixture f;
    f.reply = legacy_book;
    (void)f.model->pullAb(ForcePullAb::listAndCurrent);
    ASSERT_EQ(f.model->current().peers.size(), 1u);
    f.reply = [&](const Sent&) { return status(c.status, c.body); };
    (void)f.model->current().pullAb(false);
    EXPECT_EQ(f.signOuts, c.sign_outs);
    if (c.sign_outs) continue;
    EXPECT_EQ(f.model->current().initialized, c.read);
    EXPECT_EQ(f.model->current().peers.size(), c.peers);
  }
}

TEST(GroupPull, OrderSelectionAndTheUpgradeText) {
  Fixture f;
  f.groups->selectedAccessibleItemName.set("gone");
  f.reply = [](const Sent& s) {
    if (s.path.startsWith("/api/device-group/accessible"))
      return ok(R"({"total":3,"data":[{"name":"b"},{"name":"B"},{"name":"a"}]})");
    if (s.path.startsWith("/api/users"))
      return ok(R"({"total":3,"data":[{"name":"x"},{"name":"y"},{"name":"me"}]})");
    return ok(R"({"total":1,"data":[{"id":"p1","user_name":"x","info":{"device_name":"h","os":"Linux"}}]})");
  };
  (void)f.groups->pull();
  std::vector<QString> names;
  for (const auto& g : f.groups->deviceGroups) names.push_back(g.name);
  EXPECT_EQ(names, (std::vector<QString>{"B", "a", "b"}));
  names.clear();
  for (const auto& u : f.groups->users) names.push_back(u.name);
  EXPECT_EQ(names, (std::vector<QString>{"me", "x", "y"}));
  EXPECT_EQ(f.groups->selectedAccessibleItemName.value(), "");
  ASSERT_EQ(f.groups->peerList.size(), 1u);
  EXPECT_EQ(f.groups->peerList[0].hostname, "h");
  EXPECT_EQ(f.groups->peerList[0].loginName, "x");
  EXPECT_EQ(f.paths()[1], "GET /api/users?current=1&pageSize=100&accessible=&status=1");
  EXPECT_TRUE(f.groupCache.contains(tokenDigest("T")));

  // The cache comes back for the same token only.
  Fixture g;
  g.groupCache = f.groupCache;
  (void)g.groups->loadCache();
  EXPECT_EQ(g.groups->peerList.size(), 1u);
  EXPECT_EQ(g.groups->peerList[0].loginName, "x");
  Fixture other;
  other.token = "U";
  other.groupCache = f.groupCache;
  (void)other.groups->loadCache();
  EXPECT_TRUE(other.groups->peerList.empty());

  Fixture admin;
  admin.reply = [](const Sent& s) {
    return s.path.startsWith("/api/users") ? ok(R"({"error":"Admin required!"})") : ok(R"({"total":0})");
  };
  (void)admin.groups->pull();
  EXPECT_EQ(admin.groups->loadError.value(), "pull_group_failed_tip: upgrade_corvella_server_pro_to_{1.1.10}_tip");
}

TEST(AbCache, SavesPersonalAndCurrentAndLoadsForTheSameTokenOnly) {
  Fixture f;
  f.reply = current_server([](int) { return ok(R"({"total":1,"data":[{"id":"1","hash":"H"}]})"); });
  (void)f.model->pullAb(ForcePullAb::listAndCurrent);
  ASSERT_FALSE(f.abCache.isEmpty());
  EXPECT_TRUE(f.abCache.startsWith(R"({"access_token":")" + tokenDigest("T") + R"(","ab_entries":[{"guid":"G1")"));
  EXPECT_FALSE(f.abCache.contains("\"T\""));
  EXPECT_TRUE(f.abCache.contains(R"("hash":"H")"));

  Fixture g;
  g.abCache = f.abCache;
  (void)g.model->loadCache();
  EXPECT_EQ(g.model->addressBookNames(), QStringList{kPersonalAbName});
  EXPECT_EQ(g.model->book(kPersonalAbName)->peers.size(), 1u);
  EXPECT_FALSE(g.model->book(kPersonalAbName)->initialized);

  Fixture other;
  other.token = "U";
  other.abCache = f.abCache;
  (void)other.model->loadCache();
  EXPECT_TRUE(other.model->addressbooks.empty());
}

TEST(AbSync, TicksZeroSixAndTwelveSyncAndSwitchingOnTakesAllRecentSessions) {
  Fixture f;
  f.options["sync-ab-with-recent-sessions"] = "Y";
  f.reply = current_server([](int) { return ok(R"({"total":1,"data":[{"id":"1"}]})"); });
  (void)f.model->pullAb(ForcePullAb::listAndCurrent);
  int asked = 0;
  f.model->host().recentPeersForAb = [&](const QString& filter) {
    ++asked;
    EXPECT_EQ(filter, asked == 1 ? "[]" : "[\"1\"]");
    return QtFuture::makeReadyFuture(QString(R"([{"id":"1","hostname":"new-host"}])"));
  };
  f.model->host().newStoredPeers = [] { return QtFuture::makeReadyFuture(QString(R"(["1"])")); };
  f.sent.clear();
  for (int tick = 0; tick < 13; ++tick) f.timers.advance(500);
  // Ticks 0, 6 and 12: all recent sessions first, then the newly stored ones.
  EXPECT_EQ(asked, 3);
  ASSERT_FALSE(f.sent.empty());
  EXPECT_EQ(f.sent[0].body, R"({"hostname":"new-host","id":"1"})");
  (void)f.model->setShouldAsync(false);
  EXPECT_EQ(f.options["sync-ab-with-recent-sessions"], "");
  for (int tick = 0; tick < 13; ++tick) f.timers.advance(500);
  EXPECT_EQ(asked, 3);
}

}  // namespace
}  // namespace ui_peers

namespace ui_peers {
namespace {

TEST(AbDecoders, RepliesAndRulesDecodeAsTheServerMeansThem) {
  const QString short_body(30, 'x'), long_body(300, 'y');
  struct MapCase {
    QString body;
    int status;
    QString error;  // empty: decodes
  } map_cases[] = {
      {short_body, 502, "HTTP 502, " + short_body},
      {short_body, 200, short_body},
      {"[1]", 200, "[1]"},
      {R"({"a":1})", 500, ""},
  };
  for (const MapCase& c : map_cases) {
    SCOPED_TRACE(c.body.toStdString());
    try {
      (void)jsonDecodeRespMap(c.body, c.status);
      EXPECT_TRUE(c.error.isEmpty());
    } catch (const DecodeError& e) {
      EXPECT_EQ(e.text, c.error);
    }
  }
  // A long body gives the decoder's text instead of itself.
  try {
    (void)jsonDecodeRespMap(long_body, 502);
    ADD_FAILURE();
  } catch (const DecodeError& e) {
    EXPECT_TRUE(e.text.startsWith("HTTP 502, "));
    EXPECT_FALSE(e.text.contains(long_body));
  }
  struct ActionCase {
    int status;
    QString body, error;
  } action_cases[] = {
      {200, "", ""},
      {400, R"({"error":"bad"})", "bad"},
      {403, "", "HTTP 403"},
      {500, "oops", "HTTP 500, oops"},
      {200, R"({"ok":1})", "null"},
  };
  for (const ActionCase& c : action_cases)
    EXPECT_EQ(jsonDecodeActionResp(HttpResponse{c.status, c.body, c.body.toUtf8(), {}, {}}), c.error) << c.status;
  auto same = [](const QString& k) { return k; };
  EXPECT_EQ(ShareRule::desc(4, same), "4");
  EXPECT_EQ(ShareRule::desc(2, same), "Read/Write");
}

}  // namespace
}  // namespace ui_peers
