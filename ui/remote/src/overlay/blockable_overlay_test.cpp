// A session page's layer stack, offscreen: its dialogs shown in it once applied, the block
// that keeps presses from the page while set, and the mobile actions bar of an Android
// peer of the stand-in core's loopback, whose buttons reach the peer.
#include <gtest/gtest.h>

#include <QQuickWindow>
#include <QTest>

#include <stdexcept>

#include "core_standin/standin.hpp"
#include "overlay_testing.hpp"
#include "recording_core.hpp"
#include "remote_items.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"
#include "ui_core_testing.hpp"
#include "ui_remote/blockable_overlay.hpp"
#include "ui_remote/draggable_positions.hpp"
#include "ui_remote/mobile_actions.hpp"
#include "ui_remote/remote_page.hpp"
#include "view_testing.hpp"
#include "window_fixture.hpp"

namespace ui_remote {
namespace {

using ui_core::testing::process_until;

using testing::overlay_view;

TEST(BlockableOverlay, TheSessionsDialogsShowInItAndTheBlockTakesPressesUntilOneClearsIt) {
  ui_core::testing::RecordingCore core;
  ui_core::testing::TestWindow t("remote", 6);
  ASSERT_TRUE(t.show());
  // Under the overlay, a press counter as the page's picture.
  auto* page = qvariant_cast<QQuickItem*>(t.view->property("page"));
  QQmlComponent c(&t.w->engine());
  c.setData("import QtQuick\nMouseArea { anchors.fill: parent; property int presses: 0; onPressed: presses++ }",
            QUrl("qrc:/test/under.qml"));
  std::unique_ptr<QQuickItem> under(qobject_cast<QQuickItem*>(c.create()));
  ASSERT_TRUE(under);
  under->setParentItem(page);
  BlockableOverlayState state;
  std::vector<bool> heard;
  state.addMiddleBlockedListener([&](bool b) { heard.push_back(b); });
  ui_models::FFI ffi(*t.w);
  state.applyFfi(ffi);
  auto view = overlay_view(t, state);
  ASSERT_TRUE(view);
  ASSERT_TRUE(state.layer().attached());
  // The session's dialog goes into the page's overlay, not the window's.
  const int window_entries = static_cast<int>(t.w->root_layer().entries().size());
  QString tag = ffi.dialogs().showLoading(QStringLiteral("Connecting..."));
  EXPECT_EQ(state.layer().entries().size(), 1);
  EXPECT_EQ(t.w->root_layer().entries().size(), window_entries);
  EXPECT_TRUE(process_until([&] { return ui_core::testing::shown_item(t.view.get(), "mask") != nullptr; }));
  ffi.dialogs().dismissByTag(tag);
  EXPECT_TRUE(process_until([&] { return state.layer().entries().isEmpty(); }));
  // The block: presses do not reach the page and clear it; then they reach it again.
  const QPoint centre(360, 240);
  QTest::mouseClick(t.view.get(), Qt::LeftButton, {}, centre);
  EXPECT_EQ(under->property("presses").toInt(), 1);
  state.setMiddleBlocked(true);
  state.setMiddleBlocked(true);
  process_until([] { return false; }, std::chrono::seconds(0));
  QTest::mouseClick(t.view.get(), Qt::LeftButton, {}, centre);
  EXPECT_EQ(under->property("presses").toInt(), 1) << "the blocked press stayed above the page";
  EXPECT_FALSE(state.middleBlocked()) << "a press outside clears the flag";
  QTest::mouseClick(t.view.get(), Qt::LeftButton, {}, centre);
  EXPECT_EQ(under->property("presses").toInt(), 2);
  EXPECT_EQ(heard, (std::vector<bool>{true, false}));
}

constexpr const char* kMobilePeers = R"({"peers": [
    {"id": "droid", "platform": "Android", "displays": [{"width": 640, "height": 360}]},
    {"id": "desk", "platform": "Linux", "displays": [{"width": 640, "height": 360}]}]})";

std::vector<std::string> mobile_calls(const core_standin::StandinCore& core, const std::string& op) {
  std::vector<std::string> out;
  for (const auto& e : core.calls().entries())
    if (e.op == op) out.push_back(e.args);
  return out;
}

