// The toolbar's display pickers: the cycle's labels and steps, the miniature at mixed
// scales and for layouts it cannot draw, the row's turn on each edge, the privacy rule, and
// what choosing a display does (nothing for the shown one, this tab, or a window of its own).
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

#include "manual_ticker.hpp"
#include "recording_core.hpp"
#include "ui_core/shared_state.hpp"
#include "ui_models/session.hpp"
#include "ui_remote/monitor_menu.hpp"
#include "ui_remote/remote_toolbar.hpp"
#include "window_fixture.hpp"
#include "windows/fake_windows.hpp"

namespace ui_remote {
namespace {

using ui_abi::Value;
using ui_core::testing::process_until;

TEST(MonitorCycle, LabelsTooltipsAndSteps) {
  struct Case {
    int total, current;
    const char* label;
    std::optional<int> next;
  };
  const Case cases[] = {
      {3, 1, "2", 2}, {3, 2, "3", 0}, {3, -1, "*", 0}, {3, 7, "*", 0}, {2, 0, "1", 1}, {1, 0, "1", std::nullopt},
      {0, 0, "*", std::nullopt},
  };
  for (const Case& c : cases) {
    const MonitorCycle cycle{c.total, c.current};
    const std::string at = std::to_string(c.current) + " of " + std::to_string(c.total);
    EXPECT_EQ(cycle.label().toStdString(), c.label) << at;
    EXPECT_EQ(cycle.next(), c.next) << at;
  }
  EXPECT_EQ(MonitorCycle({3, 1}).tooltip("Switch display"), "Switch display (2/3)");
}

TEST(MonitorMiniature, DrawsScaledDisplaysAtTheirScaledSize) {
  ui_models::Display big, small;
  big.width = 3840;
  big.height = 2160;
  big.scale = 2;
  small.x = 1920;
  small.width = 1920;
  small.height = 1080;
  // The bounds as the session model gives them: sizes divided by their scales.
  const auto mini = monitorMiniature({big, small}, QRectF(0, 0, 3840, 1080));
  ASSERT_TRUE(mini);
  const double f = 32.0 / 1080 * 0.75, m = (32 - 1080 * f) / 2;
  EXPECT_DOUBLE_EQ(mini->height, 32);
  EXPECT_DOUBLE_EQ(mini->width, 3840 * f + 2 * m);
  ASSERT_EQ(mini->boxes.size(), 2u);
  for (const MiniatureBox& b : mini->boxes) {
    EXPECT_DOUBLE_EQ(b.rect.width(), 1920 * f) << b.index;
    EXPECT_DOUBLE_EQ(b.rect.height(), 1080 * f) << b.index;
    EXPECT_DOUBLE_EQ(b.fontSize, 0.65 * 1080 * f) << b.index;
  }
  EXPECT_DOUBLE_EQ(mini->boxes[0].rect.x(), m);
  EXPECT_DOUBLE_EQ(mini->boxes[1].rect.x(), 1920 * f + m);
}

TEST(MonitorMiniature, NoneForLayoutsWithoutAHeight) {
  ui_models::Display d;
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  for (const QRectF& bounds : {QRectF(0, 0, 100, 0), QRectF(0, 0, 100, -5), QRectF(0, 0, 100, nan),
                               QRectF(0, 0, 100, inf), QRectF(0, 0, nan, 10)})
    EXPECT_FALSE(monitorMiniature({d}, bounds)) << bounds.height();
  EXPECT_FALSE(monitorMiniature({d}, std::nullopt));
  EXPECT_FALSE(monitorMiniature({}, QRectF(0, 0, 10, 10)));
}

TEST(MonitorMenuRules, TheRowTurnsOnTheSideEdges) {
  EXPECT_EQ(monitorRowRotation(ToolbarEdge::Top), 0);
  EXPECT_EQ(monitorRowRotation(ToolbarEdge::Bottom), 0);
  EXPECT_EQ(monitorRowRotation(ToolbarEdge::Left), 90);
  EXPECT_EQ(monitorRowRotation(ToolbarEdge::Right), 270);
}

// A session of a peer with `displays` displays on a toolbar without a view, in window 5.
struct MonitorBench {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory clock;
  ui_core::testing::TestWindow t{QStringLiteral("remote"), 5, &clock};
  ui_core::testing::FakeWindowSystem windows;
  std::shared_ptr<ui_models::FFI> ffi = std::make_shared<ui_models::FFI>(*t.w);
  std::unique_ptr<ToolbarState> state = std::make_unique<ToolbarState>(*t.w);
  std::unique_ptr<RemoteToolbar> toolbar;
  std::shared_ptr<ui_core::ObservableInt> current;
  QStringList toMain;

