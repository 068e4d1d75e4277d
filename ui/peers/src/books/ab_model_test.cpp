// The address books and groups over a scripted API server and core: paging and its cap,
// the legacy server, sign-out on 401, the writes' requests and what follows them, the
// legacy push guard, replies held past a reset, group order, the cache and the sync cadence.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QPromise>

#include <map>
#include <memory>

#include "ab_fixture.hpp"
#include "jvq_common/base/log.hpp"
#include "ui_peers/address_books.hpp"
#include "ui_peers/group_model.hpp"

namespace ui_peers {
namespace {

using ui_models::HttpMethod;
using ui_models::HttpResponse;

using abtest::current_server;
using abtest::Fixture;
using abtest::ok;
using abtest::page;
using abtest::Sent;
using abtest::status;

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
  // One new peer a page under a huge total: the pages stop at the cap.
  Fixture capped;
  capped.reply = current_server([](int n) { return ok(page(n - 1, 1, 2147483647)); });
  (void)capped.model->pullAb(ForcePullAb::listAndCurrent);
  EXPECT_EQ(peer_pages(capped), 1000);
  EXPECT_EQ(capped.model->current().peers.size(), 1000u);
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

// A short reply body is quoted to the user, who sees what the server said, but never
// written to the log: a proxy's error page can carry a session or a token.
TEST(AbPull, AShortReplyIsShownButOnlyItsStatusIsLogged) {
  auto sink = std::make_shared<jvq_common::log::MemorySink>();
  const auto before = jvq_common::log::current_sink();
  jvq_common::log::install_sink(sink, true);
  Fixture f;
  const auto books = current_server([](int) { return ok(page(0, 1, 1)); });
  f.reply = [books](const Sent& s) {
    if (s.path.startsWith("/api/ab/shared/profiles") || s.path.startsWith("/api/device-group/accessible"))
      return status(502, "session=s3cr3t");
    return books(s);
  };
  (void)f.model->pullAb(ForcePullAb::listAndCurrent);
  (void)f.groups->pull();
  jvq_common::log::install_sink(before, true);
  EXPECT_TRUE(f.model->listPullError.value().contains("HTTP 502, session=s3cr3t")) << f.model->listPullError.value().toStdString();
  EXPECT_TRUE(sink->contains("HTTP 502")) << "the status is logged";
  EXPECT_FALSE(sink->contains("s3cr3t"));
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
  // The tail runs whether the server took the change or refused it: the view shows the
  // server's state again either way.
  for (const bool refused : {false, true})
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (refused ? " refused" : ""));
    Fixture f;
    const auto books = current_server([](int) { return ok(page(1, 2, 2)); });
    // The server's tags follow a rename it took.
    auto renamed = std::make_shared<bool>(false);
    f.reply = [books, refused, renamed](const Sent& s) {
      if (!refused && s.path.startsWith("/api/ab/tag/rename/")) *renamed = true;
      if (*renamed && s.path == "/api/ab/tags/G1") return ok(R"([{"name":"job","color":4278190335}])");
      if (refused && s.method != "POST") return status(500, R"({"error":"no"})");
      if (refused && s.path.startsWith("/api/ab/peer/add/")) return status(500, R"({"error":"no"})");
      if (refused && s.path.startsWith("/api/ab/tag/add/")) return status(500, R"({"error":"no"})");
      return books(s);
    };
    (void)f.model->pullAb(ForcePullAb::listAndCurrent);
    f.model->current().selectedTags = QStringList{"work", "home"};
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
    // Only a rename the server took renames the selection.
    const bool took = std::string(c.name) == "rename" && !refused;
    EXPECT_EQ(f.model->current().selectedTags, took ? QStringList({"job", "home"}) : QStringList({"work", "home"}));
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

// A name or ID that a later page repeats replaces its entry where it stands.
TEST(GroupPull, ARepeatedNameOrIdReplacesItsEntryInPlace) {
  Fixture f;
  f.reply = [](const Sent& s) {
    const bool second = s.path.contains("current=2");
    if (s.path.startsWith("/api/device-group/accessible"))
      return ok(second ? R"({"total":101,"data":[{"name":"g1"}]})" : R"({"total":101,"data":[{"name":"g1"},{"name":"g2"}]})");
    if (s.path.startsWith("/api/users")) return ok(R"({"total":2,"data":[{"name":"x"},{"name":"x","note":"again"}]})");
    if (second) return ok(R"({"total":101,"data":[{"id":"p1","info":{"device_name":"new"}}]})");
    return ok(R"({"total":101,"data":[{"id":"p1","info":{"device_name":"old"}},{"id":"p2"}]})");
  };
  (void)f.groups->pull();
  ASSERT_EQ(f.groups->deviceGroups.size(), 2u);
  ASSERT_EQ(f.groups->users.size(), 1u);
  ASSERT_EQ(f.groups->peerList.size(), 2u);
  EXPECT_EQ(f.groups->peerList[0].id, "p1");
  EXPECT_EQ(f.groups->peerList[0].hostname, "new");
  EXPECT_EQ(f.groups->peerList[1].id, "p2");
}

TEST(GroupPull, AKeptChoiceOnlineMarksADisabledServerAndQuietPulls) {
  Fixture f;
  QString users = R"({"total":2,"data":[{"name":"me"},{"name":"ann"}]})";
  f.reply = [&users](const Sent& s) {
    if (s.path.startsWith("/api/device-group/accessible")) return ok(R"({"total":1,"data":[{"name":"lab"}]})");
    if (s.path.startsWith("/api/users")) return ok(users);
    return ok(R"({"total":2,"data":[{"id":"p1"},{"id":"p2"}]})");
  };
  (void)f.groups->pull();
  ASSERT_EQ(f.groups->peerList.size(), 2u);
  f.groups->peerList[1].online = true;
  f.groups->selectedAccessibleItemName.set("ann");
  (void)f.groups->pull();
  EXPECT_EQ(f.groups->selectedAccessibleItemName.value(), "ann") << "still a user";
  EXPECT_FALSE(f.groups->peerList[0].online);
  EXPECT_TRUE(f.groups->peerList[1].online) << "still listed, still online";

  // A quiet pull shows no progress and keeps the error text until it ends.
  f.groups->loadError.set("old");
  f.hold = true;
  (void)f.groups->pull(true, true);
  EXPECT_FALSE(f.groups->loading.value());
  EXPECT_EQ(f.groups->loadError.value(), "old");
  f.release();
  EXPECT_EQ(f.groups->loadError.value(), "");

  // A server that says the groups are disabled: every list goes.
  users = R"({"error":"Group feature is Disabled"})";
  (void)f.groups->pull();
  EXPECT_EQ(f.groups->loadError.value(), "pull_group_failed_tip: Group feature is Disabled");
  EXPECT_TRUE(f.groups->deviceGroups.empty());
  EXPECT_TRUE(f.groups->users.empty());
  EXPECT_TRUE(f.groups->peerList.empty());
  EXPECT_EQ(f.signOuts, 0);
}

TEST(GroupPull, APeersPlatformComesFromTheKindBeforeTheSlash) {
  const struct {
    const char* os;
    const char* platform;
  } cases[] = {
      {"windows / Windows 10 Pro", "Windows"}, {"Windows", "Windows"},      {"linux / Ubuntu 22.04", "Linux"},
      {"macos / 14.2", "Mac OS"},              {"Android / 13", "Android"}, {"Ubuntu (Linux 6.1)", "Linux"},
      {"Windows 10", ""},                      {"mac / 14", ""},            {"", ""},
  };
  for (const auto& c : cases) {
    Fixture f;
    const QString os = QString::fromUtf8(c.os);
    f.reply = [os](const Sent& s) {
      if (s.path.startsWith("/api/peers"))
        return ok(QString::fromUtf8(QJsonDocument(QJsonObject{{"total", 1},
                                                              {"data", QJsonArray{QJsonObject{
                                                                           {"id", "p"}, {"info", QJsonObject{{"os", os}}}}}}})
                                        .toJson(QJsonDocument::Compact)));
      return ok(R"({"total":0})");
    };
    (void)f.groups->pull();
    ASSERT_EQ(f.groups->peerList.size(), 1u) << c.os;
    EXPECT_EQ(f.groups->peerList[0].platform, c.platform) << c.os;
  }
}

TEST(GroupCache, APullThatOvertakesTheReadWins) {
  Fixture f;
  f.reply = [](const Sent& s) {
    if (s.path.startsWith("/api/users")) return ok(R"({"total":1,"data":[{"name":"me"}]})");
    if (s.path.startsWith("/api/peers")) return ok(R"({"total":1,"data":[{"id":"fresh"}]})");
    return ok(R"({"total":0})");
  };
  (void)f.groups->pull();
  const QString cache = f.groupCache;
  ASSERT_TRUE(cache.contains("fresh"));
  // The core answers the read only after a pull has started.
  auto read = std::make_shared<QPromise<QString>>();
  read->start();
  f.host.loadGroup = [read] { return read->future(); };
  GroupModel g(f.host);
  QFuture<void> loaded = g.loadCache();
  f.hold = true;
  (void)g.pull();
  ASSERT_TRUE(g.loading.value());
  read->addResult(cache);
  read->finish();
  EXPECT_TRUE(g.peerList.empty()) << "the running pull's lists win";
  f.release();
  ASSERT_EQ(g.peerList.size(), 1u);
  EXPECT_EQ(g.peerList[0].id, "fresh");
  // Read once only, and not once a pull has ended.
  EXPECT_TRUE(g.loadCache().isFinished());
  EXPECT_TRUE(g.deviceGroups.empty());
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
  EXPECT_EQ(g.abCache, f.abCache) << "kept until a save replaces it";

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
      {200, R"({"ok":1})", ""},
      {200, R"({"error":null})", ""},
      {404, R"({"ok":1})", "null"},
  };
  for (const ActionCase& c : action_cases)
    EXPECT_EQ(jsonDecodeActionResp(HttpResponse{c.status, c.body, c.body.toUtf8(), {}, {}}), c.error) << c.status;
  auto same = [](const QString& k) { return k; };
  EXPECT_EQ(ShareRule::desc(4, same), "4");
  EXPECT_EQ(ShareRule::desc(2, same), "Read/Write");
}

}  // namespace
}  // namespace ui_peers
