// The keyboard menu opened from its toolbar button in both looks, light and dark, and the
// product look's display panel light and dark, as drawn; the windows are kept for a
// person in build/ui-screenshots/menus/.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQuickItem>
#include <QTest>

#include "toolbar/toolbar_testing.hpp"
#include "remote_items.hpp"
#include "ui_core_testing.hpp"
#include "ui_models/session.hpp"
#include "ui_remote/display_panel.hpp"
#include "ui_remote/keyboard_menu.hpp"
#include "ui_remote/menu_route.hpp"
#include "ui_remote/remote_toolbar.hpp"
#include "view_testing.hpp"
#include "window_fixture.hpp"

namespace ui_remote {
namespace {

using ui_core::testing::process_until;

// The two flags pick one of four pictures. name() joins them with a dash for the file name, as in
// "classic-dark"; the test name further down needs that dash taken out again.
struct ShotLook {
  bool product, dark;
  std::string name() const { return std::string(product ? "product" : "classic") + (dark ? "-dark" : "-light"); }
};

// Gives the first match in the order of all_items, or null when no item has that name yet, so
// callers can ask again inside a polling loop until the item appears.
QQuickItem* namedItem(QQuickItem* root, const QString& name) {
  for (QQuickItem* i : ui_core::testing::all_items(root))
    if (i->objectName() == name) return i;
  return nullptr;
}

class KeyboardMenuToolbarShots : public ::testing::TestWithParam<ShotLook> {};

TEST_P(KeyboardMenuToolbarShots, TheMenuOpensUnderItsButtonWithItsModes) {
  const ShotLook look = GetParam();
  testing::ToolbarCore core;
  // The look is set before the window and the toolbar exist, so what they read while being built
  // already has it.
  core.localOptions["vqk-classic-ui"] = look.product ? "" : "Y";
  // Both answers are in place before the menu asks for its modes; the wait for a radio entry below
  // depends on them.
  core.answers["sessionIsKeyboardModeSupported"] = ui_abi::Value{true};
  core.answers["sessionGetKeyboardMode"] = ui_abi::Value{std::string("map")};
  ui_core::testing::TestWindow t{"remote", 9};
  ASSERT_TRUE(t.show());
  t.w->theme().setDark(look.dark);
  auto* page = qvariant_cast<QQuickItem*>(t.view->property("page"));
  ASSERT_TRUE(page);
  // The session, the toolbar state and the toolbar live on the stack and go in reverse order, so
  // the toolbar is gone before the session and state it was given.
  ui_models::FFI session{*t.w, QUuid::createUuid()};
  session.id = QStringLiteral("peer");
  // No peer connects here, so the peer's facts are written by hand, before the toolbar is built
  // from them.
  session.ffiModel()->pi.isSet = true;
  session.ffiModel()->pi.platform = QStringLiteral("Windows");
  session.ffiModel()->pi.version = QStringLiteral("1.3.0");
  ToolbarState state(*t.w);
  RemoteToolbar tb(*t.w, QStringLiteral("peer"), session, state, {}, page, nullptr);
  // Slot 7 holds the keyboard menu, and the same number appears in the button's object name below.
  // Moving the slot means changing both.
  auto* menu = qobject_cast<KeyboardMenu*>(tb.slot(7));
  ASSERT_TRUE(menu);
  QQuickItem* button = nullptr;
  // The button comes with the scene, and its width stays 0 until it is laid out. Waiting for a
  // width gives the menu a real place to open under.
  ASSERT_TRUE(process_until([&] {
    button = namedItem(t.view->contentItem(), QStringLiteral("toolbarSlot7:button"));
    return button && button->width() > 0;
  }));
  menu->press(button);
  ASSERT_TRUE(menu->menuOpen());
  // The mode entries come with the read, then the drop-down is drawn again.
  ASSERT_TRUE(process_until([&] {
    // The rows are built anew on each turn. The empty check must come first, since front() on an
    // empty list is undefined; a radio entry in front tells that the modes have arrived.
    const KeyboardMenuRows rows = menu->rows();
    return !rows.empty() && std::holds_alternative<TRadioMenu<QString>>(rows.front());
  }));
  // The route may still be null while the drop-down is being drawn again, so it is fetched and
  // checked on each turn and not kept.
  ASSERT_TRUE(process_until([&] { return menu->openRoute() && menu->openRoute()->isOpen(); }));
  // Keeps the event loop turning for a moment so that the open drop-down is painted before the
  // window is captured.
  QTest::qWait(50);
  ui_core::testing::save_screenshot(t.view.get(), QString::fromStdString("menus/keyboard-menu-" + look.name()));
  menu->close();
  // Closing takes effect at once; no events are run between the call and this check.
  EXPECT_FALSE(menu->menuOpen());
}

INSTANTIATE_TEST_SUITE_P(Looks, KeyboardMenuToolbarShots,
                         ::testing::Values(ShotLook{true, false}, ShotLook{true, true}, ShotLook{false, false},
                                           ShotLook{false, true}),
                         [](const auto& info) {
                           // Test names in GoogleTest may hold only letters, digits and
                           // underscores, so "product-dark" becomes "productdark". The four names
                           // stay distinct without the dash.
                           std::string n = info.param.name();
                           n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
                           return n;
                         });

// Places the panel over a coloured gradient that is also its backdrop, so see-through parts show
// up in the picture. The panel property is required, so creating the item without it fails. A
// plain rectangle 36 high fills the place of the custom scale control.
constexpr const char* kPanelQml = R"(
import QtQuick
import Quillon.Remote
Item {
  id: shot
  anchors.fill: parent
  required property QtObject panel
  Rectangle {
    id: picture
    anchors.fill: parent
    gradient: Gradient {
      orientation: Gradient.Horizontal
      GradientStop { position: 0; color: "#3060C0" }
      GradientStop { position: 1; color: "#30A060" }
    }
  }
  DisplayPanelView {
    id: view
    panel: shot.panel
    x: 20; y: 10
    backdrop: picture
    customScaleDelegate: Rectangle { implicitHeight: 36; radius: 10; color: "#40808080" }
  }
}
)";

// Wraps a value in a future that has already finished, so the panel's sources answer without a
// core behind them.
template <class T>
QFuture<T> shotList(T value) {
  return QtFuture::makeReadyFuture(std::move(value));
}

class DisplayPanelToolbarShots : public ::testing::TestWithParam<bool> {};

TEST_P(DisplayPanelToolbarShots, TheTilesOfEverySection) {
  const bool dark = GetParam();
  testing::ToolbarCore core;
  ui_core::testing::TestWindow t{"remote", 9};
  ASSERT_TRUE(t.show());
  t.w->theme().setDark(dark);
  // Wide enough for the whole panel: it starts at x 20 and is 428 wide, so it ends at 448 of 480.
  t.view->resize(480, 760);
  auto* page = qvariant_cast<QQuickItem*>(t.view->property("page"));
  ASSERT_TRUE(page);
  auto choose = [](const QString&) {};
  // radio refers to choose, and the sources below copy radio, so choose has to be declared before
  // the sources and the panel. The third argument is the same for a whole group and names the
  // chosen value, such as "balanced".
  const auto radio = [&](const char* label, const char* value, const char* group) {
    return TRadioMenu<QString>{QString::fromUtf8(label), QString::fromLatin1(value), QString::fromLatin1(group), choose};
  };
  DisplayPanelSources s;
  s.imageQuality = [=] {
    return shotList(RadioMenus<QString>{radio("Good image quality (best)", "best", "balanced"),
                                        radio("Balanced (recommended)", "balanced", "balanced"),
                                        radio("Optimize reaction time (low)", "low", "balanced"),
                                        radio("Custom", "custom", "balanced")});
  };
  s.frameRate = [] {
    RadioMenus<int> fps;
    for (int v : {15, 30, 60, 120}) fps.push_back({QString::number(v), v, 30, [](const int&) {}});
    return shotList(fps);
  };
  s.viewStyle = [=] {
    return shotList(RadioMenus<QString>{radio("Scale original", "original", "custom"),
                                        radio("Scale adaptive", "adaptive", "custom"),
                                        radio("Scale custom", "custom", "custom")});
  };
  s.codec = [=] {
    return shotList(RadioMenus<QString>{radio("Auto", "auto", "auto"), radio("VP9", "vp9", "auto"),
                                        radio("AV1", "av1", "auto"), radio("H264", "h264", "auto")});
  };
  s.cursor = [] { return shotList(ToggleMenus{{QStringLiteral("Show remote cursor"), true, [](bool) {}}}); };
  // The last entry has no callback, so the picture also holds a tile that cannot be used.
  s.displayToggle = [] {
    return shotList(ToggleMenus{{QStringLiteral("Show quality monitor"), false, [](bool) {}},
                                {QStringLiteral("Mute"), true, [](bool) {}},
                                {QStringLiteral("Disable clipboard"), false, [](bool) {}},
                                {QStringLiteral("Lock after session end"), false, [](bool) {}},
                                {QStringLiteral("True color (4:4:4)"), false, {}}});
  };
  // Must say "custom", or the panel would not show the custom scale row that the wait below asks
  // for.
  s.viewStyleNow = [] { return shotList(std::optional<QString>(QStringLiteral("custom"))); };
  // Any object will do, since the delegate in the QML above ignores it. It is declared before the
  // panel, which is given its address.
  QObject scale;
  s.customScale = &scale;
  ui_core::FakeTimerFactory clock;
  DisplayPanel panel(s, clock, [](const char*, const char* en) { return QString::fromUtf8(en); });
  // Six lists make five sections: the cursor entry and the display toggles share the last one.
  ASSERT_TRUE(process_until([&] { return panel.sections().size() == 5 && panel.customScaleShown(); }));

  // The QML text imports this module, so the types have to be registered before the component is
  // compiled.
  register_remote_module();
  QQmlComponent c(&t.w->engine());
  c.setData(kPanelQml, QUrl(QStringLiteral("qrc:/test/panel.qml")));
  // The pointer owns the item and is declared after the panel, so the item is destroyed before the
  // object its property points to.
  std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(
      c.createWithInitialProperties({{QStringLiteral("panel"), QVariant::fromValue<QObject*>(&panel)}})));
  ASSERT_TRUE(root) << c.errorString().toStdString();
  // A visual parent gives the item its size, as it fills its parent, and puts it in the window; it
  // does not take ownership.
  root->setParentItem(page);
  QQuickItem* view = nullptr;
  ASSERT_TRUE(process_until([&] {
    view = namedItem(root.get(), QStringLiteral("displayPanel"));
    return view && view->height() > 0;
  }));
  int tiles = 0;
  for (QQuickItem* i : ui_core::testing::all_items(root.get())) tiles += i->objectName() == QLatin1String("panelTile");
  // Quality, frame rate, view style and codec give 4, 4, 3 and 4 tiles; the last 6 are one cursor
  // entry and five display toggles.
  EXPECT_EQ(tiles, 4 + 4 + 3 + 4 + 6);
  EXPECT_EQ(view->width(), 428);
  QTest::qWait(300);
  ui_core::testing::save_screenshot(t.view.get(), QString::fromStdString(std::string("menus/display-panel-product-") +
                                                                         (dark ? "dark" : "light")));
}

INSTANTIATE_TEST_SUITE_P(Looks, DisplayPanelToolbarShots, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "dark" : "light"); });

}  // namespace
}  // namespace ui_remote
