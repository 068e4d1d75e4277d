// The main window's peer models over the stand-in core in a HOME of the test's own, with
// three stored peers and scenario peers on and off line, some on the local network: the
// recent view's marks after one online query of the IDs on screen, the remote-ID field's
// proposals from the recent and discovered lists with at most 20 IDs queried, and no
// models in a session window.
#include "ui_peers/window_peers.hpp"

#include <gtest/gtest.h>

#include "standin_window.hpp"

namespace ui_peers {
namespace {

using ui_core::testing::process_until;

core_standin::Scenario scenario() {
  core_standin::Scenario s;
  s.peers.push_back({{"id", "111111111"}, {"online", true}});
  s.peers.push_back({{"id", "222222222"}, {"online", false}});
  for (int i = 0; i < 24; ++i) s.peers.push_back({{"id", std::to_string(300000000 + i)}, {"lan", true}});
  return s;
}

struct WindowPeersTest : ::testing::Test {
  ui_models::testing::StandinWindow s{true, scenario()};

  WindowPeersTest() {
    bridge::CorvellaImpl& impl = *s.t->w->ffi().impl();
    for (const char* id : {"111111111", "222222222", "999999999"}) {
      QFuture<void> stored = impl.mainSetPeerAlias(id, QString("desk ") + id);
      EXPECT_TRUE(process_until([&] { return stored.isFinished(); }));
    }
  }
  // The arguments of the core's online queries so far, one text per call.
  std::vector<std::string> queries() const {
    std::vector<std::string> out;
    for (const auto& e : s.core->calls().entries())
      if (e.op.find("query_onlines") != std::string::npos) out.push_back(e.args);
    return out;
  }
};

TEST_F(WindowPeersTest, TheRecentViewMarksItsPeersAfterOneQueryOfTheIdsOnScreen) {
  WindowPeers* peers = WindowPeers::of(*s.t->w);
  ASSERT_NE(peers, nullptr);
  EXPECT_EQ(peers, WindowPeers::of(*s.t->w));  // one per window
  auto view = peers->makeView(PeerTabIndex::recent);
  const PeersListModel& rows = view->shownModel();
  auto online_of = [&](const QString& id) {
    for (const Peer& p : rows.peers())
      if (p.id == id) return p.online;
    return false;
  };
  ASSERT_TRUE(process_until([&] { return rows.rowCount() == 3 && online_of("111111111"); }));
  EXPECT_FALSE(online_of("222222222"));
  EXPECT_FALSE(online_of("999999999"));
  EXPECT_EQ(rows.data(rows.index(0), PeersListModel::DisplayIdRole).toString().left(5), "desk ");
  const auto asked = queries();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "ids=<3 texts>");
  EXPECT_EQ(peers->peerTabModel().currentTabCachedPeers().size(), 3u);
}

TEST_F(WindowPeersTest, TheIdFieldProposesRecentAndDiscoveredPeersAndQueriesAtMostTwenty) {
  WindowPeers* peers = WindowPeers::of(*s.t->w);
  ASSERT_NE(peers, nullptr);
  QFuture<void> found = s.t->w->ffi().impl()->mainDiscover();
  ASSERT_TRUE(process_until([&] { return found.isFinished() && peers->lanPeersModel().peers().size() == 24; }));
  auto loader = peers->makeLoader();
  int redraws = 0;
  loader->init([&] { ++redraws; });
  loader->getAllPeers();
  ASSERT_TRUE(process_until([&] { return loader->peers().size() == 27; }));
  EXPECT_EQ(loader->peers().front().id, "300000000");  // discovered before recent
  QSet<QString> recent;
  for (std::size_t i = 24; i < 27; ++i) recent.insert(loader->peers()[i].id);
  EXPECT_EQ(recent, (QSet<QString>{"111111111", "222222222", "999999999"}));
  loader->queryOnlines(loader->peers());
  ASSERT_TRUE(process_until([&] { return !queries().empty(); }));
  EXPECT_EQ(queries().back(), "ids=<20 texts>");
  loader->clear();
}

TEST(WindowPeersElsewhere, ASessionWindowMakesNoPeerModels) {
  ui_models::testing::StandinWindow main{true};
  ui_core::testing::TestWindow session("remote", 3);
  EXPECT_EQ(WindowPeers::of(*session.w), nullptr);
}

}  // namespace
}  // namespace ui_peers
