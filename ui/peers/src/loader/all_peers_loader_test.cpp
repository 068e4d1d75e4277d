// The remote-ID field's proposals: the merge's precedence and online rule, the queried IDs,
// the debounce and the 5 s repeat on the monotonic clock, failed queries, online answers,
// and that nothing runs after clear.
#include "ui_peers/all_peers_loader.hpp"

#include <gtest/gtest.h>

#include "log_lines.hpp"
#include "recording_core.hpp"
#include "window_fixture.hpp"

namespace ui_peers {
namespace {

using ui_core::testing::process_until;

Peer proposal(const char* id, const char* alias = "", bool online = false) {
  Peer p;
  p.id = id;
  p.alias = alias;
  p.online = online;
  return p;
}

TEST(MergeAutocompletePeers, TheFirstSourceGivesTheRecordAndAnySourceMakesItOnline) {
  Peer in_book = proposal("1", "Book alias");
  in_book.tags = QStringList{"t"};
  const std::vector<Peer> ab{in_book, proposal("", "no id")};
  const std::vector<Peer> group{proposal("2", "group"), proposal("1", "group copy")};
  const std::vector<Peer> lan{proposal("3", "lan")};
  const std::vector<Peer> recent{proposal("1", "recent", true), proposal("4", "recent")};
  const auto merged = mergeAutocompletePeers(ab, group, lan, recent, {"4", "5", "", "1"});
  ASSERT_EQ(merged.size(), 5u);
  std::vector<QString> got;
  for (const Peer& p : merged) got.push_back(p.id + ":" + p.alias);
  EXPECT_EQ(got, (std::vector<QString>{"1:Book alias", "2:group", "3:lan", "4:recent", "5:"}));
  EXPECT_TRUE(merged[0].online);
  EXPECT_EQ(merged[0].tags, QStringList{"t"});
  EXPECT_FALSE(ab[0].online);  // the sources are not changed
  EXPECT_TRUE(merged[4].platform.isEmpty() && merged[4].tags.isEmpty());
}

TEST(AutocompleteOnlineQueryIds, AtMostTwentyDistinctIdsInOrder) {
  std::vector<Peer> shown;
  for (int i = 0; i < 30; ++i) shown.push_back(proposal(qPrintable(QString::number(i % 25))));
  shown.insert(shown.begin(), proposal(""));
  const QStringList ids = autocompleteOnlineQueryIds(shown);
  ASSERT_EQ(ids.size(), 20);
  EXPECT_EQ(ids.front(), "0");
  EXPECT_EQ(ids.back(), "19");
}

TEST(UpdateAutocompletePeerOnlineStates, AnIdInBothSetsIsOnline) {
  std::vector<Peer> ps{proposal("1"), proposal("2", "", true), proposal("3", "", true)};
  EXPECT_TRUE(updateAutocompletePeerOnlineStates(ps, {"1", "2"}, {"1"}));
  EXPECT_TRUE(ps[0].online);
  EXPECT_FALSE(ps[1].online);
  EXPECT_TRUE(ps[2].online);
  EXPECT_FALSE(updateAutocompletePeerOnlineStates(ps, {"2"}, {"1"}));
}

struct LoaderTest : ::testing::Test {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  std::unique_ptr<Peers> recent, lan;
  NoBooks books;
  NoGroups groups;
  std::vector<QStringList> asked;
  std::shared_ptr<QPromise<void>> pending;  // the next query's answer, when a test holds it
  std::unique_ptr<AllPeersLoader> loader;
  int redraws = 0;