// A fresh home and the stand-in core with an Android and a Linux peer.
struct MobileRig {
  quillon_testing::TempDir home;
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  std::unique_ptr<core_standin::StandinCore> core;
  MobileRig() {
    ui_core::testing::gui_app();
    quillon_testing::reset_process_state_for_tests();
    auto scenario = core_standin::parse_scenario(kMobilePeers);
    if (!scenario) throw std::runtime_error("the mobile peers' scenario does not parse");
    core = std::make_unique<core_standin::StandinCore>(std::move(*scenario));
    core->install();
  }
};

TEST(MobileActionsOverlay, AnAndroidPeerGetsTheBarOnceItsPictureIsInAndItsButtonsReachThePeer) {
  for (const auto& [peer, android] : {std::pair{"droid", true}, std::pair{"desk", false}}) {
    SCOPED_TRACE(peer);
    MobileRig rig;
    core_standin::StandinCore& core = *rig.core;
    auto t = std::make_unique<ui_core::testing::TestWindow>("remote", 5);
    ASSERT_TRUE(t->show());
    DraggablePositions::of(*t->w).load(*t->w);
    auto* area = qvariant_cast<QQuickItem*>(t->view->property("page"));
    auto page = std::make_unique<RemotePage>(*t->w, QJsonObject{{"id", peer}, {"display", 0}}, PageOptions(area));
    // The page's own bar in the page's own overlay.
    ASSERT_TRUE(page->overlayView());
    MobileActionsOverlay* bar = &page->mobileActions();
    ui_models::FfiModel& m = *page->ffi().ffiModel();
    EXPECT_FALSE(bar->shown()) << "not before the first picture";
    ASSERT_TRUE(process_until([&] {
      return page->ffi().imageModel()->source().frames(0) > 0 && m.pi.isSet && !m.waitForFirstImage;
    }));
    EXPECT_EQ(m.pi.platform, android ? "Android" : "Linux");
    // The bar follows the session's models a turn after they change.
    EXPECT_EQ(process_until([&] { return bar->shown(); }, std::chrono::seconds(android ? 10 : 1)), android);
    QQuickItem* shown = nullptr;
    process_until([&] { return (shown = ui_core::testing::shown_item(t->view.get(), "mobileActionsBar")) != nullptr; },
                  std::chrono::seconds(android ? 10 : 1));
    ASSERT_EQ(shown != nullptr, android);
    if (android) {
      // In the page's overlay as it is now (the page made a fresh one at the first picture).
      EXPECT_TRUE(page->blockableOverlayState().layer().entries().contains(page->ffi().dialogs().mobileActionsOverlayEntry()));
      // Centred near the bottom of the 720 × 480 page, scaled by twice the picture's scale.
      const double s = std::max(0.85, 2 * page->ffi().canvasModel()->scale);
      const QRectF at(shown->mapToScene(QPointF(0, 0)), shown->size());
      EXPECT_NEAR(at.center().x(), 360, 0.5);
      EXPECT_NEAR(at.top(), 480 - 125 * s, 0.5);
      EXPECT_NEAR(at.height(), 45 * s, 0.5);
      const std::size_t before = mobile_calls(core, "session_send_mouse").size();
      ui_core::testing::click_item(t->view.get(), ui_core::testing::shown_item(t->view.get(), "mobileHome"));
      // Home is a tap of the middle button (the pointer's own hover moves may come between).
      auto wheel = [&] {
        std::vector<std::string> out;
        const std::vector<std::string> sent = mobile_calls(core, "session_send_mouse");
        for (std::size_t i = before; i < sent.size(); ++i)
          if (sent[i].find("wheel") != std::string::npos) out.push_back(sent[i].substr(sent[i].find("msg=")));
        return out;
      };
      EXPECT_TRUE(process_until([&] { return wheel().size() >= 2; }));
      EXPECT_EQ(wheel(), (std::vector<std::string>{R"(msg="{"buttons":"wheel","type":"down"}")",
                                                   R"(msg="{"buttons":"wheel","type":"up"}")"}));
      // Dragged by its background: it follows, and its place is stored once, 500 ms after
      // the last of the moves.
      DraggableKeyPosition& place = DraggablePositions::of(*t->w).mobileActions;
      ASSERT_TRUE(process_until([&] { return !place.storePending(); }, std::chrono::seconds(5)));
      auto stored_places = [&] {
        std::vector<std::string> out;
        for (const std::string& a : mobile_calls(core, "set_local_ui_option"))
          if (a.find("draggablePositionMobile") != std::string::npos) out.push_back(a);
        return out;
      };
      const std::size_t places_before = stored_places().size();
      const QPointF from = place.position();
      const std::size_t sends_before = mobile_calls(core, "session_send_mouse").size();
      const QPoint grip = shown->mapToScene(QPointF(3, shown->height() / 2)).toPoint();
      QTest::mousePress(t->view.get(), Qt::LeftButton, {}, grip);
      for (int i = 1; i <= 10; ++i) QTest::mouseMove(t->view.get(), grip + QPoint(-5 * i, -3 * i));
      QTest::mouseRelease(t->view.get(), Qt::LeftButton, {}, grip + QPoint(-50, -30));
      EXPECT_EQ(place.position(), from + QPointF(-50, -30));
      const std::vector<std::string> sends = mobile_calls(core, "session_send_mouse");
      for (std::size_t i = sends_before; i < sends.size(); ++i)
        EXPECT_NE(sends[i].find(R"("buttons":"","type":"")"), std::string::npos)
            << "beyond the pointer's hover, the bar's press reached the picture: " << sends[i];
      EXPECT_TRUE(process_until([&] { return !place.storePending(); }, std::chrono::seconds(5)));
      const std::vector<std::string> places = stored_places();
      ASSERT_EQ(places.size(), places_before + 1) << "one write for the ten moves";
      EXPECT_NE(places.back().find(DraggableKeyPosition::format(from + QPointF(-50, -30)).toStdString()),
                std::string::npos)
          << places.back();
      // Hidden by its own button: stored, and drawn no more.
      ui_core::testing::click_item(t->view.get(), ui_core::testing::shown_item(t->view.get(), "mobileHide"));
      EXPECT_TRUE(process_until([&] { return ui_core::testing::shown_item(t->view.get(), "mobileActionsBar") == nullptr; }));
      EXPECT_FALSE(page->ffi().dialogs().mobileActionsOverlayVisible());
      bool stored = false;
      process_until([&] {
        for (const std::string& a : mobile_calls(core, "set_local_ui_option"))
          stored = stored || (a.find("showMobileActions") != std::string::npos && a.find("\"N\"") != std::string::npos);
        return stored;
      });
      EXPECT_TRUE(stored);
    }
    ui_core::OverlayDialogManager* dialogs = &page->ffi().dialogs();
    auto closed = page->close();
    process_until([&] { return closed.isFinished(); });
    EXPECT_EQ(dialogs->mobileActionsOverlayEntry(), nullptr) << "the bar leaves with its page";
    page.reset();
    t.reset();
  }
}

