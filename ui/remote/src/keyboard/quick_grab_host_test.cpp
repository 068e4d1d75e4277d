// The keyboard grab in a shown window, offscreen: the key focus scope over a pointer
// region, the session's input model and the window's tab controller, frames and fake
// clock. Keys reach the input model only while the page holds the keyboard.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickWindow>
#include <QTest>

#include <string>
#include <vector>

#include "recording_core.hpp"
#include "ui_core/tabs.hpp"
#include "ui_models/pointer_region.hpp"
#include "ui_models/session.hpp"
#include "ui_remote/app_lifecycle.hpp"
#include "ui_remote/keyboard_grab.hpp"
#include "ui_remote/quick_grab_host.hpp"
#include "ui_remote/raw_key_focus_scope.hpp"
#include "ui_core_testing.hpp"
#include "window_fixture.hpp"

namespace ui_remote {
namespace {

using ui_core::testing::process_until;

// The input model's relative-mouse side sees every key and every entry and exit.
struct SeenInput : ui_models::RelativeMouse {
  explicit SeenInput(std::vector<std::string>& log) : log_(log) {}
  bool handleKeyEvent(const ui_models::KeyEvent& e, bool, bool, bool) override {
    log_.push_back(e.kind == ui_models::KeyEvent::Kind::Release ? "key-up" : "key");
    return false;
  }
  void onEnterOrLeaveImage(bool enter) override { log_.push_back(enter ? "enter" : "leave"); }
  std::vector<std::string>& log_;
};

struct GrabWindow {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  std::shared_ptr<ui_models::FFI> ffi;
  std::vector<std::string> log;
  QPointer<RawKeyFocusScope> scope;
  QPointer<ui_models::PointerRegion> region;
  QPointer<QQuickItem> elsewhere;
  std::unique_ptr<QuickGrabHost> host;
  std::unique_ptr<KeyboardGrab> grab;

