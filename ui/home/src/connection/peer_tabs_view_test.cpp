// The classic home's peer tabs offscreen over the stand-in core (a HOME of its own, three
// stored peers, scenario peers on and off line, two of them on the local network): the
// recent cards with their online dots, the discovered tab sorted and searched, the view
// and sort menus, multi-selection with its checkboxes, the empty states; then the pages
// for a person in grid, tile and list, light and dark (build/ui-screenshots/peers/).
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQuickItem>

#include "standin_home.hpp"
#include "ui_core_testing.hpp"
#include "ui_peers/peer_tab_page.hpp"
#include "ui_peers/window_peers.hpp"
#include "view_testing.hpp"

#include <algorithm>

namespace ui_home {
namespace {

using ui_core::testing::process_until;
using ui_peers::PeerTabIndex;

constexpr const char* kPeerTabsScenario = R"({"peers": [
  {"id": "111111111", "online": true, "platform": "Windows"},
  {"id": "222222222", "online": false},
  {"id": "333333333", "online": true, "lan": true, "hostname": "zeta", "platform": "Mac OS"},
  {"id": "444444444", "online": true, "lan": true, "hostname": "Alpha"}]})";

struct PeerTabsView {
  quillon_testing::TempDir sockets, home_dir;
  quillon_testing::ScopedEnv home_env{"HOME", home_dir.path().string()};
  std::unique_ptr<core_standin::StandinCore> core;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  std::unique_ptr<ui_peers::PeerTabPage> page;
  std::unique_ptr<QQuickItem> view;

  ::testing::AssertionResult open(bool product, bool dark, bool stored = true, const char* scenario = kPeerTabsScenario) {
    ui_core::testing::gui_app();
    if (!jvq_common::config::set_ipc_socket_root(sockets.path().string()))
      return ::testing::AssertionFailure() << "no socket root";
    quillon_testing::reset_process_state_for_tests();
    auto s = core_standin::parse_scenario(scenario);
    if (!s) return ::testing::AssertionFailure() << s.error().message;
    core = std::make_unique<core_standin::StandinCore>(*s);
    core->install();
    {
      ui_core::testing::TestWindow setter;
      auto* impl = setter.w->ffi().impl();
      std::vector<QFuture<void>> done{impl->mainSetLocalOption("vqk-classic-ui", product ? "N" : "Y"),
                                      impl->mainSetLocalOption("theme", dark ? "dark" : "light")};
      if (stored)
        for (const char* id : {"111111111", "222222222", "999999999"})
          done.push_back(impl->mainSetPeerAlias(id, id[0] == '1' ? QStringLiteral("<b>desk</b>") : QString("box %1").arg(id[0])));
      if (!process_until([&] { return std::ranges::all_of(done, [](auto& f) { return f.isFinished(); }); }))
        return ::testing::AssertionFailure() << "not stored";
    }
    t = std::make_unique<ui_core::testing::TestWindow>();
    if (!t->show()) return ::testing::AssertionFailure() << "no window";
    t->view->resize(760, 420);
    ui_peers::WindowPeers* peers = ui_peers::WindowPeers::of(*t->w);
    if (!peers) return ::testing::AssertionFailure() << "no peer models";
    page = std::make_unique<ui_peers::PeerTabPage>(*peers, *t->w);
    QQmlComponent c(&t->w->engine());
    c.setData("import QtQuick\nimport Quillon.Peers\nPeerTabPageView { anchors.fill: parent }\n",
              QUrl("qrc:/test/tabs.qml"));
    view.reset(qobject_cast<QQuickItem*>(
        c.createWithInitialProperties({{"page", QVariant::fromValue<QObject*>(page.get())}})));
    if (!view) return ::testing::AssertionFailure() << c.errorString().toStdString();
    view->setParentItem(t->view->property("page").value<QQuickItem*>());
    return ::testing::AssertionSuccess();
  }
  ~PeerTabsView() {
    view.reset();
    page.reset();
    t.reset();
    quillon_testing::wait_for_background_stores();
    core.reset();
    (void)jvq_common::config::set_ipc_socket_root("/tmp");
  }