// A page that goes takes its bar with it but leaves the user's choice alone: the next
// Android session shows the bar again unless the user hid it.
TEST(MobileActionsOverlay, APageThatGoesLeavesTheBarShownForTheNextSession) {
  MobileRig rig;
  core_standin::StandinCore& core = *rig.core;
  for (int round : {1, 2}) {
    SCOPED_TRACE(round);
    auto t = std::make_unique<ui_core::testing::TestWindow>("remote", 5 + round);
    ASSERT_TRUE(t->show());
    DraggablePositions::of(*t->w).load(*t->w);
    auto* area = qvariant_cast<QQuickItem*>(t->view->property("page"));
    auto page = std::make_unique<RemotePage>(*t->w, QJsonObject{{"id", "droid"}, {"display", 0}}, PageOptions(area));
    ASSERT_TRUE(process_until([&] { return page->mobileActions().shown(); }, std::chrono::seconds(10)));
    auto closed = page->close();
    ASSERT_TRUE(process_until([&] { return closed.isFinished(); }));
    page.reset();
    t.reset();
    for (const std::string& a : mobile_calls(core, "set_local_ui_option"))
      EXPECT_EQ(a.find("showMobileActions"), std::string::npos) << a;
  }
}

}  // namespace
}  // namespace ui_remote
