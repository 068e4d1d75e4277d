// A peers view's data side over the recording core on a fake clock: the shown list's sort,
// search and cap, the card keys, and the online-query schedule (public server, other
// server, focus, scrolling, a wall clock set back).
#include "ui_peers/peers_view.hpp"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "recording_core.hpp"
#include "window_fixture.hpp"

namespace ui_peers {
namespace {

using ui_abi::Value;
using ui_core::testing::process_until;

Peer peer(const char* id, const char* alias = "", const char* host = "", const char* user = "", bool online = false,
          const char* note = "") {
  Peer p;
  p.id = id;
  p.alias = alias;
  p.hostname = host;
  p.username = user;
  p.online = online;
  p.note = note;
  return p;
}

std::vector<QString> ids(const std::vector<Peer>& ps) {
  std::vector<QString> out;
  for (const Peer& p : ps) out.push_back(p.id);
  return out;
}

TEST(MatchPeers, SortsAndSearchesByTheRulesOfEachSortAndTab) {
  const std::vector<Peer> base{peer("b2", "", "Zeta", "amy"), peer("a1", "", "alpha", "Bob", true),
                               peer("c3", "Alias", "beta", "carl"), peer("A0", "", "Gamma", "dan", true, "the ab note")};
  struct Case {
    const char* search;
    const char* sort;
    PeerTabIndex tab;
    std::vector<QString> want;
  } cases[] = {
      // "Remote ID": alias or ID, code-unit order (upper case first).
      {"", "Remote ID", PeerTabIndex::fav, {"A0", "c3", "a1", "b2"}},
      {"", "Remote Host", PeerTabIndex::fav, {"a1", "c3", "A0", "b2"}},
      {"", "Username", PeerTabIndex::fav, {"b2", "a1", "c3", "A0"}},
      {"", "Status", PeerTabIndex::fav, {"a1", "A0", "b2", "c3"}},
      {"", "Remote Host", PeerTabIndex::recent, {"b2", "a1", "c3", "A0"}},  // never re-sorted
      {"   ", "Remote ID", PeerTabIndex::lan, {"A0", "c3", "a1", "b2"}},
      {" GAMMA ", "Remote ID", PeerTabIndex::lan, {"A0"}},
      {"ALIAS", "Remote ID", PeerTabIndex::lan, {"c3"}},
      {"ab note", "Remote ID", PeerTabIndex::fav, {}},
      {"ab note", "Remote ID", PeerTabIndex::ab, {"A0"}},
      {"ab note", "Remote ID", PeerTabIndex::group, {"A0"}},
  };
  for (const Case& c : cases) {
    std::vector<Peer> list = base;
    EXPECT_EQ(ids(matchPeers(c.search, c.sort, list, {}, c.tab)), c.want) << c.search << "/" << c.sort;
  }

  // Without a filter the list itself is sorted; with one it is left alone.
  std::vector<Peer> list = base;
  matchPeers("", "Remote Host", list, {}, PeerTabIndex::fav);
  EXPECT_EQ(ids(list), (std::vector<QString>{"a1", "c3", "A0", "b2"}));
  list = base;
  auto online = matchPeers("", "Remote Host", list, [](const Peer& p) { return p.online; }, PeerTabIndex::ab);
  EXPECT_EQ(ids(online), (std::vector<QString>{"a1", "A0"}));
  EXPECT_EQ(ids(list), ids(base));

  // An unknown sort name is stored as "Remote ID" and sorts by it.
  QString stored;
  list = base;
  EXPECT_EQ(ids(matchPeers("", "Colour", list, {}, PeerTabIndex::fav, [&](const QString& s) { stored = s; })),
            (std::vector<QString>{"A0", "c3", "a1", "b2"}));
  EXPECT_EQ(stored, "Remote ID");
}

TEST(PeerUiTypeOption, OnlyTheThreeStoredIntegersAreLooks) {
  EXPECT_EQ(peerUiTypeFromOption("1"), PeerUiType::tile);
  EXPECT_EQ(peerUiTypeFromOption("2"), PeerUiType::list);
  for (const char* bad : {"", "list", "1.5", "3", "-1"}) EXPECT_EQ(peerUiTypeFromOption(bad), PeerUiType::grid) << bad;
}

struct ScheduleTest : ::testing::Test {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t;