  GrabWindow() {
    t = std::make_unique<ui_core::testing::TestWindow>("remote", 3, &clock);
    auto tabs = std::make_unique<ui_core::DesktopTabController>(ui_core::DesktopTabType::remoteScreen, clock);
    for (const char* key : {"peer", "other"}) {
      ui_core::TabInfo tab;
      tab.key = key;
      tabs->add(std::move(tab));
    }
    tabs->jumpTo(0);
    t->w->set_tabs(std::move(tabs));
    EXPECT_TRUE(t->show());
    ffi = std::make_shared<ui_models::FFI>(*t->w);
    ffi->inputModel()->setRelativeMouse(std::make_unique<SeenInput>(log));
    auto* page = qvariant_cast<QQuickItem*>(t->view->property("page"));
    scope = new RawKeyFocusScope(page);
    scope->setSize(QSizeF(400, 300));
    scope->setInputModel(ffi->inputModel());
    region = new ui_models::PointerRegion(scope);
    region->setSize(QSizeF(400, 300));
    region->setInputModel(ffi->inputModel());
    region->setOwnsKeyboard(false);
    elsewhere = new QQuickItem(page);
    elsewhere->setPosition(QPointF(500, 0));
    host = std::make_unique<QuickGrabHost>(*t->w, "peer", *scope, *ffi->inputModel());
    grab = std::make_unique<KeyboardGrab>(*host, AppLifecycleState::resumed);
    host->feed(*grab);
    region->onPointerDown = [this] { grab->onPointerDown(true); };
    grab->onWindowFocus();
  }
  ~GrabWindow() {
    grab.reset();
    host.reset();
    delete scope.data();
    ffi.reset();
    t.reset();
  }
  bool holds() const { return grab->inputEntered() && scope->hasActiveFocus(); }
  std::string typed() {
    log.clear();
    QTest::keyClick(t->view.get(), Qt::Key_A);
    std::string out;
    for (const auto& s : log) out += (out.empty() ? "" : " ") + s;
    return out;
  }
  // Two frames drawn: the one under way when asked and the next.
  bool frames() {
    int swapped = 0;
    auto c = QObject::connect(t->view.get(), &QQuickWindow::frameSwapped, t->view.get(), [&] {
      if (++swapped < 2) t->view->update();
    });
    t->view->update();
    const bool drawn = process_until([&] { return swapped >= 2; });
    QObject::disconnect(c);
    return drawn;
  }
};

TEST(QuickGrabHostOffscreen, KeysReachTheInputModelOnlyWhileThePageHoldsTheKeyboard) {
  GrabWindow g;
  ASSERT_TRUE(g.t->view->isActive()) << "the offscreen window is not active";
  EXPECT_EQ(g.typed(), "");

  g.log.clear();
  g.grab->enterView();
  EXPECT_TRUE(g.holds());
  EXPECT_EQ(g.log, std::vector<std::string>{"enter"});
  EXPECT_EQ(g.typed(), "key key-up");

  // A press on the image keeps the focus on the scope, not on the region.
  QTest::mouseClick(g.t->view.get(), Qt::LeftButton, {}, QPoint(100, 100));
  EXPECT_EQ(g.t->view->activeFocusItem(), g.scope.data());
  EXPECT_EQ(g.typed(), "key key-up");

  // The focus moves to another item of the window: the keys and the entry go.
  g.log.clear();
  g.elsewhere->forceActiveFocus();
  EXPECT_EQ(g.log, std::vector<std::string>{"leave"});
  EXPECT_TRUE(g.grab->grabSuspended());
  EXPECT_EQ(g.typed(), "");
  QTest::mouseClick(g.t->view.get(), Qt::LeftButton, {}, QPoint(100, 100));
  EXPECT_TRUE(g.holds());

  // The exit gives the keyboard up.
  g.log.clear();
  g.grab->leaveView();
  EXPECT_EQ(g.log, std::vector<std::string>{"leave"});
  EXPECT_FALSE(g.scope->hasActiveFocus());
  EXPECT_EQ(g.typed(), "");
}

TEST(QuickGrabHostOffscreen, TabSwitchesFollowTheWindowsTabController) {
  GrabWindow g;
  g.grab->enterView();
  ASSERT_TRUE(g.holds());
  g.t->w->tabs()->jumpTo(1);
  EXPECT_FALSE(g.holds());
  EXPECT_EQ(g.typed(), "");
  g.t->w->tabs()->jumpTo(0);
  // Retaken after the change was handled.
  EXPECT_FALSE(g.holds());
  EXPECT_TRUE(process_until([&] { return g.holds(); }));
  EXPECT_EQ(g.typed(), "key key-up");
}

TEST(QuickGrabHostOffscreen, TheApplicationsLifecycleReachesTheGrab) {
  const std::pair<Qt::ApplicationState, AppLifecycleState> states[] = {
      {Qt::ApplicationActive, AppLifecycleState::resumed},
      {Qt::ApplicationInactive, AppLifecycleState::inactive},
      {Qt::ApplicationHidden, AppLifecycleState::hidden},
      {Qt::ApplicationSuspended, AppLifecycleState::paused}};
  for (const auto& [qt, ours] : states) EXPECT_EQ(lifecycleStateOf(qt), ours);

  GrabWindow g;
  g.grab->enterView();
  ASSERT_TRUE(g.holds());
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  emit app->applicationStateChanged(Qt::ApplicationHidden);
  EXPECT_EQ(g.grab->lifecycleState(), AppLifecycleState::hidden);
  EXPECT_FALSE(g.grab->inputEntered());
  EXPECT_TRUE(g.scope->hasActiveFocus());  // the focus is not touched
  emit app->applicationStateChanged(Qt::ApplicationActive);
  EXPECT_TRUE(g.holds());
  ASSERT_TRUE(QMetaObject::invokeMethod(app, "aboutToQuit", Qt::DirectConnection));
  EXPECT_EQ(g.grab->lifecycleState(), AppLifecycleState::detached);
  EXPECT_FALSE(g.grab->inputEntered());
}

TEST(QuickGrabHostOffscreen, AfterFullScreenTheKeyboardComesBackAtTheNextFrameAndAZeroDelayTimer) {
  GrabWindow g;
  g.grab->enterView();
  ASSERT_TRUE(g.holds());
  // The system moves the focus around during the transition.
  g.elsewhere->forceActiveFocus();
  ASSERT_FALSE(g.holds());
  const std::size_t timers = g.clock.pending();
  g.t->w->state().setFullscreen(true, false);
  g.grab->onWindowFullScreenChanged();
  EXPECT_EQ(g.clock.pending(), timers);
  ASSERT_TRUE(g.frames());
  // The frame came: the zero-delay timer waits, the keyboard is still elsewhere.
  EXPECT_FALSE(g.holds());
  EXPECT_EQ(g.clock.pending(), timers + 1);
  g.clock.advance(0);
  EXPECT_TRUE(g.holds());
  EXPECT_EQ(g.typed(), "key key-up");
}

TEST(QuickGrabHostOffscreen, ReleasedForGoodNothingTakesTheKeyboardAgain) {
  GrabWindow g;
  g.grab->enterView();
  ASSERT_TRUE(g.holds());
  g.grab->releaseMacOSRemoteInput();
  EXPECT_FALSE(g.scope->hasActiveFocus());
  g.grab->enterView();
  QTest::mouseClick(g.t->view.get(), Qt::LeftButton, {}, QPoint(100, 100));
  g.grab->onWindowFocus();
  EXPECT_FALSE(g.holds());
  EXPECT_EQ(g.typed(), "");
}

}  // namespace
}  // namespace ui_remote
