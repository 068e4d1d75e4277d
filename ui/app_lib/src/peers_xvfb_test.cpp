// The classic home's peer cards on a real X display with a window manager (ui/testing/
// with-xvfb with QUILLON_UI_ON_DISPLAY=1), driven by xdotool as a person's mouse and
// keyboard: a double click on a card opens a session window to that loopback peer; in
// multi-selection a click and a Shift+click select the range between them; a press on a
// card's "more" button, 40 px of movement and the release open the menu where the press
// was; the online dot's tip shows a second after the pointer comes to rest on it. Skipped
// elsewhere.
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

TEST(PeersOnDisplay, DoubleClickConnectsShiftClickSelectsARangeAndTheMenuOpensWhereThePressWas) {
  if (!on_x_display()) GTEST_SKIP() << "needs an X display and xdotool";
  quillon_testing::TempDir home;
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  quillon_testing::reset_process_state_for_tests();
  ASSERT_TRUE(jvq_common::config::set_local_option("vqk-classic-ui", "Y"));
  ASSERT_TRUE(jvq_common::config::set_local_option("theme", "light"));
  auto parsed = core_standin::parse_scenario(kPeersOnDisplayScenario);
  ASSERT_TRUE(parsed) << parsed.error().message;
  core_standin::StandinCore core(std::move(*parsed));
  core.install();
  {
    // The recent list: three stored peers.
    ui_core::testing::TestWindow setter;
    std::vector<QFuture<void>> stored;
    for (const char* id : {"100000001", "100000002", "100000003"})
      stored.push_back(setter.w->ffi().impl()->mainSetPeerAlias(id, QString("desk ") + id[8]));
    ASSERT_TRUE(process_until([&] { return std::ranges::all_of(stored, [](auto& f) { return f.isFinished(); }); }));
  }
  AppRun run(BootKind::Main, {});
  run.start();
  ASSERT_NE(run.home(), nullptr);
  ui_peers::PeerTabPage* page = run.home()->peerTabPage();
  ASSERT_NE(page, nullptr);
  QQuickWindow* window = nullptr;
  std::vector<QQuickItem*> cards;
  ASSERT_TRUE(process_until(
      [&] {
        cards.clear();
        for (QWindow* w : QGuiApplication::topLevelWindows())
          if (auto* q = qobject_cast<QQuickWindow*>(w); q && q->isExposed())
            for (const char* id : {"100000001", "100000002", "100000003"})
              if (QQuickItem* c = shown(q, QString("peerCard:") + id)) {
                window = q;
                cards.push_back(c);
              }
        return cards.size() == 3;
      },
      20s));
  std::ranges::sort(cards, [](QQuickItem* a, QQuickItem* b) { return a->mapToScene({0, 0}).x() < b->mapToScene({0, 0}).x(); });
  xdotool({"windowactivate", "--sync", QString::number(window->winId())});
  ASSERT_TRUE(process_until([&] { return window->isActive(); }, 10s));

  // A double click: a remote desktop to that peer.
  ui_core::CorvellaMultiWindowManager& manager = *run.manager();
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

}  // namespace
}  // namespace ui_app
