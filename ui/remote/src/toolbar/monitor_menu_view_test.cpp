// The display pickers as drawn, in both looks, light and dark, for a peer of three displays
// at mixed scales: the monitor row along the top and turned along the side edges, the
// submenu's miniature and its open popup, and the switch with the current display's number
// on the toolbar and beside it collapsed;
// the windows are kept for a person in build/ui-screenshots/menus/.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQuickItem>
#include <QTest>

#include "toolbar/toolbar_testing.hpp"
#include "ui_core/shared_state.hpp"
#include "ui_core_testing.hpp"
#include "ui_models/session.hpp"
#include "ui_remote/monitor_menu.hpp"
#include "ui_remote/remote_toolbar.hpp"
#include "view_testing.hpp"
#include "window_fixture.hpp"

namespace ui_remote {
namespace {

using ui_core::testing::process_until;
using ui_core::testing::shown_item;

struct MonitorLookCase {
  bool product, dark;
  std::string name() const { return std::string(product ? "product" : "classic") + (dark ? "-dark" : "-light"); }
};

// A 4K display at scale 2, a full HD one beside it and a smaller one below.
void threeDisplays(ui_models::FFI& ffi) {
  ui_models::PeerInfo& pi = ffi.ffiModel()->pi;
  pi.isSet = true;
  pi.isSupportMultiUiSession = true;
  pi.platform = QStringLiteral("Windows");
  ui_models::Display hidpi, full, small;
  hidpi.width = 3840;
  hidpi.height = 2160;
  hidpi.scale = 2;
  full.x = 1920;
  full.width = 1920;
  full.height = 1080;
  small.x = 1920;
  small.y = 1080;
  small.width = 1280;
  small.height = 1024;
  pi.displays = {hidpi, full, small};
  pi.currentDisplay = 1;
}

class MonitorToolbarShots : public ::testing::TestWithParam<MonitorLookCase> {};

TEST_P(MonitorToolbarShots, TheRowOnEachEdgeAndTheMiniatureAtMixedScales) {
  const MonitorLookCase look = GetParam();
  testing::ToolbarCore core;
  core.localOptions["vqk-classic-ui"] = look.product ? "" : "Y";
  core.localOptions["allow-multi-edge-toolbar-dock"] = "Y";
  core.localOptions["allow-monitor-switch-main-toolbar"] = "Y";
  core.localOptions["allow-monitor-switch-min-toolbar"] = "Y";
  ui_core::testing::TestWindow t{"remote", 9};
  ASSERT_TRUE(t.show());
  t.w->theme().setDark(look.dark);
  auto* page = qvariant_cast<QQuickItem*>(t.view->property("page"));
  ASSERT_TRUE(page);
  ui_core::CurrentDisplayState.init(t.w->registry(), "peer")->set(1);
  const QString dir = QString::fromStdString("menus/monitor-" + look.name() + "-");

  for (bool row : {true, false}) {
    core.answers["mainGetUserDefaultOption:show_monitors_toolbar"] = ui_abi::Value{std::string(row ? "Y" : "")};
    for (const char* edge : row ? std::vector<const char*>{"top", "right", "left"} : std::vector<const char*>{"top"}) {
      SCOPED_TRACE(std::string(edge) + (row ? " row" : " submenu"));
      core.peerOptions["remote-menubar-edge"] = edge;
      core.peerOptions["remote-menubar-frac"] = "0.5";
      ui_models::FFI session{*t.w};
      session.id = QStringLiteral("peer");
      threeDisplays(session);
      ToolbarState state(*t.w);
      RemoteToolbar tb(*t.w, QStringLiteral("peer"), session, state, {}, page);
      QQuickItem* unit = nullptr;
      ASSERT_TRUE(process_until([&] {
        unit = shown_item(t.view.get(), "remote_toolbar_root");
        return unit && tb.shown() && tb.measuredSize() && unit->width() > 0 && shown_item(unit, "toolbarSlot4");
      }));
      QQuickItem* menu = shown_item(unit, "toolbarSlot4");
      QQuickItem* cycle = shown_item(unit, "toolbarSlot2");
      ASSERT_TRUE(menu && cycle);
      auto* label = shown_item(cycle, "monitorSwitchLabel");
      ASSERT_TRUE(label);
      EXPECT_EQ(label->property("text").toString(), "2");
      const bool side = std::string(edge) != "top";
      if (row) {
        // Three displays and all of them; along a side the row runs down the toolbar.
        for (int i : {0, 1, 2, -1}) EXPECT_TRUE(shown_item(menu, QStringLiteral("monitorButton%1").arg(i))) << i;
        EXPECT_EQ(menu->height() > menu->width(), side);
        ASSERT_TRUE(process_until([&] { return tb.measuredSize() == QSizeF(unit->width(), unit->height()); }));
        ui_core::testing::save_screenshot(t.view.get(), dir + "row-" + edge);
        // Collapsed: the switch's copy beside the handle, with the current display's number.
        tb.switchCollapse();
        QQuickItem* minimized = nullptr;
        ASSERT_TRUE(process_until([&] {
          minimized = shown_item(unit, "toolbarMinimizedMonitorSlot");
          return minimized && minimized->width() > 0;
        }));
        ui_core::testing::save_screenshot(t.view.get(), dir + "collapsed-" + edge);
        tb.switchCollapse();
      } else {
        QQuickItem* button = shown_item(menu, "monitorSubmenuButton");
        ASSERT_TRUE(button);
        auto* model = qobject_cast<MonitorMenu*>(tb.slot(4));
        ASSERT_TRUE(model);
        // The 4K display drawn at its scaled size: as high as the full HD one.
        const QVariantList boxes = model->miniature();
        ASSERT_EQ(boxes.size(), 3);
        EXPECT_DOUBLE_EQ(boxes[0].toMap()["height"].toDouble(), boxes[1].toMap()["height"].toDouble());
        EXPECT_NEAR(button->width(), model->miniatureWidth() + 8, 0.5);
        ui_core::testing::save_screenshot(t.view.get(), dir + "miniature");
        ui_core::testing::click_item(t.view.get(), button);
        ASSERT_TRUE(process_until([&] {
          QQuickItem* b = shown_item(t.view.get(), "monitorButton-1");
          return b && b->width() > 0;
        }));
        for (int i = 0; i < 5; ++i) QTest::qWait(20);
        ui_core::testing::save_screenshot(t.view.get(), dir + "submenu");
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Looks, MonitorToolbarShots,
                         ::testing::Values(MonitorLookCase{true, false}, MonitorLookCase{true, true},
                                           MonitorLookCase{false, false}, MonitorLookCase{false, true}),
                         [](const auto& info) {
                           std::string n = info.param.name();
                           std::erase(n, '-');
                           return n;
                         });

}  // namespace
}  // namespace ui_remote
