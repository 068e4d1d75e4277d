// The classic home's peer cards on a real X display with a window manager (ui/testing/
// with-xvfb with QUILLON_UI_ON_DISPLAY=1), driven by xdotool as a person's mouse and
// keyboard: a double click on a card opens a session window to that loopback peer; in
// multi-selection a click and a Shift+click select the range between them; a press on a
// card's "more" button, 40 px of movement and the release open the menu where the press
// was; the online dot's tip shows a second after the pointer comes to rest on it; a tab
// dragged behind another takes that place in the stored order, and with every tab hidden
// a right click on the empty peer area opens the visible-tabs menu. Skipped elsewhere.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>

#include "core_standin/standin.hpp"
#include "jvq_common/config/local_config.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"
#include "ui_app/app_run.hpp"
#include "ui_core_testing.hpp"
#include "ui_remote/menu_entry_switch_base.hpp"
#include "ui_remote/show_menu.hpp"
#include "view_testing.hpp"
#include "window_fixture.hpp"
#include "x_display_testing.hpp"

namespace ui_app {
namespace {

using namespace std::chrono_literals;
using ui_core::testing::process_until;
using x_display::on_x_display;
using x_display::xdotool;

constexpr const char* kPeersOnDisplayScenario = R"({"peers": [
  {"id": "100000001", "displays": [{"width": 640, "height": 360}]},
  {"id": "100000002", "displays": [{"width": 640, "height": 360}]},
  {"id": "100000003", "online": false}]})";

QQuickItem* shown(QQuickWindow* w, const QString& name) { return ui_core::testing::shown_item(w, name); }

// The X pointer to a point of the item, in its own coordinates.
bool pointer_to(QQuickItem* item, QPointF at) {
  const QPoint p = item->window()->mapToGlobal(item->mapToScene(at).toPoint());
  return xdotool({"mousemove", QString::number(p.x()), QString::number(p.y())});
}
bool click(QQuickItem* item, QPointF at) {
  if (!pointer_to(item, at)) return false;
  QTest::qWait(60);
  return xdotool({"click", "1"});
}
QPointF centre(QQuickItem* item) { return {item->width() / 2, item->height() / 2}; }
// Waits for the items of `names`, in that order, shown in an exposed window of the app.
bool find_shown(const QStringList& names, QQuickWindow*& window, std::vector<QQuickItem*>& items) {
  return process_until(
      [&] {
        items.clear();
        for (QWindow* w : QGuiApplication::topLevelWindows())
          if (auto* q = qobject_cast<QQuickWindow*>(w); q && q->isExposed())
            for (const QString& name : names)
              if (QQuickItem* i = shown(q, name)) {
                window = q;
                items.push_back(i);
              }
        return items.size() == static_cast<std::size_t>(names.size());
      },
      20s);
}

// The classic home in a HOME of its own over the stand-in core playing the scenario.
struct PeersOnDisplay : ::testing::Test {
  quillon_testing::TempDir home;
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  std::unique_ptr<core_standin::StandinCore> core;
  void SetUp() override {
    if (!on_x_display()) GTEST_SKIP() << "needs an X display and xdotool";
    quillon_testing::reset_process_state_for_tests();
    ASSERT_TRUE(jvq_common::config::set_local_option("vqk-classic-ui", "Y"));
    ASSERT_TRUE(jvq_common::config::set_local_option("theme", "light"));
    auto parsed = core_standin::parse_scenario(kPeersOnDisplayScenario);
    ASSERT_TRUE(parsed) << parsed.error().message;
    core = std::make_unique<core_standin::StandinCore>(std::move(*parsed));
    core->install();
  }
  // Starts the main window, waits for the items of `names` and brings the window forward.
  ::testing::AssertionResult start(const QStringList& names, std::vector<QQuickItem*>& items) {
    run = std::make_unique<AppRun>(BootKind::Main, QStringList{});
    run->start();
    page = run->home() ? run->home()->peerTabPage() : nullptr;
    if (!page) return ::testing::AssertionFailure() << "no peer tab page";
    if (!find_shown(names, window, items)) return ::testing::AssertionFailure() << "not shown";
    xdotool({"windowactivate", "--sync", QString::number(window->winId())});
    if (!process_until([&] { return window->isActive(); }, 10s)) return ::testing::AssertionFailure() << "not active";
    return ::testing::AssertionSuccess();
  }
  void TearDown() override { run.reset(); }
  std::unique_ptr<AppRun> run;
  ui_peers::PeerTabPage* page = nullptr;
  QQuickWindow* window = nullptr;
};

