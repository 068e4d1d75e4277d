// The relative mouse mode badge over a window's tabs and per-peer map, and as drawn in
// both looks, light and dark (with QUILLON_UI_SCREENSHOTS set, as remote/<name>.png).
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQuickItem>

#include "recording_core.hpp"
#include "ui_core/tabs.hpp"
#include "ui_remote/relative_mouse_mode_hint.hpp"
#include "ui_remote/image_view.hpp"
#include "ui_core_testing.hpp"
#include "view_testing.hpp"
#include "window_fixture.hpp"

namespace ui_remote {
namespace {

using ui_abi::Value;
using ui_core::testing::process_until;

const char* const kExitTip = "Press Cmd+G to exit relative mouse mode.";

struct HintWindow {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  ui_core::DesktopTabController tabs{ui_core::DesktopTabType::remoteScreen, clock};
  QObject remote_page, camera_page;
  explicit HintWindow(bool product = false, bool dark = false) {
    core.answers["translate:rel-mouse-exit-{Cmd+G}-tip"] = Value{std::string(kExitTip)};
    core.answers["mainGetLocalOption:vqk-classic-ui"] = Value{std::string(product ? "" : "Y")};
    core.answers["mainGetLocalOption:theme"] = Value{std::string(dark ? "dark" : "light")};
    t = std::make_unique<ui_core::testing::TestWindow>("remote", 3, &clock);
    remote_page.setObjectName("remote");
    camera_page.setObjectName("camera");
  }
  void add(const char* key, QObject& page) {
    ui_core::TabInfo tab;
    tab.key = key;
    tab.page = &page;
    tabs.add(std::move(tab));
  }
  std::unique_ptr<RelativeMouseModeHint> hint() {
    return std::make_unique<RelativeMouseModeHint>(*t->w, tabs, [](const ui_core::TabInfo& tab) {
      return tab.page && tab.page->objectName() == QLatin1String("remote");
    });
  }
};

TEST(RelativeMouseModeHint, ShownOnlyForASelectedRemotePageWhosePeerHasTheModeOn) {
  HintWindow w;
  auto hint = w.hint();
  int changes = 0;
  QObject::connect(hint.get(), &RelativeMouseModeHint::changed, [&] { ++changes; });
  ui_core::StateGlobal& state = w.t->w->state();
  EXPECT_FALSE(hint->shown());  // no tabs
  state.setRelativeMouseMode("a", true);
  EXPECT_FALSE(hint->shown());

  w.add("a", w.remote_page);
  w.add("cam", w.camera_page);
  w.tabs.jumpTo(0);
  EXPECT_TRUE(hint->shown());
  EXPECT_EQ(hint->text(), kExitTip);

  // A camera tab hides it even though its peer has the mode on.
  state.setRelativeMouseMode("cam", true);
  w.tabs.jumpTo(1);
  EXPECT_FALSE(hint->shown());
  EXPECT_TRUE(hint->text().isEmpty());

  w.tabs.jumpTo(0);
  EXPECT_TRUE(hint->shown());
  state.setRelativeMouseMode("a", false);
  EXPECT_FALSE(hint->shown());
  state.setRelativeMouseMode("a", true);
  EXPECT_TRUE(hint->shown());
  state.removeRelativeMouseMode("a");
  EXPECT_FALSE(hint->shown());
  // Each flip was told once; a change elsewhere is not.
  const int told = changes;
  state.setRelativeMouseMode("other", true);
  EXPECT_EQ(changes, told);
}

constexpr const char* kHintRoot = R"(
import QtQuick
import QtQuick.Window
import Quillon.Core
import Quillon.Remote
Window {
  width: 420; height: 60; visible: true
  color: UiCore.theme.background
  property alias hint: hint
  RelativeMouseModeHint { id: hint; objectName: "hint"; x: 12; y: 18 }
}
)";

struct HintLook {
  bool product, dark;
};

struct RelativeMouseModeHintShots : ::testing::TestWithParam<HintLook> {};

TEST_P(RelativeMouseModeHintShots, TheBadgeAsDrawn) {
  const HintLook l = GetParam();
  HintWindow w(l.product, l.dark);
  w.add("a", w.remote_page);
  w.t->w->state().setRelativeMouseMode("a", true);
  auto hint = w.hint();
  register_remote_module();
  ASSERT_TRUE(w.t->show(kHintRoot));
  auto* item = qvariant_cast<QQuickItem*>(w.t->view->property("hint"));
  ASSERT_TRUE(item);
  item->setProperty("model", QVariant::fromValue<QObject*>(hint.get()));
  ASSERT_TRUE(process_until([&] { return item->isVisible() && item->width() > 100; }));
  auto* text = item->findChild<QQuickItem*>("relativeMouseModeHintText");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->property("text").toString(), kExitTip);
  EXPECT_EQ(text->property("textFormat").toInt(), Qt::PlainText);
  const QImage grab = w.t->view->grabWindow();
  // Orange under the badge's corner, the window's background beside it.
  const QColor badge = grab.pixelColor(QPoint(16, 30) * w.t->view->effectiveDevicePixelRatio());
  EXPECT_GT(badge.red(), 200);
  EXPECT_LT(badge.blue(), 80);
  ui_core::testing::save_screenshot(
      w.t->view.get(), QStringLiteral("remote/relative-mouse-hint-%1-%2")
                           .arg(l.product ? "product" : "classic", l.dark ? "dark" : "light"));
}

INSTANTIATE_TEST_SUITE_P(Looks, RelativeMouseModeHintShots,
                         ::testing::Values(HintLook{false, false}, HintLook{false, true}, HintLook{true, false}, HintLook{true, true}),
                         [](const ::testing::TestParamInfo<HintLook>& i) {
                           return std::string(i.param.product ? "Product" : "Classic") + (i.param.dark ? "Dark" : "Light");
                         });

}  // namespace
}  // namespace ui_remote
