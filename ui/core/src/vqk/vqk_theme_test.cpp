// The controls style in the three looks: classic values in the classic look, the app-wide
// product theme in the product look and the shell's under an inherited `VqkTheme.desktop`.
#include <gtest/gtest.h>
#include <QQmlComponent>
#include <QFont>
#include <QQuickItem>

#include "recording_core.hpp"
#include "ui_core/theme.hpp"
#include "ui_core/vqk.hpp"
#include "window_fixture.hpp"

namespace ui_core {
namespace {

using testing::process_until;

// The same kind of button stands in several places, so one document covers each source of a theme:
// outside the shell, in the shell's subtree, in a part of it that turns the setting off, and in a
// dialog's frame. The shell alias gives the test the item that carries the attached setting.
constexpr const char* kButtonsQml = R"(
import QtQuick
import QtQuick.Controls
import Quillon.Core
Item {
  width: 400; height: 300
  property alias shell: shell
  Button { objectName: "app"; text: "App"; highlighted: true }
  Item {
    id: shell; y: 60; width: 400; height: 200
    VqkTheme.desktop: true
    Column {
      Button { objectName: "shellRaised"; text: "Raised"; highlighted: true }
      Button { objectName: "shellText"; text: "Link"; flat: true; enabled: false }
      Item { VqkTheme.desktop: false
        Button { objectName: "appAgain"; text: "App"; highlighted: true } }
    }
  }
  AlertFrame {
    objectName: "frame"; y: 200; title: "Title"
    Button { objectName: "dialogRaised"; text: "OK"; highlighted: true }
  }
}
)";

// The core is declared first and so destroyed last: the window and its items can still ask it
// until they are gone.
struct StyleRig {
  testing::RecordingCore core;
  std::unique_ptr<testing::TestWindow> t;
  std::unique_ptr<QObject> root;
  // The answers go in before the window exists, so whatever is read at start-up already finds
  // them. An empty classic option gives the product look, Y the classic one.
  bool open(bool product, bool dark) {
    core.answers["mainGetLocalOption:vqk-classic-ui"] = ui_abi::Value{std::string(product ? "" : "Y")};
    core.answers["mainGetLocalOption:theme"] = ui_abi::Value{std::string(dark ? "dark" : "light")};
    t = std::make_unique<testing::TestWindow>();
    if (!t->show()) return false;
    QQmlComponent c(&t->w->engine());
    c.setData(kButtonsQml, QUrl("qrc:/test/buttons.qml"));
    root.reset(c.create());
    if (!root) {
      ADD_FAILURE() << c.errorString().toStdString();
      return false;
    }
    // create() gives the item no visual parent; until it has one in the window, all_items cannot
    // reach it from the content item.
    qobject_cast<QQuickItem*>(root.get())->setParentItem(t->view->property("page").value<QQuickItem*>());
    return true;
  }
  QQuickItem* item(const char* name) {
    for (QQuickItem* i : testing::all_items(t->view->contentItem()))
      if (i->objectName() == name) return i;
    return nullptr;
  }
  // Searches below the named button, because the name buttonFace recurs in several buttons. With
  // no match the colour is invalid, and an invalid QColor has alpha 255, so a missing face cannot
  // pass for a transparent one.
  QColor face(const char* button) {
    for (QQuickItem* i : testing::all_items(t->view->contentItem()))
      if (i->objectName() == button)
        for (QQuickItem* j : testing::all_items(i))
          if (j->objectName() == "buttonFace") return j->property("color").value<QColor>();
    return {};
  }
  // The items go before the window whose engine created them.
  ~StyleRig() {
    root.reset();
    t.reset();
  }
};

TEST(VqkThemeStyle, ButtonsTakeTheThemeOfTheirPlace) {
  for (bool dark : {false, true}) {
    StyleRig r;
    ASSERT_TRUE(r.open(true, dark));
    const VqkColors c = VqkColors::of(dark);
    const QRgb accent = dark ? kVqkIosAccentDark : kVqkIosAccentLight;
    EXPECT_EQ(r.face("app"), QColor::fromRgba(accent)) << dark;
    EXPECT_EQ(r.face("shellRaised"), QColor::fromRgba(c.content)) << dark;
    // A disabled link button of the shell stays without a face.
    EXPECT_EQ(r.face("shellText").alpha(), 0);
    // A subtree that turns the setting off again takes the app-wide theme.
    EXPECT_EQ(r.face("appAgain"), QColor::fromRgba(accent));
    // Turning the shell's setting off reaches the buttons below it.
    auto* shell = r.root->property("shell").value<QQuickItem*>();
    ASSERT_TRUE(shell);
    // With false nothing is created here: the result is the object the document's own
    // VqkTheme.desktop made, or null.
    QObject* attached = qmlAttachedPropertiesObject<VqkTheme>(shell, false);
    ASSERT_TRUE(attached);
    attached->setProperty("desktop", false);
    EXPECT_EQ(r.face("shellRaised"), QColor::fromRgba(accent));
    // Switched back on, the same button must return to the shell's colour, so the change is
    // followed in both directions.
    attached->setProperty("desktop", true);
    EXPECT_EQ(r.face("shellRaised"), QColor::fromRgba(c.content));
    // Inside a dialog's frame the dialogs' theme: its primary blue and 13-point title.
    EXPECT_EQ(r.face("dialogRaised"), QColor::fromRgba(0xFF2E7CF6)) << dark;
    QQuickItem* title = r.item("alertTitle");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->property("font").value<QFont>().pixelSize(), 13);
    EXPECT_EQ(title->property("color").value<QColor>(), QColor::fromRgba(dark ? 0xFFE5E5EA : 0xFF1D1D1F));
  }
}

TEST(VqkThemeStyle, TheClassicLookKeepsItsOwnValues) {
  StyleRig r;
  ASSERT_TRUE(r.open(false, false));
  // The shell's setting makes no difference here: buttons inside it, outside it and in the dialog
  // share one blue.
  for (const char* b : {"app", "shellRaised", "appAgain", "dialogRaised"})
    EXPECT_EQ(r.face(b), QColor::fromRgba(0xFF0071FF)) << b;
  QQuickItem* title = r.item("alertTitle");
  ASSERT_TRUE(title);
  EXPECT_EQ(title->property("font").value<QFont>().pixelSize(), 21);
}

TEST(VqkThemeStyle, AMovedItemTakesTheSettingOfItsNewPlace) {
  StyleRig r;
  ASSERT_TRUE(r.open(true, false));
  QQuickItem* raised = nullptr;
  for (QQuickItem* i : testing::all_items(r.t->view->contentItem()))
    if (i->objectName() == "shellRaised") raised = i;
  ASSERT_TRUE(raised);
  // This changes the visual parent but not the QObject parent, so the test passes only if the
  // setting follows the item tree. No VqkTheme.desktop is set on the root, hence the app's accent.
  raised->setParentItem(qobject_cast<QQuickItem*>(r.root.get()));
  EXPECT_EQ(r.face("shellRaised"), QColor::fromRgba(kVqkIosAccentLight));
}

}  // namespace
}  // namespace ui_core
