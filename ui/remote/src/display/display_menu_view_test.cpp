// The display menu as drawn from the toolbar, in both looks, light and dark: its sections
// for a remote-desktop session with the custom view style (the custom scale row in the open
// drop-down) and edge scrolling (its thickness slider), and the reduced menu of a
// view-camera session. Kept for a person in
// build/ui-screenshots/menus/.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QJsonObject>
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

// A Windows peer of one 1920 × 1080 display whose original size is `original` (0: a
// virtual display) and the supported `resolutions`.
void windowsPeer(ui_models::PeerInfo& pi, int original, std::vector<ui_models::Resolution> resolutions) {
  pi.isSet = true;
  pi.platform = "Windows";
  pi.version = "1.3.0";
  ui_models::Display d;
  d.width = 1920;
  d.height = 1080;
  d.originalWidth = original ? 1920 : 0;
  d.originalHeight = original ? 1080 : 0;
  pi.displays = {d};
  pi.resolutions = std::move(resolutions);
}

// The toolbar's display button once the toolbar is out.
QQuickItem* displayButton(ui_core::testing::TestWindow& t, RemoteToolbar& tb) {
  QQuickItem* button = nullptr;
  process_until([&] {
    button = shown_item(t.view.get(), "toolbarSlot6:button");
    return button && tb.shown() && button->width() > 0;
  });
  tb.imageHover(true);
  return button;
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
      windowsPeer(session.ffiModel()->pi, 1920, {{1920, 1080}, {1600, 900}, {1280, 720}});
      ToolbarState state(*t.w);
      RemoteToolbar tb(*t.w, QStringLiteral("peer"), session, state, {}, page, nullptr);
      QQuickItem* button = displayButton(t, tb);
      ASSERT_TRUE(button);
      const QPointF c = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
      QTest::mouseClick(t.view.get(), Qt::LeftButton, Qt::NoModifier, c.toPoint());
      const QString custom = t.w->translate("Scale custom");
      // The product look shows its panel of tiles in place of the classic sections.
      const bool opened = process_until([&] {
        return (product ? shown_item(t.view.get(), "displayPanel") != nullptr : displayRow(t.view.get(), custom) != nullptr) &&
               shown_item(t.view.get(), "customScaleSlider");
      });
      ASSERT_TRUE(opened);
      EXPECT_EQ(displayRow(t.view.get(), t.w->translate("Image Quality")) != nullptr, !product);
      if (product) {
        ASSERT_TRUE(process_until([&] { return shown_item(t.view.get(), "panelTile") != nullptr; }));
        EXPECT_EQ(shown_item(t.view.get(), "panelResolutions") != nullptr, k.resolutions);
      }
      EXPECT_NE(displayRow(t.view.get(), t.w->translate("ScrollAuto")), nullptr);
      // Scrolling at the edge: its thickness, which the core does not give, shows 100 and
      // nothing is written while it is not moved.
      QQuickItem* thickness = shown_item(t.view.get(), "edgeThicknessSlider");
      ASSERT_NE(thickness, nullptr);
      EXPECT_EQ(thickness->property("value").toDouble(), 100);
      EXPECT_TRUE(core.calls_of("sessionSetEdgeScrollEdgeThickness").empty());
      if (!product) {
        EXPECT_EQ(displayRow(t.view.get(), t.w->translate("Resolution")) != nullptr, k.resolutions);
      }
      for (int i = 0; i < 5; ++i) QTest::qWait(20);
      ui_core::testing::save_screenshot(
          t.view.get(),
          QString::fromStdString("menus/display-" + std::string(k.name) + "-" + lookName));
      tb.menuScope().closeAll();
      ASSERT_TRUE(process_until([&] { return !tb.menuScope().isOpen(); }));
      // The closed drop-down's view is gone before the next one opens.
      ASSERT_TRUE(process_until([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !shown_item(t.view.get(), "displayPanel") && !shown_item(t.view.get(), "customScaleSlider");
      }));
      clock.advance(ToolbarSubmenuButton::kReopenGuardMs);
    }
  });
}


void clickAt(QQuickWindow* window, QQuickItem* item, double x = -1) {
  const QPointF c = item->mapToScene(QPointF(x < 0 ? item->width() / 2 : x, item->height() / 2));
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, c.toPoint());
}