  LoaderTest() {
    t = std::make_unique<ui_core::testing::TestWindow>("main", 0, &clock);
    recent = std::make_unique<Peers>(t->w->ffi(), "recent peer", "load_recent_peers");
    lan = std::make_unique<Peers>(t->w->ffi(), "discovered peer", "load_lan_peers");
    loader = std::make_unique<AllPeersLoader>(
        AllPeersLoader::Sources{t->w->ffi(), clock, *recent, *lan, books, groups}, [this](const QStringList& ids) {
          asked.push_back(ids);
          if (pending) return pending->future();
          return QtFuture::makeReadyFuture();
        });
    loader->init([this] { ++redraws; });
  }
  ~LoaderTest() override {
    loader.reset();
    recent.reset();
    lan.reset();
    t.reset();
  }
  void send(const QJsonObject& event) {
    QFuture<bool> done = t->w->ffi().tryHandle(event);
    ASSERT_TRUE(process_until([&] { return done.isFinished(); }));
  }
  void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
};

TEST_F(LoaderTest, TheFirstLoadAsksForEmptyListsAndMergesWhatArrives) {
  loader->getAllPeers();
  EXPECT_TRUE(loader->isLoaded());
  EXPECT_EQ(core.calls_of("mainLoadRecentPeers").size(), 1u);
  EXPECT_EQ(core.calls_of("mainLoadLanPeers").size(), 1u);
  send({{"name", "load_recent_peers"}, {"peers", R"([{"id":"1"}])"}, {"ids", "1,7"}});
  send({{"name", "load_lan_peers"}, {"peers", R"([{"id":"2"},{"id":"1","alias":"lan"}])"}});
  ASSERT_EQ(loader->peers().size(), 3u);
  EXPECT_EQ(loader->peers()[0].id, "2");
  EXPECT_EQ(loader->peers()[1].alias, "lan");  // discovered before recent
  EXPECT_EQ(loader->peers()[2].id, "7");       // a recent ID alone
  loader->getAllPeers();                       // loaded: asks nothing again
  EXPECT_EQ(core.calls_of("mainLoadRecentPeers").size(), 1u);
  const int before = redraws;
  send({{"name", "callback_query_onlines"}, {"onlines", "7"}, {"offlines", "7,2"}});
  EXPECT_TRUE(loader->peers()[2].online);
  EXPECT_EQ(redraws, before + 1);
  // A later merge keeps the last answer.
  send({{"name", "load_recent_peers"}, {"peers", R"([{"id":"7"}])"}});
  EXPECT_TRUE(loader->peers().back().online);
}

TEST_F(LoaderTest, QueriesWaitForStillnessAndRepeatTheSameIdsOnlyAfterFiveSeconds) {
  const std::vector<Peer> a{proposal("1"), proposal("2")}, b{proposal("3")};
  loader->queryOnlines(a);
  clock.advance(200);
  loader->queryOnlines(b);  // typing restarts the wait
  clock.advance(299);
  EXPECT_TRUE(asked.empty());
  clock.advance(1);
  settle();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], QStringList{"3"});
  loader->queryOnlines(b);
  clock.advance(4'000);
  EXPECT_EQ(asked.size(), 1u);
  clock.jump_wall(-3'600'000);  // a wall clock set back holds nothing
  clock.advance(1'000);
  loader->queryOnlines(b);
  clock.advance(300);
  EXPECT_EQ(asked.size(), 2u);
  loader->queryOnlines({proposal("")});  // no IDs: nothing
  clock.advance(1'000);
  EXPECT_EQ(asked.size(), 2u);
}

TEST_F(LoaderTest, AFailedQueryIsLoggedAndRetriedAtTheNextCall) {
  pending = std::make_shared<QPromise<void>>();
  pending->start();
  loader->queryOnlines({proposal("1")});
  clock.advance(300);
  ASSERT_EQ(asked.size(), 1u);
  {
    ui_peers::testing::LogLines log("ui_peers");
    pending->setException(std::make_exception_ptr(std::runtime_error("no core")));
    pending->finish();
    settle();
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], "query autocomplete online state failed: no core");
  }
  pending.reset();
  loader->queryOnlines({proposal("1")});
  clock.advance(300);
  EXPECT_EQ(asked.size(), 2u);
}

TEST_F(LoaderTest, AfterClearNeitherAPendingQueryNorAnAnswerDoesAnything) {
  send({{"name", "load_recent_peers"}, {"peers", R"([{"id":"1"}])"}});
  ASSERT_EQ(loader->peers().size(), 1u);
  loader->queryOnlines({proposal("1")});
  loader->clear();
  clock.advance(1'000);
  EXPECT_TRUE(asked.empty());
  send({{"name", "callback_query_onlines"}, {"onlines", "1"}, {"offlines", ""}});
  EXPECT_FALSE(loader->peers()[0].online);
  send({{"name", "load_recent_peers"}, {"peers", R"([{"id":"1"},{"id":"2"}])"}});
  EXPECT_EQ(loader->peers().size(), 1u);
  // A query still in flight when its owner goes completes into nothing.
  pending = std::make_shared<QPromise<void>>();
  pending->start();
  loader->init({});
  loader->queryOnlines({proposal("2")});
  clock.advance(300);
  ASSERT_EQ(asked.size(), 1u);
  loader.reset();
  pending->finish();
  settle();
}

}  // namespace
}  // namespace ui_peers