TEST_F(PeersOnDisplay, DoubleClickConnectsShiftClickSelectsARangeAndTheMenuOpensWhereThePressWas) {
  {
    // The recent list: three stored peers.
    ui_core::testing::TestWindow setter;
    std::vector<QFuture<void>> stored;
    for (const char* id : {"100000001", "100000002", "100000003"})
      stored.push_back(setter.w->ffi().impl()->mainSetPeerAlias(id, QString("desk ") + id[8]));
    ASSERT_TRUE(process_until([&] { return std::ranges::all_of(stored, [](auto& f) { return f.isFinished(); }); }));
  }
  std::vector<QQuickItem*> cards;
  ASSERT_TRUE(start({"peerCard:100000001", "peerCard:100000002", "peerCard:100000003"}, cards));
  std::ranges::sort(cards, [](QQuickItem* a, QQuickItem* b) { return a->mapToScene({0, 0}).x() < b->mapToScene({0, 0}).x(); });

  // A double click: a remote desktop to that peer.
  ui_core::CorvellaMultiWindowManager& manager = *run->manager();
  ASSERT_TRUE(pointer_to(cards[0], {40, 40}));
  QTest::qWait(60);
  ASSERT_TRUE(xdotool({"click", "--repeat", "2", "--delay", "80", "1"}));
  ASSERT_TRUE(process_until([&] { return !manager.findWindowsByType(ui_core::WindowType::RemoteDesktop).empty(); }, 20s));
  xdotool({"windowactivate", "--sync", QString::number(window->winId())});
  ASSERT_TRUE(process_until([&] { return window->isActive(); }, 10s));

  // Multi-selection: a click on the first card, Shift+click on the last.
  QQuickItem* select = shown(window, "selectPeers");
  ASSERT_NE(select, nullptr);
  ASSERT_TRUE(click(select, centre(select)));
  ASSERT_TRUE(process_until([&] { return page->multiSelection(); }, 5s));
  ASSERT_TRUE(click(cards[0], {40, 40}));
  ASSERT_TRUE(process_until([&] { return page->cardsView()->selectedIds().size() == 1; }, 5s));
  ASSERT_TRUE(xdotool({"keydown", "shift"}));
  ASSERT_TRUE(click(cards[2], {40, 40}));
  const bool ranged = process_until([&] { return page->cardsView()->selectedIds().size() == 3; }, 5s);
  QTest::qWait(100);
  ui_core::testing::save_screenshot(window, "peers/classic-shift-range-anchor");
  ASSERT_TRUE(xdotool({"keyup", "shift"}));
  ASSERT_TRUE(ranged) << page->cardsView()->selectedIds().join(',').toStdString();
  // The anchor's mark goes with the Shift key.
  EXPECT_TRUE(process_until([&] { return page->cardsView()->anchorId().isEmpty(); }, 5s));
  QQuickItem* close = shown(window, "closeSelection");
  ASSERT_NE(close, nullptr);
  ASSERT_TRUE(click(close, centre(close)));
  ASSERT_TRUE(process_until([&] { return !page->multiSelection(); }, 5s));

  // The online dot's tip, after a second at rest.
  QQuickItem* dot = nullptr;
  for (QQuickItem* i : ui_core::testing::all_items(cards[1]))
    if (i->objectName() == "onlineDot" && i->isVisible()) dot = i;
  ASSERT_NE(dot, nullptr);
  auto tip_shown = [&] {
    for (QQuickItem* i : ui_core::testing::all_items(window->contentItem()))
      if (i->isVisible() && i->property("text").toString() == "Online") return true;
    return false;
  };
  ASSERT_TRUE(pointer_to(dot, centre(dot)));
  QElapsedTimer rest;
  rest.start();
  ASSERT_TRUE(process_until(tip_shown, 5s));
  ui_core::testing::save_screenshot(window, "peers/classic-online-tip");
  EXPECT_GE(rest.elapsed(), 900);

  // Press on "more", move 40 px, release: the menu is where the press was.
  QQuickItem* more = nullptr;
  ASSERT_TRUE(process_until([&] {
    more = nullptr;
    for (QQuickItem* i : ui_core::testing::all_items(cards[1]))
      if (i->objectName() == "more" && i->isVisible()) more = i;
    return more != nullptr;
  }, 5s));
  const QPointF press = more->mapToScene(centre(more));
  ASSERT_TRUE(pointer_to(more, centre(more)));
  QTest::qWait(60);
  ASSERT_TRUE(xdotool({"mousedown", "1"}));
  QTest::qWait(60);
  ASSERT_TRUE(pointer_to(more, centre(more) + QPointF(40, 0)));
  QTest::qWait(60);
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
  ui_remote::MenuRoute* route = nullptr;
  ASSERT_TRUE(process_until([&] { return (route = ui_remote::openMenuOf(*cards[1])) != nullptr; }, 5s));
  const QPointF at = route->position().toRect(window->size()).topLeft();
  EXPECT_NEAR(at.x(), press.x(), 2);
  EXPECT_NEAR(at.y(), press.y(), 2);
  QTest::qWait(300);
  ui_core::testing::save_screenshot(window, "peers/classic-more-menu-at-press");
  route->close();

}