  MonitorBench(int displays, bool multiUi) {
    ffi->id = QStringLiteral("peer");
    ffi->windowHooks.windows = &windows;
    ui_models::PeerInfo& pi = ffi->ffiModel()->pi;
    pi.isSet = true;
    pi.isSupportMultiUiSession = multiUi;
    for (int i = 0; i < displays; ++i) {
      ui_models::Display d;
      d.x = 1920 * i;
      d.width = 1920;
      d.height = 1080;
      pi.displays.push_back(d);
    }
    current = ui_core::CurrentDisplayState.init(t.w->registry(), "peer");
    windows.bus().set_handler(0, [this](std::int64_t, const QString& method, const QJsonValue& arg) {
      toMain << method + " " + arg.toString();
      return QtFuture::makeReadyFuture(QJsonValue());
    });
    ToolbarHooks hooks;
    hooks.ticker = [] { return std::make_unique<testing::ManualTicker>(); };
    toolbar = std::make_unique<RemoteToolbar>(*t.w, QStringLiteral("peer"), *ffi, *state, std::move(hooks));
  }
  ~MonitorBench() {
    toolbar.reset();
    ffi.reset();
  }
  void show(int display) {
    ffi->ffiModel()->pi.currentDisplay = display;
    current->set(display);
  }
  MonitorMenu& menu() { return *qobject_cast<MonitorMenu*>(toolbar->slot(4)); }
  MonitorSwitch& cycle() { return *qobject_cast<MonitorSwitch*>(toolbar->slot(2)); }
};

TEST(MonitorMenuRules, ChoosingADisplayOpensItHereOrInAWindowOfItsOwn) {
  struct Case {
    const char* name;
    bool multiUi;
    const char* individual;
    int current, chosen;
    // "switch N" (this tab), "window N" (its own window) or "" (nothing).
    const char* expect;
  };
  const Case cases[] = {
      {"this tab", true, "N", 0, 1, "switch 1"},
      {"all displays", true, "N", 0, -1, "switch -1"},
      {"own window", true, "Y", 0, 1, "window 1"},
      {"old peer stays in the tab", false, "Y", 0, 1, "switch 1"},
      {"the shown display", true, "N", 1, 1, ""},
      {"the shown display, own windows", true, "Y", 1, 1, ""},
  };
  for (const Case& c : cases) {
    MonitorBench b(3, c.multiUi);
    b.core.answers["sessionGetDisplaysAsIndividualWindows"] = Value{std::string(c.individual)};
    b.show(c.current);
    b.menu().choose(c.chosen, true);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    const std::string expect = c.expect;
    EXPECT_EQ(b.core.calls_of("sessionSwitchDisplay").size(), expect.starts_with("switch") ? 1u : 0u) << c.name;
    if (expect.starts_with("window")) {
      ASSERT_TRUE(process_until([&] { return !b.toMain.isEmpty(); })) << c.name;
      ASSERT_EQ(b.toMain.size(), 1) << c.name;
      ASSERT_TRUE(b.toMain[0].startsWith("open_monitor_session ")) << c.name;
      const QJsonObject o = QJsonDocument::fromJson(b.toMain[0].mid(21).toUtf8()).object();
      EXPECT_EQ(o.value("display").toInt(), c.chosen) << c.name;
      EXPECT_EQ(o.value("window_id").toInt(), 5) << c.name;
      EXPECT_EQ(o.value("display_count").toInt(), 3) << c.name;
      EXPECT_FALSE(o.contains("screen_rect")) << c.name;
    } else {
      EXPECT_TRUE(b.toMain.isEmpty()) << c.name;
    }
    if (expect.starts_with("switch")) {
      EXPECT_EQ(b.ffi->ffiModel()->pi.currentDisplay, c.chosen) << c.name;
    }
  }
}

TEST(MonitorMenuRules, TheButtonsAndWhatShows) {
  for (bool multiUi : {false, true}) {
    MonitorBench b(2, multiUi);
    b.core.answers["mainGetUserDefaultOption:show_monitors_toolbar"] = Value{std::string("Y")};
    b.show(1);
    const QVariantList row = b.menu().buttons();
    ASSERT_EQ(row.size(), multiUi ? 3 : 2);
    EXPECT_TRUE(b.menu().multi());
    EXPECT_TRUE(row[1].toMap().value("current").toBool());
    for (const QVariant& v : row) EXPECT_TRUE(v.toMap().value("tooltip").toString().isEmpty());
    if (multiUi) {
      EXPECT_TRUE(row[2].toMap().value("all").toBool());
    }
    EXPECT_EQ(b.menu().supportsIndividualWindows(), multiUi);
    EXPECT_TRUE(b.menu().shown());
    EXPECT_EQ(b.menu().miniature().size(), 2);
  }
  MonitorBench one(1, true);
  EXPECT_FALSE(one.menu().shown());
  EXPECT_FALSE(one.cycle().shown());
}

TEST(MonitorSwitchRules, ShownByTheOptionsAndSteppingWraps) {
  struct Case {
    const char *main, *min;
    bool shown, minimized;
  };
  const Case cases[] = {{"Y", "Y", true, true}, {"Y", "N", true, false}, {"N", "Y", false, false}, {"", "", false, false}};
  for (const Case& c : cases) {
    MonitorBench b(3, false);
    b.core.answers["mainGetLocalOption:allow-monitor-switch-main-toolbar"] = Value{std::string(c.main)};
    b.core.answers["mainGetLocalOption:allow-monitor-switch-min-toolbar"] = Value{std::string(c.min)};
    EXPECT_EQ(b.cycle().shown(), c.shown) << c.main << c.min;
    EXPECT_EQ(b.cycle().minimizedShown(), c.minimized) << c.main << c.min;
  }
  MonitorBench b(3, false);
  b.show(2);
  EXPECT_EQ(b.cycle().label(), "3");
  b.cycle().next();
  EXPECT_EQ(b.ffi->ffiModel()->pi.currentDisplay, 0);
  b.show(-1);
  EXPECT_EQ(b.cycle().label(), "*");
  b.cycle().next();
  EXPECT_EQ(b.ffi->ffiModel()->pi.currentDisplay, 0);
}

}  // namespace
}  // namespace ui_remote