  QQuickItem* item(const QString& name) const {
    for (QQuickItem* i : ui_core::testing::all_items(view.get()))
      if (i->objectName() == name && i->isVisible()) return i;
    return nullptr;
  }
  // The cards shown, top to bottom and left to right.
  QStringList cards() const {
    std::vector<std::pair<QPointF, QString>> found;
    for (QQuickItem* i : ui_core::testing::all_items(view.get()))
      if (i->objectName().startsWith("peerCard:") && i->isVisible() && i->parentItem() && i->parentItem()->isVisible())
        found.emplace_back(i->mapToScene({0, 0}), i->objectName().mid(9));
    std::ranges::sort(found, [](auto& a, auto& b) {
      return a.first.y() != b.first.y() ? a.first.y() < b.first.y() : a.first.x() < b.first.x();
    });
    QStringList out;
    for (auto& f : found) out << f.second;
    return out;
  }
  QColor dot(const QString& id) const {
    for (QQuickItem* i : ui_core::testing::all_items(item("peerCard:" + id)))
      if (i->objectName() == "onlineDot" && i->isVisible()) return i->property("color").value<QColor>();
    return {};
  }
  void shot(const QString& name) { ui_core::testing::save_settled_screenshot(t->view.get(), "peers/" + name); }
};

TEST(PeerTabsView, TheRecentCardsShowTheStoredPeersWithOnlineDotsAndTheOtherTabsSortAndSearch) {
  PeerTabsView v;
  ASSERT_TRUE(v.open(false, false));
  // Recent: the stored peers in the core's order, the dots after the online answer.
  ASSERT_TRUE(process_until([&] { return v.cards().size() == 3 && v.dot("111111111") == QColor(0xFF00B050); }));
  EXPECT_EQ(v.dot("222222222"), QColor(0xFFF5853B));
  EXPECT_EQ(v.dot("999999999"), QColor(0xFFF5853B));
  EXPECT_EQ(v.item("peerSortDropdown"), nullptr);  // the recent list keeps its order
  v.shot("classic-recent-grid-light");

  // Discovered: sorted by the stored sort, then by host name, then searched.
  v.page->selectTab(static_cast<int>(PeerTabIndex::lan));
  ASSERT_TRUE(process_until([&] { return v.cards() == QStringList{"333333333", "444444444"}; }));
  ASSERT_NE(v.item("peerSortDropdown"), nullptr);
  v.page->setSort("Remote Host");
  ASSERT_TRUE(process_until([&] { return v.cards() == QStringList{"444444444", "333333333"}; }));
  v.page->setLook(2);
  QQuickItem* open_search = v.item("searchOpen");
  ASSERT_NE(open_search, nullptr);
  QMetaObject::invokeMethod(open_search, "tapped");
  QQuickItem* field = v.item("peerSearchField");
  ASSERT_NE(field, nullptr);
  field->setProperty("text", "ZET");
  QMetaObject::invokeMethod(field, "textEdited");
  ASSERT_TRUE(process_until([&] { return v.cards() == QStringList{"333333333"}; }));
  v.shot("classic-discovered-search-list-light");
  QMetaObject::invokeMethod(v.item("searchClose"), "tapped");
  ASSERT_TRUE(process_until([&] { return v.cards().size() == 2; }));
  EXPECT_EQ(v.page->look(), 2);

  // Multi-selection: checkboxes instead of the "more" buttons, the bar instead of the tabs.
  v.page->setLook(1);
  v.page->setMultiSelection(true);
  ui_peers::PeerCardsView* cards = v.page->cardsView();
  cards->tap(0, false);
  ASSERT_TRUE(process_until([&] { return v.item("multiSelectionBar") && v.item("checkbox"); }));
  EXPECT_EQ(v.item("more"), nullptr);
  EXPECT_EQ(v.item("selectedCount")->property("text").toString(), "1 Selected");
  v.shot("classic-discovered-selection-tile-light");
  v.page->setMultiSelection(false);
}

