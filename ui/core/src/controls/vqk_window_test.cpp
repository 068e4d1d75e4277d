#include <gtest/gtest.h>

#include <QQuickWindow>

#include "recording_core.hpp"
#include "ui_core/desktop_tab.hpp"
#include "ui_core/vqk_window.hpp"
#include "ui_core/window_context.hpp"
#include "ui_core_testing.hpp"
#include "window_fixture.hpp"
#include "windows/fake_windows.hpp"

namespace ui_core {
namespace {

using testing::FakeController;
using testing::FakeWindowSystem;
using testing::MapFrameStore;
using testing::process_until;

TEST(VqkMainWindowSize, OnlyTheProductLookOfAnOrdinaryBuildSizesTheWindow) {
  const std::vector<ScreenInfo> big{{QRectF(0, 0, 1920, 1080), QRectF(0, 25, 1920, 1055), 1}};
  const std::vector<ScreenInfo> small{{QRectF(0, 0, 1024, 768), QRectF(0, 25, 1024, 743), 1}};
  const struct {
    bool product, incoming;
    QSizeF restored;
    std::vector<ScreenInfo> screens;
    QStringList log;
  } cases[] = {
      {true, false, {1100, 650}, big, {"minimum 0 1060x700", "size 0 1240x800", "center 0"}},
      {true, false, {1300, 900}, big, {"minimum 0 1060x700"}},
      {true, false, {1060, 700}, big, {"minimum 0 1060x700"}},
      {true, false, {1059, 900}, big, {"minimum 0 1060x700", "size 0 1240x800", "center 0"}},
      // A screen smaller than the shell: the whole window stays on it.
      {true, false, {800, 600}, small, {"minimum 0 1024x700", "size 0 1024x743", "center 0"}},
      {true, false, {1024, 720}, small, {"minimum 0 1024x700"}},
      {true, false, {800, 600}, {}, {"minimum 0 1060x700", "size 0 1240x800", "center 0"}},
      {false, false, {800, 600}, big, {}},
      {true, true, {800, 600}, big, {}},
  };
  for (const auto& c : cases) {
    FakeWindowSystem windows;
    windows.fake(0)->rect = QRectF(QPointF(40, 40), c.restored);
    vqkEnsureMainWindowSize(c.product, c.incoming, *windows.fake(0), c.screens);
    EXPECT_EQ(windows.log, c.log) << c.product << c.incoming << c.restored.width() << "x" << c.restored.height();
  }
}

TEST(VqkMainWindowSize, ReadsTheLookAndTheBuildOfTheWindow) {
  for (const char* classic : {"", "y", "Y"}) {
    for (bool incoming : {false, true}) {
      testing::RecordingCore core;
      core.answers["mainGetLocalOption:vqk-classic-ui"] = ui_abi::Value{std::string(classic)};
      core.answers["isIncomingOnly"] = ui_abi::Value{incoming};
      testing::TestWindow t;
      FakeWindowSystem windows;
      windows.fake(0)->rect = QRectF(0, 0, 1100, 650);
      vqkEnsureMainWindowSize(*t.w, windows);
      // Only "Y" turns the shell off.
      const bool sized = std::string(classic) != "Y" && !incoming;
      EXPECT_EQ(windows.fake(0)->rect.size(), sized ? QSizeF(1240, 800) : QSizeF(1100, 650))
          << classic << incoming;
    }
  }
}

struct CloserRig {
  CloserRig() { testing::gui_app(); }
  FakeWindowSystem windows;
  MapFrameStore store;
  FakeTimerFactory timers;
  WindowFrames frames{windows, store, timers, 0, [] { return false; }, [](bool) {}};
  FakeController& main() { return *windows.fake(0); }
};

TEST(VqkMainWindowCloser, SavesTheFrameLeavesFullscreenWaitsAndHides) {
  const struct {
    bool fullscreen, fail_save;
  } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const auto& c : cases) {
    CloserRig r;
    r.main().visible = true;
    r.main().fullscreen = c.fullscreen;
    r.main().rect = QRectF(50, 60, 1300, 900);
    r.store.fail_writes = c.fail_save;
    VqkMainWindowCloser closer(r.windows, r.frames, r.timers);
    r.windows.log.clear();
    QFuture<void> hidden = closer.onWindowClose();
    // The frame is written at once, not after the save debounce.
    if (!c.fail_save) {
      EXPECT_EQ(r.store.writes.size(), 1) << c.fullscreen;
    }
    if (c.fullscreen) {
      EXPECT_EQ(r.windows.log, QStringList{"fullscreen 0 0"});
      r.timers.advance(VqkMainWindowCloser::kFullscreenExitMs - 1);
      EXPECT_TRUE(r.main().visible);
      r.timers.advance(1);
    }
    EXPECT_TRUE(hidden.isFinished());
    EXPECT_FALSE(r.main().visible) << c.fullscreen << c.fail_save;
    EXPECT_FALSE(r.main().closed);
    EXPECT_EQ(r.windows.log.filter("hide").size(), 1);
  }
}

TEST(VqkMainWindowCloser, ASecondCloseWhileWaitingHidesOnceAndAClosedCloserHidesNothing) {
  CloserRig r;
  r.main().visible = r.main().fullscreen = true;
  {
    VqkMainWindowCloser closer(r.windows, r.frames, r.timers);
    closer.onWindowClose();
    r.timers.advance(300);
    r.main().fullscreen = true;  // the window manager is slow to leave it
    closer.onWindowClose();
    r.timers.advance(VqkMainWindowCloser::kFullscreenExitMs * 3);
    EXPECT_EQ(r.windows.log.filter("hide").size(), 1);
  }
  r.main().visible = r.main().fullscreen = true;
  r.windows.log.clear();
  QFuture<void> hidden;
  {
    VqkMainWindowCloser closer(r.windows, r.frames, r.timers);
    hidden = closer.onWindowClose();
  }
  r.timers.advance(VqkMainWindowCloser::kFullscreenExitMs * 3);
  EXPECT_TRUE(r.main().visible);
  EXPECT_TRUE(hidden.isCanceled());
}

// The Qt window system: the main window's close button reaches the listeners alone while
// one is registered, and the minimum size outlives making the window resizable.
TEST(VqkMainWindowCloser, TheMainWindowsCloseButtonGoesToItsListenersWhileThereAreAny) {
  testing::gui_app();
  struct Counting : WindowListener {
    int told = 0;
    QFuture<void> onWindowClose() override {
      ++told;
      return QtFuture::makeReadyFuture();
    }
  } listener;
  QtWindowSystem windows;
  QQuickWindow window;
  windows.adopt_main(&window);
  int own_steps = 0;
  windows.on_close_request = [&](std::int64_t) { ++own_steps; };
  WindowController& c = *windows.controller(0);
  c.setPreventClose(true);
  c.show();
  windows.addListener(&listener);
  windows.addListener(&listener);  // once only
  window.close();
  ASSERT_TRUE(process_until([&] { return listener.told > 0; }));
  EXPECT_EQ(listener.told, 1);
  EXPECT_EQ(own_steps, 0);
  EXPECT_TRUE(window.isVisible());
  windows.removeListener(&listener);
  window.close();
  ASSERT_TRUE(process_until([&] { return own_steps > 0; }));
  EXPECT_EQ(listener.told, 1);

  c.setSize(QSizeF(1240, 800));
  c.setMinimumSize(QSizeF(1060, 700));
  c.setResizable(false);
  EXPECT_EQ(window.minimumSize(), QSize(1240, 800));
  c.setResizable(true);
  EXPECT_EQ(window.minimumSize(), QSize(1060, 700));
  EXPECT_EQ(c.size(), QSizeF(1240, 800));
  c.hide();
  EXPECT_EQ(c.size(), QSizeF(1240, 800));  // known while hidden, before the first show
}

TEST(VqkMainWindowCloser, TheMainTabPageListensOnlyInTheProductLookAndStopsWithIt) {
  for (bool product : {false, true}) {
    testing::RecordingCore core;
    core.answers["mainGetLocalOption:vqk-classic-ui"] = ui_abi::Value{std::string(product ? "" : "Y")};
    FakeTimerFactory timers;
    testing::TestWindow t("main", 0, &timers);
    CloserRig r;
    r.main().visible = true;
    auto page = std::make_unique<DesktopTabPage>(*t.w, [] { return new QObject; }, nullptr);
    page->listenWindowClose(r.windows, r.frames);
    EXPECT_EQ(page->closer() != nullptr, product);
    EXPECT_EQ(r.windows.notifyWindowClose(), product);
    EXPECT_EQ(r.main().visible, !product);
    page.reset();
    EXPECT_FALSE(r.windows.notifyWindowClose());
  }
}

}  // namespace
}  // namespace ui_core