// A virtual display of a peer with the second virtual display driver: the resolutions offer
// the custom size with its two fields, which send what is typed; the virtual display menu
// has the counter row, whose plus plugs one more in.
TEST(DisplayMenuShots, AVirtualDisplayHasTheCustomFieldsAndTheDisplayCounter) {
  inEachLook([](bool product, bool dark, const std::string& lookName) {
    testing::ToolbarCore core;
    core.localOptions["vqk-classic-ui"] = product ? "" : "Y";
    core.answers["sessionGetViewStyle"] = ui_abi::Value{std::string("adaptive")};
    ui_core::FakeTimerFactory clock;
    ui_core::testing::TestWindow t{"remote", 9, &clock};
    ASSERT_TRUE(t.show());
    t.view->resize(760, 900);
    t.w->theme().setDark(dark);
    auto* page = qvariant_cast<QQuickItem*>(t.view->property("page"));
    ASSERT_TRUE(page);
    // Registered, as a page does: the entries find their session by its peer and ID.
    auto shared = std::make_shared<ui_models::FFI>(*t.w);
    ui_models::FFI& session = *shared;
    session.id = "peer";
    t.w->registry().put(shared, ui_models::FFI::tag(session.connType, session.id));
    struct Unregister {
      ui_core::WindowContext& w;
      ~Unregister() { w.registry().remove<ui_models::FFI>(ui_models::FFI::tag(ui_models::ConnType::defaultConn, "peer")); }
    } unregister{*t.w};
    auto& pi = session.ffiModel()->pi;
    windowsPeer(pi, 0, {{1920, 1080}, {1280, 720}});
    pi.platformAdditions = QJsonObject{{"is_installed", true}, {"idd_impl", "amyuni_idd"}, {"amyuni_virtual_displays", 2}};
    ToolbarState state(*t.w);
    RemoteToolbar tb(*t.w, QStringLiteral("peer"), session, state, {}, page, nullptr);
    QQuickItem* button = displayButton(t, tb);
    ASSERT_TRUE(button);
    const auto open = [&] {
      clickAt(t.view.get(), button);
      const bool shown = process_until([&] { return tb.menuScope().isOpen() && displayRow(t.view.get(), t.w->translate("Virtual display")); });
      // The lists land and the drop-down is built again with them.
      for (int i = 0; i < 5; ++i) QTest::qWait(20);
      return shown;
    };

    // The custom size, typed into its fields.
    ASSERT_TRUE(open());
    if (product) {
      QQuickItem* section = nullptr;
      ASSERT_TRUE(process_until([&] { return (section = shown_item(t.view.get(), "panelResolutions")) != nullptr; }));
      QQuickItem* header = nullptr;
      for (QQuickItem* i : ui_core::testing::all_items(section))
        if (i->objectName() == QLatin1String("disclosureHeader")) header = i;
      ASSERT_TRUE(header);
      clickAt(t.view.get(), header);
      // The disclosure opens over 280 ms.
      QTest::qWait(400);
    } else {
      clickAt(t.view.get(), displayRow(t.view.get(), t.w->translate("Resolution")));
    }
    QQuickItem* width = nullptr;
    ASSERT_TRUE(process_until([&] { return (width = shown_item(t.view.get(), "customWidth")) && width->width() > 0; }));
    EXPECT_EQ(width->property("text").toString(), "1920");
    EXPECT_EQ(shown_item(t.view.get(), "customHeight")->property("text").toString(), "1080");
    EXPECT_EQ(width->width(), 42);
    clickAt(t.view.get(), width);
    QTest::keyClick(t.view.get(), Qt::Key_A, Qt::ControlModifier);
    // A letter is not taken.
    for (char c : std::string("16x00")) QTest::keyClick(t.view.get(), c);
    ASSERT_TRUE(process_until([&] { return width->property("text").toString() == "1600"; }));
    for (int i = 0; i < 5; ++i) QTest::qWait(20);
    ui_core::testing::save_screenshot(t.view.get(), QString::fromStdString("menus/display-custom-resolution-" + lookName));
    clickAt(t.view.get(), shown_item(t.view.get(), "customResolutionRow"), 24);
    ASSERT_TRUE(process_until([&] { return !core.calls_of("sessionChangeResolution").empty(); }));
    const auto sent = core.calls_of("sessionChangeResolution").back();
    EXPECT_EQ(std::get<std::int64_t>(sent.args[2]), 1600);
    EXPECT_EQ(std::get<std::int64_t>(sent.args[3]), 1080);
    ASSERT_TRUE(process_until([&] { return !tb.menuScope().isOpen(); }));
    clock.advance(ToolbarSubmenuButton::kReopenGuardMs);

    // The counter.
    ASSERT_TRUE(open());
    clickAt(t.view.get(), displayRow(t.view.get(), t.w->translate("Virtual display")));
    QQuickItem* count = nullptr;
    ASSERT_TRUE(process_until([&] { return (count = shown_item(t.view.get(), "virtualDisplayCount")) && count->width() > 0; }));
    EXPECT_EQ(count->property("text").toString(), "2");
    for (int i = 0; i < 5; ++i) QTest::qWait(20);
    ui_core::testing::save_screenshot(t.view.get(), QString::fromStdString("menus/display-virtual-counter-" + lookName));
    clickAt(t.view.get(), shown_item(t.view.get(), "virtualDisplayPlus"));
    ASSERT_TRUE(process_until([&] { return !core.calls_of("sessionToggleVirtualDisplay").empty(); }));
    const auto toggled = core.calls_of("sessionToggleVirtualDisplay").back();
    EXPECT_EQ(std::get<std::int64_t>(toggled.args[1]), 0);
    EXPECT_EQ(std::get<bool>(toggled.args[2]), true);
    ASSERT_TRUE(process_until([&] { return !tb.menuScope().isOpen(); }));
  });
}
}  // namespace
}  // namespace ui_remote
