// The screen adjustor: the fitted frame's rules (299 refused, 300 taken, never shrunk,
// moved inside the screen), the screen a window lies on, when the menu offers the fit
// (view style, remote tabs, full screen against the host's work area) and the fit itself,
// which leaves full screen and waits before it measures.
#include <gtest/gtest.h>

#include <QJsonDocument>

#include <limits>

#include "recording_core.hpp"
#include "ui_core_testing.hpp"
#include "ui_core/shared_state.hpp"
#include "ui_models/session.hpp"
#include "ui_remote/screen_adjustor.hpp"
#include "window_fixture.hpp"
#include "windows/fake_windows.hpp"

namespace ui_remote {
namespace {

using ui_abi::Value;
using ui_core::testing::process_until;

const QRectF kAdjustScreen(0, 25, 1920, 1055);

TEST(ScreenAdjustorFit, FitsThePictureCentredAndInsideTheScreen) {
  struct Case {
    const char* name;
    QRectF frame;
    QSizeF view, picture;
    std::optional<QRectF> fitted;
  };
  const QRectF f(100, 100, 800, 600);
  const QSizeF v(800, 600);
  const Case cases[] = {
      {"300 wide is taken", f, v, {298, 500}, QRectF(350, 135, 300, 530)},
      {"299 wide is refused", f, v, {297, 500}, std::nullopt},
      {"300 high is taken", f, v, {500, 270}, QRectF(249, 250, 502, 300)},
      {"299 high is refused", f, v, {500, 269}, std::nullopt},
      {"wider than the screen is refused", f, v, {1919, 500}, std::nullopt},
      {"higher than the screen is refused", f, v, {500, 1026}, std::nullopt},
      {"as large as the screen", f, v, {1918, 1025}, QRectF(0, 25, 1920, 1055)},
      {"moved left to the screen's right edge", QRectF(1500, 100, 800, 600), v, {1000, 500},
       QRectF(918, 135, 1002, 530)},
      {"moved down below the screen's top", QRectF(100, -200, 800, 600), v, {500, 500}, QRectF(249, 25, 502, 530)},
      {"moved up to the screen's bottom", QRectF(100, 900, 800, 600), v, {500, 500}, QRectF(249, 550, 502, 530)},
      {"the window's own decorations are kept", QRectF(100, 100, 800, 630), v, {500, 500},
       QRectF(249, 135, 502, 560)},
      {"a view larger than its frame", f, {810, 600}, {500, 500}, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fitWindowFrame({c.frame, c.view, c.picture, QSizeF(2, 30), kAdjustScreen}), c.fitted) << c.name;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(fitWindowFrame({f, v, {nan, 500}, QSizeF(2, 30), kAdjustScreen}));
  EXPECT_FALSE(fitWindowFrame({f, v, {500, 500}, QSizeF(2, 30), QRectF(0, 0, nan, 100)}));
}

TEST(ScreenAdjustorFit, TheScreenOfAWindow) {
  const std::vector<ui_core::ScreenInfo> screens{{QRectF(0, 0, 1920, 1080), QRectF(0, 25, 1920, 1055), 1},
                                                 {QRectF(1920, 0, 1280, 1024), QRectF(1920, 0, 1280, 1024), 2}};
  EXPECT_EQ(screenOfFrame(QRectF(100, 100, 800, 600), screens)->scaleFactor, 1);
  EXPECT_EQ(screenOfFrame(QRectF(1800, 100, 800, 600), screens)->scaleFactor, 2);
  // The centre off every screen: the one it overlaps most.
  EXPECT_EQ(screenOfFrame(QRectF(1000, 900, 1000, 400), screens)->scaleFactor, 1);
  EXPECT_FALSE(screenOfFrame(QRectF(5000, 5000, 10, 10), screens));
}

// A session window (id 5) of 800 × 600 at 100, 100 on one 1920 × 1080 screen, showing one
// display of `width` × `height`, one remote pixel per screen pixel.
struct AdjustorBench {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory clock;
  ui_core::testing::TestWindow t{QStringLiteral("remote"), 5, &clock};
  ui_core::testing::FakeWindowSystem windows;
  std::shared_ptr<ui_models::FFI> ffi = std::make_shared<ui_models::FFI>(*t.w);
  std::shared_ptr<ui_core::ObservableInt> tabs = ui_core::RemoteCountState::init(t.w->registry());
  int exits = 0;
  std::unique_ptr<ScreenAdjustor> adjustor;

  explicit AdjustorBench(int width, int height) {
    for (int i = 0; i < 5; ++i) windows.createWindow(QString());
    windows.fake(5)->rect = QRectF(100, 100, 800, 600);
    windows.fake(5)->visible = true;
    ffi->windowHooks.windows = &windows;
    ui_models::Display d;
    d.width = width;
    d.height = height;
    ffi->ffiModel()->pi.displays = {d};
    ffi->canvasModel()->setWindow(QSizeF(800, 600), 1, false);
    core.answers["sessionGetViewStyle"] = Value{std::string("original")};
    tabs->set(1);
    adjustor = std::make_unique<ScreenAdjustor>(*ffi, [this] {
      ++exits;
      t.w->state().setFullscreen(false, false);
      ffi->canvasModel()->setWindow(QSizeF(800, 600), 1, false);
    });
  }
  ~AdjustorBench() {
    adjustor.reset();
    ffi.reset();
  }
  void fullscreen() {
    t.w->state().setFullscreen(true, false);
    ffi->canvasModel()->setWindow(QSizeF(800, 600), 1, true);
  }
  std::optional<bool> offered() {
    QFuture<bool> f = adjustor->isWindowCanBeAdjusted();
    if (!process_until([&] { return f.isFinished(); })) return std::nullopt;
    return f.result();
  }
};

TEST(ScreenAdjustorRules, OfferedOnlyForTheOriginalStyleInTheOnlyTabWhenThePictureFits) {
  struct Case {
    const char* name;
    const char* style;
    int tabs, width, height;
    bool hidden, offered;
  };
  const Case cases[] = {
      {"original", "original", 1, 1280, 720, false, true},
      {"adaptive", "adaptive", 1, 1280, 720, false, false},
      {"custom", "custom", 1, 1280, 720, false, false},
      {"no style", "", 1, 1280, 720, false, false},
      {"two remote tabs", "original", 2, 1280, 720, false, false},
      {"hidden window", "original", 1, 1280, 720, true, false},
      {"larger than the screen", "original", 1, 2560, 1440, false, false},
      {"as wide as the screen", "original", 1, 1918, 720, false, true},
  };
  for (const Case& c : cases) {
    AdjustorBench b(c.width, c.height);
    b.core.answers["sessionGetViewStyle"] = Value{std::string(c.style)};
    b.tabs->set(c.tabs);
    b.windows.fake(5)->visible = !c.hidden;
    EXPECT_EQ(b.offered(), c.offered) << c.name;
    QFuture<TextMenus> entries = b.adjustor->adjustWindow();
    ASSERT_TRUE(process_until([&] { return entries.isFinished(); })) << c.name;
    EXPECT_EQ(entries.result().size(), c.offered ? 2u : 0u) << c.name;
  }
}

TEST(ScreenAdjustorRules, InFullScreenTheMenuMeasuresWithTheWindowedInsetsAgainstTheWorkArea) {
  struct Case {
    const char* name;
    QVariant workArea;
    int width;
    bool offered;
  };
  const Case cases[] = {
      {"as wide as the work area", QVariantList{1000.0, 700.0}, 998, true},
      {"wider than the work area", QVariantList{1000.0, 700.0}, 999, false},
      {"no answer", QVariant(), 898, false},
      {"three numbers", QVariantList{1000.0, 700.0, 1.0}, 898, false},
      {"not numbers", QVariantList{QStringLiteral("a"), QStringLiteral("b")}, 898, false},
      {"not positive", QVariantList{0.0, 700.0}, 898, false},
      {"not finite", QVariantList{std::numeric_limits<double>::infinity(), 700.0}, 898, false},
  };
  for (const Case& c : cases) {
    AdjustorBench b(c.width, 600);
    b.fullscreen();
    b.t.services.host.answers["getMacOSWorkAreaSize"] = c.workArea;
    EXPECT_EQ(b.offered(), c.offered) << c.name;
    ASSERT_FALSE(b.t.services.host.calls.empty()) << c.name;
    EXPECT_EQ(b.t.services.host.calls.back().method, "getMacOSWorkAreaSize") << c.name;
  }
}

TEST(ScreenAdjustorRules, TheFitLeavesFullScreenWaitsAndIsNoLongerMaximised) {
  AdjustorBench b(1280, 720);
  b.fullscreen();
  b.t.w->state().setMaximized(true);
  QFuture<void> done = b.adjustor->doAdjustWindow();
  EXPECT_EQ(b.exits, 1);
  b.windows.log.clear();
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(b.windows.log.isEmpty());
  b.clock.advance(ScreenAdjustor::kLeaveFullscreenMs);
  ASSERT_TRUE(process_until([&] { return done.isFinished(); }));
  // 1280 + 2 by 720 + 30, centred on the window and moved onto the screen's usable area.
  EXPECT_EQ(b.windows.log, QStringList{"frame 5 0,25 1282x750"});
  EXPECT_FALSE(b.t.w->state().isMaximized());
}

TEST(ScreenAdjustorRules, AFitThatDoesNotFitMovesNothing) {
  AdjustorBench b(2560, 1440);
  b.t.w->state().setMaximized(true);
  QFuture<void> done = b.adjustor->doAdjustWindow();
  ASSERT_TRUE(process_until([&] { return done.isFinished(); }));
  EXPECT_EQ(b.exits, 1);
  EXPECT_TRUE(b.windows.log.filter("frame").isEmpty());
  EXPECT_TRUE(b.t.w->state().isMaximized());
}

}  // namespace
}  // namespace ui_remote

namespace ui_remote {
namespace {

// The fake windows on the screens the X display has.
struct OnXScreens : ui_core::testing::FakeWindowSystem {
  ui_core::QtScreens qt;
  ui_core::Screens& screens() override { return qt; }
};

// On a virtual display of two separate X screens of 1280 × 1024 (UiRemote.TwoScreens): the
// second lies beside the first, and a window there is fitted against it.
TEST(ScreenAdjustorOnScreens, ThePictureMustFitTheScreenTheWindowIsOn) {
  if (!qEnvironmentVariableIsSet("QUILLON_UI_ON_DISPLAY")) GTEST_SKIP() << "on a display of two X screens only";
  ui_core::testing::gui_app();
  const std::vector<ui_core::ScreenInfo> screens = ui_core::QtScreens().list();
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_EQ(screens[0].frame, QRectF(0, 0, 1280, 1024));
  EXPECT_EQ(screens[1].frame, QRectF(1280, 0, 1280, 1024));
  struct Case {
    int width, height;
    bool offered;
  };
  for (const Case& c : {Case{1920, 1080, false}, Case{1280, 720, false}, Case{1024, 700, true}}) {
    AdjustorBench b(c.width, c.height);
    OnXScreens windows;
    for (int i = 0; i < 5; ++i) windows.createWindow(QString());
    windows.fake(5)->rect = QRectF(1280 + 100, 100, 800, 600);
    windows.fake(5)->visible = true;
    b.ffi->windowHooks.windows = &windows;
    EXPECT_EQ(b.offered(), c.offered) << c.width << "x" << c.height;
    ASSERT_TRUE(b.adjustor->currentScreen());
    EXPECT_EQ(b.adjustor->currentScreen()->frame, screens[1].frame);
  }
}

}  // namespace
}  // namespace ui_remote
