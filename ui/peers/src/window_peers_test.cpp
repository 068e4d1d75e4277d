// The main window's peer models over the stand-in core in a HOME of the test's own, with
// three stored peers and scenario peers on and off line, some on the local network: the
// recent view's marks after one online query of the IDs on screen, the remote-ID field's
// proposals from the recent and discovered lists with at most 20 IDs queried, and no
// models in a session window. Through the stand-in's control socket commands: a peer list
// that is not JSON, 2,000 discovered peers, and an alias with markup on a card.
#include "ui_peers/window_peers.hpp"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQuickItem>

#include "api_server/api_server.hpp"
#include "log_lines.hpp"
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
  // A global event of the main window, as the stand-in's control socket sends it.
  void push(const QJsonObject& event) {
    const QJsonObject command{{"cmd", "global"}, {"app_type", "main"}, {"event", event}};
    const auto reply = core_standin::run_control_command(
        *s.core, QJsonDocument(command).toJson(QJsonDocument::Compact).toStdString());
    ASSERT_TRUE(reply.value("ok", false)) << reply.dump();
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

TEST_F(WindowPeersTest, APeerListThatIsNotJsonEmptiesTheViewWithOneLogLine) {
  WindowPeers* peers = WindowPeers::of(*s.t->w);
  ASSERT_NE(peers, nullptr);
  auto view = peers->makeView(PeerTabIndex::recent);
  ASSERT_TRUE(process_until([&] { return view->shownModel().rowCount() == 3; }));
  ui_peers::testing::LogLines log("ui_peers");
  push({{"name", "load_recent_peers"}, {"peers", "[{\"id\": \"1\", \"hash\": \"s3cret\""}});
  ASSERT_TRUE(process_until([&] { return peers->recentPeersModel().peers().empty(); }));
  EXPECT_EQ(view->shownModel().rowCount(), 0);
  EXPECT_TRUE(view->empty());
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].find("s3cret"), std::string::npos) << lines[0];
  EXPECT_TRUE(peers->peerTabModel().currentTabCachedPeers().empty());
}

TEST_F(WindowPeersTest, TwoThousandDiscoveredPeersShowAThousandCardsAndTheIdFieldQueriesTwenty) {
  WindowPeers* peers = WindowPeers::of(*s.t->w);
  ASSERT_NE(peers, nullptr);
  auto view = peers->makeView(PeerTabIndex::lan);
  // The view's own request and the discovery it starts have answered.
  ASSERT_TRUE(process_until([&] { return peers->lanPeersModel().peers().size() == 24; }));
  auto loader = peers->makeLoader();
  loader->init([] {});
  loader->getAllPeers();
  QJsonArray list;
  for (int i = 0; i < 2000; ++i)
    list.append(QJsonObject{{"id", QString::number(500000000 + i)}, {"hostname", QString("host-%1").arg(1999 - i)}});
  const std::size_t asked_before = queries().size();
  QElapsedTimer took;
  took.start();
  push({{"name", "load_lan_peers"}, {"peers", QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact))}});
  ASSERT_TRUE(process_until([&] { return peers->lanPeersModel().peers().size() == 2000; }));
  ASSERT_TRUE(process_until([&] { return view->shownModel().rowCount() == 1000; }));
  EXPECT_LT(took.elapsed(), 1000);
  // The tab's cached peers follow in a queued step.
  EXPECT_TRUE(process_until([&] { return peers->peerTabModel().currentTabCachedPeers().size() == 1000u; }));
  ASSERT_TRUE(process_until([&] { return loader->peers().size() == 2003; }));
  // The view asks once for the cards it holds, never for the ones past the cap.
  ASSERT_TRUE(process_until([&] { return queries().size() > asked_before; }));
  EXPECT_EQ(queries()[asked_before], "ids=<1000 texts>");
  loader->queryOnlines(loader->peers());
  ASSERT_TRUE(process_until([&] { return queries().back() == "ids=<20 texts>"; }));
  loader->clear();
}

TEST_F(WindowPeersTest, AnAliasWithAnImageIsShownAsWrittenAndFetchesNothing) {
  quillon_testing::ApiServer api([](const quillon_testing::ApiRequest&) { return quillon_testing::ApiReply{200, "x", {}}; });
  ASSERT_TRUE(s.t->show());
  WindowPeers* peers = WindowPeers::of(*s.t->w);
  ASSERT_NE(peers, nullptr);
  const QString markup = QString("<img src=\"%1/x\">").arg(QString::fromStdString(api.url()));
  QJsonObject record{{"id", "123456789"}, {"alias", markup}, {"username", markup}, {"hostname", markup}};
  push({{"name", "load_fav_peers"},
        {"peers", QString::fromUtf8(QJsonDocument(QJsonArray{record}).toJson(QJsonDocument::Compact))}});
  ASSERT_TRUE(process_until([&] { return peers->favoritePeersModel().peers().size() == 1; }));
  QQuickItem* page = s.t->view->property("page").value<QQuickItem*>();
  std::vector<std::unique_ptr<PeerCardModel>> cards;
  std::vector<std::unique_ptr<QQuickItem>> views;
  QQmlComponent c(&s.t->w->engine());
  c.setData("import Quillon.Peers\nPeerCardView {}\n", QUrl("qrc:/test/card.qml"));
  for (int look = 0; look < 3; ++look) {
    cards.push_back(peers->makeCard(peers->favoritePeersModel().peers().front(), PeerTabIndex::fav));
    auto* item = qobject_cast<QQuickItem*>(
        c.createWithInitialProperties({{"card", QVariant::fromValue(cards.back().get())}, {"look", look}}));
    ASSERT_NE(item, nullptr) << c.errorString().toStdString();
    views.emplace_back(item);
    item->setParentItem(page);
    item->setPosition({10.0 + 240 * look, 10});
    item->setWidth(220);
  }
  int shown = 0;
  ASSERT_TRUE(process_until([&] {
    shown = 0;
    for (QQuickItem* i : ui_core::testing::all_items(page))
      shown += i->isVisible() && i->objectName() == "name" && i->property("text") == markup;
    return shown == 3;
  }));
  // Long enough for a fetch of the image to reach the server.
  QElapsedTimer waited;
  waited.start();
  process_until([&] { return waited.elapsed() > 200; });
  EXPECT_EQ(api.connections(), 0u);
  EXPECT_TRUE(api.requests().empty());
  views.clear();
}

TEST(WindowPeersElsewhere, ASessionWindowMakesNoPeerModels) {
  ui_models::testing::StandinWindow main{true};
  ui_core::testing::TestWindow session("remote", 3);
  EXPECT_EQ(WindowPeers::of(*session.w), nullptr);
}

}  // namespace
}  // namespace ui_peers