TEST(PeerTabsView, OnlyTheCardsOnScreenStayInTheOnlineQueriesAndScrolledInOnesJoin) {
  std::string scenario = R"({"peers": [)";
  for (int i = 0; i < 30; ++i) scenario += (i ? "," : "") + std::string(R"({"lan": true, "id": "5000000)") + std::to_string(10 + i) + "\"}";
  scenario += "]}";
  PeerTabsView v;
  ASSERT_TRUE(v.open(false, false, false, scenario.c_str()));
  v.page->setLook(2);
  v.page->selectTab(static_cast<int>(PeerTabIndex::lan));
  ASSERT_TRUE(process_until([&] { return v.page->cardsView() && v.page->cardsView()->count() == 30; }));
  const ui_peers::PeersViewState& state = v.page->cardsView()->view().state();
  // Rows of 45 px in a view of about 350: a few more than seven, never all thirty.
  ASSERT_TRUE(process_until([&] { return state.visiblePeerIds().size() > 0 && state.visiblePeerIds().size() < 12; }));
  EXPECT_FALSE(state.visiblePeerIds().contains("500000039"));
  QQuickItem* grid = v.item("peerCards");
  ASSERT_NE(grid, nullptr);
  grid->setProperty("contentY", grid->property("contentHeight").toDouble() - grid->height());
  EXPECT_TRUE(process_until([&] { return state.visiblePeerIds().contains("500000039"); }));
  EXPECT_FALSE(state.visiblePeerIds().contains("500000010"));
}

TEST(PeerTabsView, EmptyListsShowTheirTips) {
  PeerTabsView v;
  ASSERT_TRUE(v.open(false, true, false));
  ASSERT_TRUE(process_until([&] { return v.item("peersEmpty") != nullptr; }));
  EXPECT_EQ(v.item("selectPeers"), nullptr);  // nothing to select
  v.shot("classic-recent-empty-dark");
  v.page->selectTab(static_cast<int>(PeerTabIndex::fav));
  ASSERT_TRUE(process_until([&] { return v.page->currentTab() == 1 && v.item("peersEmpty") != nullptr; }));
  v.shot("classic-favorites-empty-dark");
}

TEST(PeerTabsView, ThePagesForAPersonInEachLookLightAndDark) {
  for (const bool dark : {false, true})
    for (const int look : {0, 1, 2}) {
      PeerTabsView v;
      ASSERT_TRUE(v.open(false, dark));
      v.page->setLook(look);
      ASSERT_TRUE(process_until([&] { return v.cards().size() == 3 && v.dot("111111111") == QColor(0xFF00B050); }));
      const char* looks[] = {"grid", "tile", "list"};
      v.shot(QString("classic-recent-%1-%2").arg(looks[look], dark ? "dark" : "light"));
      if (look == 0 && !dark) {
        // The two menus, where the pointer went down.
        for (const char* menu : {"peerViewDropdown", "peerSortDropdown"}) {
          if (menu[4] == 'S') {
            v.page->selectTab(1);
            ASSERT_TRUE(process_until([&] { return v.item("peerSortDropdown") != nullptr; }));
          }
          QQuickItem* button = v.item(menu);
          ASSERT_NE(button, nullptr) << menu;
          const QPointF at = button->mapToScene({14, 24});
          QMetaObject::invokeMethod(button, "tapDown", Q_ARG(QPointF, at));
          QMetaObject::invokeMethod(button, "tapped");
          QObject* popup = v.view->findChild<QObject*>(menu[4] == 'S' ? "peerSortMenu" : "peerViewMenu");
          ASSERT_NE(popup, nullptr);
          ASSERT_TRUE(process_until([&] { return popup->property("opened").toBool(); }));
          v.shot(QString("classic-%1-menu").arg(menu[4] == 'S' ? "sort" : "view"));
          QMetaObject::invokeMethod(popup, "close");
        }
      }
    }
}

}  // namespace
}  // namespace ui_home
