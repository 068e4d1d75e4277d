// The controls style on the controls whose stock drawing reads a label as rich text: with
// an <img> of a loopback address as their text, none fetches it and none crashes. And where
// a tool tip shows, and when it gives way.
#include <gtest/gtest.h>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickStyle>

#include "recording_core.hpp"
#include "request_counter.hpp"
#include "window_fixture.hpp"

namespace ui_core {
namespace {

using testing::process_until;

using testing::RequestCounter;

constexpr const char* kControlsQml = R"(
import QtQuick
import QtQuick.Controls
Column {
  property string bad; property string probe; property bool tips: false
  spacing: 4
  Button { text: bad }
  CheckBox { text: bad }
  ItemDelegate { text: bad; width: 300 }
  MenuItem { text: bad; width: 300 }
  TextField { placeholderText: bad; width: 300 }
  Rectangle { width: 300; height: 20; ToolTip.text: bad; ToolTip.delay: 0; ToolTip.visible: tips }
  Image { source: probe }
}
)";

TEST(ControlsStyle, LabelsToolTipsAndPlaceholdersStayPlainText) {
  testing::RecordingCore core;
  testing::TestWindow t;
  ASSERT_TRUE(t.show());
  EXPECT_EQ(QQuickStyle::name(), "Quillon.Style");
  RequestCounter http;
  ASSERT_NE(http.port(), 0);
  const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(http.port());
  QQmlComponent c(&t.w->engine());
  c.setData(kControlsQml, QUrl(QStringLiteral("qrc:/test/controls.qml")));
  ASSERT_TRUE(c.isReady()) << c.errorString().toStdString();
  std::unique_ptr<QObject> o(c.createWithInitialProperties(
      {{"bad", QStringLiteral("<img src=\"%1x\"> <b>bold</b>").arg(base)},
       {"probe", base + QStringLiteral("probe.png")}}));
  auto* item = qobject_cast<QQuickItem*>(o.get());
  ASSERT_TRUE(item);
  item->setParentItem(t.view->contentItem()->childItems().at(0));
  item->setProperty("tips", true);  // a tool tip opens in the window it is in
  // The image loads on the same engine as a rich text's <img> would; once its request is
  // in and two more frames are drawn, a fetch of the label's image would have come too.
  ASSERT_TRUE(process_until([&] { return http.count("/probe.png") == 1; }));
  for (int frame = 0; frame < 2; ++frame) {
    bool swapped = false;
    auto conn = QObject::connect(t.view.get(), &QQuickWindow::frameSwapped, [&] { swapped = true; });
    t.view->update();
    ASSERT_TRUE(process_until([&] { return swapped; }));
    QObject::disconnect(conn);
  }
  EXPECT_EQ(http.count("/x"), 0);
  EXPECT_EQ(http.total(), 1);
  // The labels show the text as typed.
  int shown = 0;
  for (QQuickItem* i : testing::all_items(t.view->contentItem()))
    if (i->property("text").toString().startsWith("<img") && i->inherits("QQuickText")) ++shown;
  EXPECT_GE(shown, 6);
}

constexpr const char* kTipsQml = R"(
import QtQuick
import QtQuick.Controls
Item {
  anchors.fill: parent
  property bool tips: false
  Rectangle { id: top; objectName: "top"; x: 100; y: 0; width: 80; height: 24
    ToolTip.text: "at the top"; ToolTip.delay: 0; ToolTip.visible: tips }
  Menu { id: menu; objectName: "menu"; MenuItem { text: "entry" } }
  function openMenu() { menu.popup(top, 0, top.height) }
}
)";

// A tool tip of a control at the window's top edge shows below it, not pushed onto it; it
// closes when a menu opens, and when a dialog does.
TEST(ControlsStyle, AToolTipKeepsClearOfItsControlAndGivesWayToMenusAndDialogs) {
  testing::RecordingCore core;
  testing::TestWindow t;
  ASSERT_TRUE(t.show());
  QQmlComponent c(&t.w->engine());
  c.setData(kTipsQml, QUrl(QStringLiteral("qrc:/test/tips.qml")));
  ASSERT_TRUE(c.isReady()) << c.errorString().toStdString();
  std::unique_ptr<QObject> o(c.create());
  auto* root = qobject_cast<QQuickItem*>(o.get());
  ASSERT_TRUE(root);
  root->setParentItem(t.view->contentItem()->childItems().at(0));
  auto face = [&]() -> QQuickItem* {
    for (QQuickItem* i : testing::all_items(t.view->contentItem()))
      if (i->objectName() == "toolTipFace" && i->isVisible() && i->parentItem() && i->parentItem()->isVisible()) return i;
    return nullptr;
  };
  auto show_tip = [&] {
    root->setProperty("tips", false);
    root->setProperty("tips", true);
    return process_until([&] { return face() && face()->parentItem()->opacity() == 1; });
  };
  ASSERT_TRUE(show_tip());
  QQuickItem* top = root->findChild<QQuickItem*>("top");
  const QRectF control = top->mapRectToScene(QRectF(0, 0, top->width(), top->height()));
  const QRectF tip = face()->mapRectToScene(QRectF(0, 0, face()->width(), face()->height()));
  EXPECT_FALSE(tip.intersects(control)) << "tip at y " << tip.y() << ", control to " << control.bottom();
  EXPECT_GE(tip.top(), control.bottom());

  QMetaObject::invokeMethod(root, "openMenu");
  QObject* menu = root->findChild<QObject*>("menu");
  ASSERT_TRUE(process_until([&] { return menu->property("opened").toBool(); }));
  EXPECT_TRUE(process_until([&] { return face() == nullptr; })) << "the menu's tip closed";
  QMetaObject::invokeMethod(menu, "close");
  ASSERT_TRUE(process_until([&] { return !menu->property("visible").toBool(); }));

  ASSERT_TRUE(show_tip());
  t.w->dialogs().showLoading(QStringLiteral("Waiting"));
  EXPECT_TRUE(process_until([&] { return face() == nullptr; })) << "the dialog's tip closed";
  t.w->dialogs().dismissAll();
}

}  // namespace
}  // namespace ui_core