TEST_F(PeersOnDisplay, ADraggedTabTakesItsNewPlaceAndTheEmptyAreaOpensTheVisibleTabsMenu) {
  std::vector<QQuickItem*> tabs;
  ASSERT_TRUE(start({"peerTab:0", "peerTab:1", "peerTab:2", "peerTab:3", "peerTab:4"}, tabs));

  // The recent tab pressed and dragged, in steps, to just behind the discovered tab.
  // In the window's coordinates: the dragged tab itself moves.
  QQuickItem* scene = window->contentItem();
  const QPointF from = tabs[0]->mapToScene(centre(tabs[0]));
  const QPointF to = tabs[2]->mapToScene(centre(tabs[2])) + QPointF(8, 0);
  ASSERT_TRUE(pointer_to(scene, from));
  QTest::qWait(60);
  ASSERT_TRUE(xdotool({"mousedown", "1"}));
  for (int step = 1; step <= 8; ++step) {
    ASSERT_TRUE(pointer_to(scene, from + (to - from) * step / 8.0));
    QTest::qWait(30);
  }
  ui_core::testing::save_screenshot(window, "address-book/classic-tab-dragged");
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
  auto order = [&] {
    std::vector<int> out;
    for (const QVariant& t : page->tabs()) out.push_back(t.toMap().value("index").toInt());
    return out;
  };
  EXPECT_TRUE(process_until([&] { return order() == std::vector<int>{1, 2, 0, 3, 4}; }, 5s));
  EXPECT_TRUE(process_until([&] { return jvq_common::config::get_local_ui_option("peer-tab-order") == "[1,2,0,3,4]"; }, 5s))
      << jvq_common::config::get_local_ui_option("peer-tab-order");
  EXPECT_EQ(page->currentTab(), 0);  // a drag is no tap

  // Every tab hidden: the empty area answers the right click.
  for (const auto& entry : page->visibleTabEntries())
    static_cast<ui_remote::MenuEntrySwitchBase&>(*entry).pressRow(nullptr);
  ASSERT_TRUE(page->tabs().isEmpty());
  QQuickItem* area = nullptr;
  ASSERT_TRUE(process_until([&] { return (area = shown(window, "emptyPeerArea")) != nullptr; }, 5s));
  ASSERT_TRUE(pointer_to(area, centre(area)));
  QTest::qWait(60);
  ASSERT_TRUE(xdotool({"click", "3"}));
  ui_remote::MenuRoute* route = nullptr;
  ASSERT_TRUE(process_until([&] { return (route = ui_remote::openMenuOf(*area)) != nullptr; }, 5s));
  QTest::qWait(300);
  ui_core::testing::save_screenshot(window, "address-book/classic-empty-area-menu");
  route->close();
}

}  // namespace
}  // namespace ui_app