  ScheduleTest() { t = std::make_unique<ui_core::testing::TestWindow>("main", 0, &clock); }
  std::unique_ptr<PeersViewState> make(bool public_server) {
    core.answers["mainIsUsingPublicServer"] = Value{public_server};
    const std::size_t before = core.calls_of("mainIsUsingPublicServer").size();
    auto s = std::make_unique<PeersViewState>(t->w->ffi().impl(), clock, "recent peer");
    EXPECT_TRUE(process_until([&] { return core.calls_of("mainIsUsingPublicServer").size() > before; }));
    QCoreApplication::processEvents();
    return s;
  }
  std::size_t queries() const { return core.calls_of("queryOnlines").size(); }
  // Queries made while the clock runs `ms` in steps of the loop's period.
  std::size_t run(std::int64_t ms) {
    const std::size_t before = queries();
    for (std::int64_t done = 0; done < ms; done += PeersViewState::kCheckMs) clock.advance(PeersViewState::kCheckMs);
    return queries() - before;
  }
};

TEST_F(ScheduleTest, ThePublicServerGetsThreeQueriesThenNoneUntilTheFocusReturns) {
  auto s = make(true);
  EXPECT_EQ(s->queryInterval(), PeersViewState::kPublicIntervalMs);
  s->resultShown({peer("1"), peer("2")}, UpdateEvent::load);
  EXPECT_EQ(queries(), 1u);  // the load's own query
  EXPECT_EQ(run(10 * 60'000), 3u);
  s->setActive(false);
  s->setActive(true);
  EXPECT_EQ(run(61'000), 3u);
  EXPECT_EQ(run(60'000), 0u);
}

TEST_F(ScheduleTest, AnotherServerIsAskedEverySixSecondsWhileFocusedEvenWithTheWallClockSetBack) {
  auto s = make(false);
  EXPECT_EQ(s->queryInterval(), PeersViewState::kOtherIntervalMs);
  s->resultShown({peer("1")}, UpdateEvent::load);
  EXPECT_EQ(run(60'000), 10u);
  clock.jump_wall(-3'600'000);
  EXPECT_EQ(run(60'000), 10u);
  s->setActive(false);
  EXPECT_EQ(run(60'000), 0u);
}

TEST_F(ScheduleTest, ScrolledInCardsAreQueriedAfterASecondOfStillnessEvenWithoutFocus) {
  auto s = make(true);
  s->resultShown({peer("1")}, UpdateEvent::load);
  s->setActive(false);
  s->resultShown({peer("1")}, UpdateEvent::online);  // an online rebuild: no query
  EXPECT_EQ(queries(), 1u);
  s->onVisibilityChanged(s->cardId(peer("2")), 0.5);
  EXPECT_EQ(run(900), 0u);
  s->onVisibilityChanged(s->cardId(peer("1")), 0.0);
  EXPECT_EQ(run(900), 0u);  // still changing
  EXPECT_EQ(run(600), 1u);
  EXPECT_EQ(s->visiblePeerIds(), QSet<QString>{"2"});
  EXPECT_EQ(run(60'000), 0u);
}

TEST_F(ScheduleTest, ACardKeyLosesTheListNameOnceAsAPrefix) {
  auto s = make(true);
  const Peer odd = peer("xrecent peery");
  EXPECT_EQ(s->cardId(odd), "recent peerxrecent peery");
  EXPECT_EQ(s->peerId(s->cardId(odd)), "xrecent peery");
  EXPECT_EQ(s->peerId(s->cardId(peer("recent peer"))), "recent peer");
}

TEST_F(ScheduleTest, AViewShowsAtMostAThousandCardsAndCachesThemForTheTabs) {
  core.answers["mainIsUsingPublicServer"] = Value{true};
  Peers fav(t->w->ffi(), "fav peer", "load_fav_peers");
  PeerViewSettings settings(t->w->ffi().impl());
  PeerTabModel tabs(t->w->ffi().impl(), clock, {});
  PeersView view(fav, settings, tabs, clock, PeerTabIndex::fav);
  EXPECT_TRUE(view.empty());
  EXPECT_EQ(core.calls_of("mainLoadFavPeers").size(), 1u);
  QJsonArray list;
  for (int i = 0; i < 1500; ++i) list.append(QJsonObject{{"id", QString::number(100000 + i)}});
  QFuture<bool> done = t->w->ffi().tryHandle(
      {{"name", "load_fav_peers"}, {"peers", QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact))}});
  ASSERT_TRUE(process_until([&] { return done.isFinished(); }));
  EXPECT_EQ(view.shownModel().rowCount(), 1000);
  clock.advance(0);
  EXPECT_EQ(tabs.currentTabCachedPeers().size(), 1000u);
  EXPECT_EQ(view.state().visiblePeerIds().size(), 1000u);
  ASSERT_EQ(core.calls_of("queryOnlines").size(), 1u);

  // A search that finds nothing: no cards, no empty state, and the tabs' cache empties.
  settings.setPeerSearchText("no such peer");
  EXPECT_EQ(view.shownModel().rowCount(), 0);
  EXPECT_FALSE(view.empty());
  clock.advance(0);
  EXPECT_TRUE(tabs.currentTabCachedPeers().empty());
}

}  // namespace
}  // namespace ui_peers
