// A popup menu over a real window: it opens where its placement says (pushed in from the
// edges), a click on an entry runs it and closes the menu, a click outside closes it with
// no value, its keys move to an entry, run it and close the menu; and the menus as drawn
// at the edges, in both looks, light and dark (with QUILLON_UI_SCREENSHOTS set, as
// tabs/<name>.png).
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QTest>
#include <QJSValue>

#include "recording_core.hpp"
#include "remote_items.hpp"
#include "ui_core_testing.hpp"
#include "ui_remote/menu_entry_button.hpp"
#include "ui_remote/menu_entry_divider.hpp"
#include "ui_remote/menu_entry_switch_sync.hpp"
#include "ui_remote/show_menu.hpp"
#include "ui_remote/vqk_menu_icons.hpp"
#include "view_testing.hpp"
#include "window_fixture.hpp"

namespace ui_remote {
namespace {

using ui_abi::Value;
using ui_core::testing::process_until;
using ui_core::testing::shown_item;

struct MenuWindow {
  ui_core::testing::RecordingCore core;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  bool product, dark;
  MenuWindow(bool product_look, bool dark_look) : product(product_look), dark(dark_look) {
    core.answers["mainGetLocalOption:vqk-classic-ui"] = Value{std::string(product ? "" : "Y")};
    core.answers["mainGetLocalOption:theme"] = Value{std::string(dark ? "dark" : "light")};
    t = std::make_unique<ui_core::testing::TestWindow>("remote", 4);
    register_remote_module();
  }
  QQuickItem* page() const { return qvariant_cast<QQuickItem*>(t->view->property("page")); }
  QFuture<QVariant> show(const MenuEntries& entries, QPointF at) {
    if (!page()) return {};
    MenuConfig config;
    config.product = product;
    config.dividerHeight = 12;
    const QSizeF window = t->view->size();
    return showMenu(*page(), entries, config, RelativeRect::fromRect(QRectF(at, QSizeF(0, 0)), window),
                    product ? productMenuOptions(dark) : classicMenuOptions());
  }
  QObject* popup() const {
    for (QObject* o : t->view->contentItem()->findChildren<QObject*>("popupMenu"))
      if (o->property("opened").toBool()) return o;
    return nullptr;
  }
  QRectF popupRect() const {
    QObject* p = popup();
    return p ? QRectF(p->property("x").toDouble(), p->property("y").toDouble(), p->property("width").toDouble(),
                      p->property("height").toDouble())
             : QRectF();
  }
  QString rowName(const char* label) const {
    return QString(product ? "vqkMenuRow:%1" : "menuItem:%1").arg(label);
  }
};

struct Look {
  bool product, dark;
};

MenuEntries sample(std::vector<QString>& ran, std::shared_ptr<ui_core::ObservableBool> value) {
  MenuEntryBase::Options dismiss;
  dismiss.dismissOnClicked = true;
  MenuEntryBase::Options greyed;
  greyed.enabled = std::make_shared<ui_core::ObservableBool>(false);
  return {
      MenuEntryButton::text("Copy", [&ran] { ran.push_back("Copy"); }, dismiss),
      MenuEntryButton::text("Rename", [&ran] { ran.push_back("Rename"); }, dismiss),
      std::make_shared<MenuEntrySwitchSync>([](bool) { return QtFuture::makeReadyFuture(); }, "View only", value),
      MenuEntryButton::text("Insert Lock", [] {}, greyed),
      std::make_shared<MenuEntryDivider>(),
      MenuEntryButton::text("Remove from Favorites", [&ran] { ran.push_back("Remove"); }, dismiss,
                            MenuButtonOptions{std::nullopt, true, std::nullopt}),
  };
}

struct PopupMenuShots : ::testing::TestWithParam<Look> {};

TEST_P(PopupMenuShots, OpensAtTheEdgesAndAClickRunsTheEntryAndClosesIt) {
  const Look l = GetParam();
  MenuWindow w(l.product, l.dark);
  ASSERT_TRUE(w.t->show());
  std::vector<QString> ran;
  auto value = std::make_shared<ui_core::ObservableBool>(true);
  const QString look = QString("%1-%2").arg(l.product ? "product" : "classic", l.dark ? "dark" : "light");
  const QSizeF window = w.t->view->size();

  // Near the bottom-right corner: pushed in until its edges touch the window's.
  QFuture<QVariant> done = w.show(sample(ran, value), QPointF(window.width() - 20, window.height() - 10));
  // No opening transition: open as soon as it is shown.
  EXPECT_TRUE(w.popup());
  ASSERT_TRUE(process_until([&] { return w.popup() && w.popupRect().width() > 100; }, std::chrono::seconds(10)));
  QRectF r = w.popupRect();
  EXPECT_DOUBLE_EQ(r.right(), window.width()) << look.toStdString();
  EXPECT_DOUBLE_EQ(r.bottom(), window.height()) << look.toStdString();
  if (l.product) {
    EXPECT_GE(r.width(), 200);
  }
  ASSERT_TRUE(process_until([&] { return shown_item(w.t->view.get(), w.rowName("Copy")); }));
  ui_core::testing::save_screenshot(w.t->view.get(), "tabs/popup-menu-" + look + "-bottom-right");

  // A click on an entry runs it and the menu goes at once, its future done with no value.
  ui_core::testing::click_item(w.t->view.get(), shown_item(w.t->view.get(), w.rowName("Copy")));
  ASSERT_TRUE(done.isFinished());
  EXPECT_FALSE(done.result().isValid());
  EXPECT_EQ(ran, std::vector<QString>{"Copy"});
  ASSERT_TRUE(process_until([&] { return !w.popup(); }, std::chrono::seconds(5)));

  // At the top-left, above the window: on its top edge, at the asked left.
  MenuConfig config;
  config.product = l.product;
  done = showMenuAt(*w.page(), sample(ran, value), config, QPointF(30, -40),
                    l.product ? productMenuOptions(l.dark) : classicMenuOptions());
  ASSERT_TRUE(process_until([&] { return w.popup() && w.popupRect().width() > 100; }, std::chrono::seconds(10)));
  r = w.popupRect();
  EXPECT_DOUBLE_EQ(r.top(), 0);
  EXPECT_DOUBLE_EQ(r.left(), 30);
  // A press on the switch row flips it in place; the menu stays.
  ASSERT_TRUE(process_until([&] { return shown_item(w.t->view.get(), w.rowName("View only")); }));
  ui_core::testing::click_item(w.t->view.get(), shown_item(w.t->view.get(), w.rowName("View only")));
  ASSERT_TRUE(process_until([&] { return !value->value(); }, std::chrono::seconds(5)));
  EXPECT_TRUE(w.popup());
  // The greyed entry does nothing.
  ui_core::testing::click_item(w.t->view.get(), shown_item(w.t->view.get(), w.rowName("Insert Lock")));
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(w.popup());
  ui_core::testing::save_screenshot(w.t->view.get(), "tabs/popup-menu-" + look + "-top-left");

  // A press outside closes it with no value, running nothing.
  QTest::mouseClick(w.t->view.get(), Qt::LeftButton, {}, QPoint(int(window.width()) - 10, int(window.height()) - 10));
  ASSERT_TRUE(process_until([&] { return done.isFinished(); }, std::chrono::seconds(5)));
  EXPECT_FALSE(done.result().isValid());
  EXPECT_EQ(ran, std::vector<QString>{"Copy"});

  // The keyboard: Down twice reaches the second entry, Return runs it and the menu goes.
  auto keyed = [&] {
    done = showMenuAt(*w.page(), sample(ran, value), config, QPointF(30, 30),
                      l.product ? productMenuOptions(l.dark) : classicMenuOptions());
    return process_until([&] { return shown_item(w.t->view.get(), w.rowName("Copy")); }, std::chrono::seconds(10));
  };
  ASSERT_TRUE(keyed());
  QTest::keyClick(w.t->view.get(), Qt::Key_Down);
  QTest::keyClick(w.t->view.get(), Qt::Key_Down);
  QTest::keyClick(w.t->view.get(), Qt::Key_Return);
  ASSERT_TRUE(process_until([&] { return done.isFinished(); }, std::chrono::seconds(5)));
  EXPECT_EQ(ran, (std::vector<QString>{"Copy", "Rename"}));
  // Escape closes it with no value.
  ASSERT_TRUE(process_until([&] { return !w.popup(); }, std::chrono::seconds(5)));
  ASSERT_TRUE(keyed());
  QTest::keyClick(w.t->view.get(), Qt::Key_Escape);
  ASSERT_TRUE(process_until([&] { return done.isFinished(); }, std::chrono::seconds(5)));
  EXPECT_FALSE(done.result().isValid());
  EXPECT_EQ(ran, (std::vector<QString>{"Copy", "Rename"}));
}

INSTANTIATE_TEST_SUITE_P(Looks, PopupMenuShots,
                         ::testing::Values(Look{false, false}, Look{false, true}, Look{true, false}, Look{true, true}),
                         [](const ::testing::TestParamInfo<Look>& i) {
                           return std::string(i.param.product ? "Product" : "Classic") + (i.param.dark ? "Dark" : "Light");
                         });

constexpr const char* kIconSheet = R"(
import QtQuick
import QtQuick.Window
import Quillon.Core
import Quillon.Remote
Window {
  width: 8 * 40; height: 4 * 40 + 8; visible: true
  color: VqkStyle.menuBg
  property var names: []
  Grid {
    x: 4; y: 4; columns: 8
    Repeater {
      model: names
      Item {
        required property var modelData
        width: 40; height: 40
        VqkMenuIcon { anchors.centerIn: parent; name: parent.modelData; size: 24; tint: VqkStyle.label }
      }
    }
  }
}
)";

struct MenuIconShots : ::testing::TestWithParam<bool> {};

// Every icon the product rows and toolbar name has a drawing.
TEST_P(MenuIconShots, EveryIconIsDrawn) {
  const bool dark = GetParam();
  MenuWindow w(true, dark);
  QStringList names;
  for (int i = 0; i <= static_cast<int>(VqkIcon::cross); ++i) names << vqkIconName(static_cast<VqkIcon>(i));
  ASSERT_TRUE(w.t->show(kIconSheet));
  w.t->view->setProperty("names", names);
  ASSERT_TRUE(process_until([&] { return w.t->view->isExposed(); }));
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  const QImage grab = w.t->view->grabWindow();
  const qreal dpr = w.t->view->effectiveDevicePixelRatio();
  const QColor bg = grab.pixelColor(QPoint(1, 1));
  for (int i = 0; i < names.size(); ++i) {
    const QRect cell(QPoint(4 + (i % 8) * 40 + 8, 4 + (i / 8) * 40 + 8) * dpr, QSize(24, 24) * dpr);
    int inked = 0;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
      for (int x = cell.left(); x <= cell.right(); ++x)
        if (grab.pixelColor(x, y) != bg) ++inked;
    EXPECT_GT(inked, 20) << names[i].toStdString();
  }
  ui_core::testing::save_screenshot(w.t->view.get(), QString("tabs/menu-icons-%1").arg(dark ? "dark" : "light"));
}

INSTANTIATE_TEST_SUITE_P(Brightness, MenuIconShots, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return std::string(i.param ? "Dark" : "Light"); });

}  // namespace
}  // namespace ui_remote
