// The display menu as drawn from the toolbar, in both looks, light and dark: its sections
// for a remote-desktop session with the custom view style (the custom scale row in the open
// drop-down) and edge scrolling (its thickness slider), and the reduced menu of a
// view-camera session. Kept for a person in
// build/ui-screenshots/menus/.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QTest>

#include <functional>

#include "toolbar/toolbar_testing.hpp"
#include "ui_core_testing.hpp"
#include "ui_models/session.hpp"
#include "ui_remote/remote_toolbar.hpp"
#include "ui_remote/show_menu.hpp"
#include "view_testing.hpp"
#include "window_fixture.hpp"

namespace ui_remote {
namespace {

using ui_core::testing::process_until;
using ui_core::testing::shown_item;

QQuickItem* displayRow(QQuickWindow* window, const QString& text) {
  for (QQuickItem* i : ui_core::testing::all_items(window->contentItem())) {
    if (!i->isVisible()) continue;
    // A submenu's row ends in its arrow.
    for (const char* kind : {"menuItem:", "vqkMenuRow:"})
      if (i->objectName() == kind + text || i->objectName().startsWith(kind + text + " ")) return i;
  }
  return nullptr;
}

// Each look by its name in the screenshots.
void inEachLook(const std::function<void(bool product, bool dark, const std::string& name)>& run) {
  for (bool product : {false, true})
    for (bool dark : {false, true}) {
      const std::string name =
          std::string(product ? "product" : "classic") + (dark ? "-dark" : "-light");
      SCOPED_TRACE(name);
      run(product, dark, name);
    }
}

TEST(DisplayMenuShots, TheSectionsOfEachSessionKindWithTheCustomScaleRow) {
  inEachLook([](bool product, bool dark, const std::string& lookName) {
    testing::ToolbarCore core;
    core.localOptions["vqk-classic-ui"] = product ? "" : "Y";
    core.answers["sessionGetViewStyle"] = ui_abi::Value{std::string("custom")};
    core.answers["sessionGetScrollStyle"] = ui_abi::Value{std::string("scrolledge")};
    core.answers["sessionGetImageQuality"] = ui_abi::Value{std::string("balanced")};
    ui_core::FakeTimerFactory clock;
    ui_core::testing::TestWindow t{"remote", 9, &clock};
    ASSERT_TRUE(t.show());
    t.w->theme().setDark(dark);
    auto* page = qvariant_cast<QQuickItem*>(t.view->property("page"));
    ASSERT_TRUE(page);
    struct Kind {
      const char* name;
      ui_models::ConnType type;
      bool resolutions;
    } kinds[] = {{"camera", ui_models::ConnType::viewCamera, false},
                 {"remote", ui_models::ConnType::defaultConn, true}};
    for (const Kind& k : kinds) {
      SCOPED_TRACE(k.name);
      ui_models::FFI session{*t.w};
      session.id = "peer";
      session.connType = k.type;
      auto& pi = session.ffiModel()->pi;
      pi.isSet = true;
      pi.platform = "Windows";
      pi.version = "1.3.0";
      ui_models::Display d;
      d.width = 1920;
      d.height = 1080;
      d.originalWidth = 1920;
      d.originalHeight = 1080;
      pi.displays = {d};
      pi.resolutions = {{1920, 1080}, {1600, 900}, {1280, 720}};
      ToolbarState state(*t.w);
      RemoteToolbar tb(*t.w, QStringLiteral("peer"), session, state, {}, page, nullptr);
      QQuickItem* button = nullptr;
      ASSERT_TRUE(process_until([&] {
        button = shown_item(t.view.get(), "toolbarSlot6:button");
        return button && tb.shown() && button->width() > 0;
      }));
      tb.imageHover(true);
      const QPointF c = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
      QTest::mouseClick(t.view.get(), Qt::LeftButton, Qt::NoModifier, c.toPoint());
      const QString custom = t.w->translate("Scale custom");
      const bool opened = process_until([&] {
        return displayRow(t.view.get(), custom) && shown_item(t.view.get(), "customScaleSlider");
      });
      ASSERT_TRUE(opened);
      EXPECT_NE(displayRow(t.view.get(), t.w->translate("Image Quality")), nullptr);
      EXPECT_NE(displayRow(t.view.get(), t.w->translate("ScrollAuto")), nullptr);
      // Scrolling at the edge: its thickness, which the core does not give, shows 100 and
      // nothing is written while it is not moved.
      QQuickItem* thickness = shown_item(t.view.get(), "edgeThicknessSlider");
      ASSERT_NE(thickness, nullptr);
      EXPECT_EQ(thickness->property("value").toDouble(), 100);
      EXPECT_TRUE(core.calls_of("sessionSetEdgeScrollEdgeThickness").empty());
      EXPECT_EQ(displayRow(t.view.get(), t.w->translate("Resolution")) != nullptr, k.resolutions);
      for (int i = 0; i < 5; ++i) QTest::qWait(20);
      ui_core::testing::save_screenshot(
          t.view.get(),
          QString::fromStdString("menus/display-" + std::string(k.name) + "-" + lookName));
      tb.menuScope().closeAll();
      ASSERT_TRUE(process_until([&] { return !tb.menuScope().isOpen(); }));
      clock.advance(ToolbarSubmenuButton::kReopenGuardMs);
    }
  });
}

}  // namespace
}  // namespace ui_remote
