#include <gtest/gtest.h>

#include <QDir>
#include <QQmlComponent>
#include <QQuickItem>
#include <QtTest/QTest>

#include <stdexcept>

#include "recording_core.hpp"
#include "ui_core/controls.hpp"
#include "ui_core_testing.hpp"
#include "view_testing.hpp"
#include "window_fixture.hpp"

namespace ui_core {
namespace {

using testing::process_until;

TEST(ComboBoxRule, SelectionStartsAtTheKeyAndAPickReportsTheFirstEqualValuesKey) {
  const QStringList keys{"k1", "k2", "k3", "k4"};
  const QStringList values{"One", "Two", "One", "<b>x</b>"};
  const struct {
    QString initial;
    bool enabled;
    QStringList picks;
    QString shown_first;
    QStringList reported;
    QString shown_last;
  } cases[] = {
      // A key that is not there shows the first value; picking it again calls nothing.
      {"nope", true, {"One"}, "One", {}, "One"},
      {"k2", true, {"Two", "", "Three"}, "Two", {}, "Two"},
      // Equal display values: either reports the first one's key.
      {"k2", true, {"One"}, "Two", {"k1"}, "One"},
      {"k3", true, {"One", "Two", "One"}, "One", {"k2", "k1"}, "One"},
      {"k1", true, {"<b>x</b>", "Two"}, "One", {"k4", "k2"}, "Two"},
      // A disabled box takes no pick.
      {"k1", false, {"Two"}, "One", {}, "One"},
  };
  for (const auto& c : cases) {
    QStringList reported;
    ComboBox box(keys, values, c.initial, [&](const QString& k) { reported << k; }, c.enabled);
    EXPECT_EQ(box.current(), c.shown_first) << c.initial.toStdString();
    int changes = 0;
    QObject::connect(&box, &ComboBox::currentChanged, [&] { ++changes; });
    for (const QString& p : c.picks) box.pick(p);
    EXPECT_EQ(reported, c.reported) << c.initial.toStdString() << c.picks.join(',').toStdString();
    EXPECT_EQ(box.current(), c.shown_last);
    EXPECT_EQ(changes, c.reported.size());
  }
  ComboBox empty({}, {}, "k", [](const QString&) { ADD_FAILURE(); });
  EXPECT_EQ(empty.current(), "");
  EXPECT_EQ(empty.currentIndex(), -1);
  empty.pick("One");
  EXPECT_THROW(ComboBox({"a", "b"}, {"A"}, "a", {}), std::invalid_argument);
}

TEST(VqkMenuItemRule, LabelColourCheckSlotAndHotFill) {
  using Slot = VqkMenuRowLook::Slot;
  const struct {
    bool dark, destructive;
    std::optional<bool> checked;
    bool hot;
    QRgb label;
    Slot slot;
    QRgb fill;
    bool entry = false;
    QRgb check = 0xFF2E7CF6;
  } cases[] = {
      {false, false, std::nullopt, false, 0xFF1D1D1F, Slot::None, 0},
      {false, false, true, true, 0xFF1D1D1F, Slot::Check, 0x12000000},
      // False keeps the slot, so that the label lines up with the checked row's.
      {false, false, false, false, 0xFF1D1D1F, Slot::Empty, 0},
      {true, false, false, true, 0xFFE5E5EA, Slot::Empty, 0x24FFFFFF},
      {true, true, std::nullopt, false, 0xFFFF3B30, Slot::None, 0},
      {false, true, true, true, 0xFFFF3B30, Slot::Check, 0x12000000},
      // The generic entry row: the menu's own label colour and the system blue.
      {true, false, true, true, 0xFFF5F5F7, Slot::Check, 0x24FFFFFF, true, 0xFF007AFF},
      {false, false, std::nullopt, false, 0xFF1D1D1F, Slot::None, 0, true, 0xFF007AFF},
      {true, true, false, false, 0xFFFF3B30, Slot::Empty, 0, true, 0xFF007AFF},
  };
  for (const auto& c : cases) {
    const VqkMenuRowLook look = vqkMenuRowLook(c.dark, c.destructive, c.checked, c.hot, c.entry);
    EXPECT_EQ(look.label, c.label) << c.dark << c.destructive << c.entry;
    EXPECT_EQ(look.slot, c.slot) << c.dark << c.destructive;
    EXPECT_EQ(look.fill, c.fill) << c.dark << c.hot;
    EXPECT_EQ(look.check, c.check) << c.entry;
  }
}

// ---- The views, offscreen ----

constexpr const char* kComboQml = R"(
import QtQuick
import Quillon.Core
Item { anchors.fill: parent; property var box; property real at: 20
  ComboBoxView { objectName: "combo"; x: 24; y: parent.at; width: 260; box: parent.box } }
)";

struct ComboRig {
  testing::RecordingCore core;
  std::unique_ptr<testing::TestWindow> t;
  std::unique_ptr<ComboBox> box;
  QStringList reported;
  QQuickItem* view = nullptr;
  bool open(bool product, bool dark, double at = 20, bool enabled = true) {
    core.answers["mainGetLocalOption:vqk-classic-ui"] = ui_abi::Value{std::string(product ? "" : "Y")};
    core.answers["mainGetLocalOption:theme"] = ui_abi::Value{std::string(dark ? "dark" : "light")};
    t = std::make_unique<testing::TestWindow>();
    if (!t->show()) return false;
    box = std::make_unique<ComboBox>(
        QStringList{"auto", "vp9", "h264", "odd"},
        QStringList{"Automatic", "VP9", "H.264 with a name long enough to be cut", "<b>x</b>"}, "vp9",
        [this](const QString& k) { reported << k; }, enabled);
    QQmlComponent comp(&t->w->engine());
    comp.setData(kComboQml, QUrl("qrc:/test/combo.qml"));
    view = qobject_cast<QQuickItem*>(comp.beginCreate(t->w->engine().rootContext()));
    if (!view) {
      for (const auto& e : comp.errors()) ADD_FAILURE() << e.toString().toStdString();
      return false;
    }
    view->setProperty("box", QVariant::fromValue(static_cast<QObject*>(box.get())));
    view->setProperty("at", at);
    view->setParentItem(t->view->property("page").value<QQuickItem*>());
    comp.completeCreate();
    return true;
  }
  ~ComboRig() {
    delete view;
    t.reset();
  }
  // Visible items only: closed popups keep theirs.
  QQuickItem* find(const QString& name) {
    for (QQuickItem* i : testing::all_items(t->view->contentItem()))
      if (i->objectName() == name && i->isVisible()) return i;
    return nullptr;
  }
  // The classic drop-down's row of a value.
  QQuickItem* classic_row(int index) {
    for (QQuickItem* i : testing::all_items(t->view->contentItem()))
      if (i->inherits("QQuickItemDelegate") && i->isVisible() && i->width() > 0 &&
          i->property("text").toString() == box->values()[index])
        return i;
    return nullptr;
  }
  QQuickItem* wait_classic_row(int index) {
    QQuickItem* found = nullptr;
    process_until([&] { return (found = classic_row(index)) != nullptr; }, std::chrono::seconds(10));
    return found;
  }
  QQuickItem* wait_for(const QString& name) {
    QQuickItem* found = nullptr;
    process_until([&] { return (found = find(name)) != nullptr && found->width() > 0; }, std::chrono::seconds(10));
    return found;
  }
  void click(QQuickItem* item) {
    QTest::mouseClick(t->view.get(), Qt::LeftButton, {},
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
  }
  QRectF scene_rect(QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }
  void shoot(const QString& name) {
    testing::save_screenshot(t->view.get(), name);
  }
};

TEST(ComboViews, TheProductPopupOpensInsideTheWindowAndItsPicksReachTheModel) {
  // Low in the window, a menu placed under the trigger would leave it.
  for (auto [dark, at] : {std::pair{false, 20.0}, {true, 20.0}, {false, 400.0}}) {
    ComboRig r;
    ASSERT_TRUE(r.open(true, dark, at));
    QQuickItem* frame = r.wait_for("comboFrame");
    ASSERT_TRUE(frame);
    EXPECT_GE(frame->width(), 180);
    EXPECT_LE(frame->width(), 320);
    EXPECT_EQ(r.find("comboValue")->property("text").toString(), "VP9");
    // The trigger's hairline is the same light grey in both brightnesses.
    QQuickItem* face = r.find("frameFace");
    ASSERT_TRUE(face);
    auto* border = face->property("border").value<QObject*>();
    ASSERT_TRUE(border);
    EXPECT_EQ(border->property("color").value<QColor>(), QColor(0xD1, 0xD1, 0xD6)) << dark;
    EXPECT_EQ(border->property("width").toDouble(), 0.5);
    r.click(frame);
    QQuickItem* menu_row = r.wait_for("comboItem:3");
    ASSERT_TRUE(menu_row);
    const QRectF window(0, 0, r.t->view->width(), r.t->view->height());
    for (int i = 0; i < 4; ++i) {
      QQuickItem* row = r.find(QStringLiteral("comboItem:%1").arg(i));
      ASSERT_TRUE(row);
      EXPECT_TRUE(window.contains(r.scene_rect(row))) << i;
      EXPECT_EQ(row->height(), 32);
    }
    // Outside text stays as written.
    EXPECT_EQ(menu_row->property("text").toString(), "<b>x</b>");
    // Every row keeps its check slot, only the current one shows the mark.
    for (QQuickItem* i : testing::all_items(r.t->view->contentItem())) {
      if (i->objectName() == "menuCheck" && i->isVisible()) {
        EXPECT_EQ(i->parentItem()->parentItem()->parentItem()->objectName(), "comboItem:1");
      }
    }
    if (at < 100) r.shoot(dark ? "combo-product-dark" : "combo-product-light");
    // The keyboard: the current value is highlighted at first; one down and Return.
    QTest::keyClick(r.t->view.get(), Qt::Key_Down);
    QTest::keyClick(r.t->view.get(), Qt::Key_Return);
    ASSERT_TRUE(process_until([&] { return !r.reported.isEmpty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(r.reported, QStringList{"h264"});
    ASSERT_TRUE(process_until([&] { return r.find("comboItem:0") == nullptr; }, std::chrono::seconds(10)));
    EXPECT_EQ(r.find("comboValue")->property("text").toString(), r.box->values()[2]);
    // The mouse: the current value again calls nothing, another one reports its key.
    r.click(frame);
    r.click(r.wait_for("comboItem:2"));
    r.click(frame);
    r.click(r.wait_for("comboItem:0"));
    ASSERT_TRUE(process_until([&] { return r.reported.size() == 2; }, std::chrono::seconds(10)));
    EXPECT_EQ(r.reported, (QStringList{"h264", "auto"}));
  }
}

TEST(ComboViews, ADisabledDropDownDoesNotOpenInEitherLook) {
  for (bool product : {true, false}) {
    ComboRig r;
    ASSERT_TRUE(r.open(product, false, 20, false));
    QQuickItem* face = r.wait_for(product ? "comboFrame" : "classicCombo");
    ASSERT_TRUE(face);
    r.click(face);
    QTest::keyClick(r.t->view.get(), Qt::Key_Down);
    process_until([] { return false; }, std::chrono::seconds(1));
    EXPECT_FALSE(r.find("comboItem:0"));
    EXPECT_FALSE(r.classic_row(0));
    EXPECT_TRUE(r.reported.isEmpty());
    if (product) {
      EXPECT_NEAR(face->opacity(), 0.45, 1e-6);
    }
  }
}

TEST(ComboViews, TheClassicDropDownListsTheValuesAndItsPicksReachTheModel) {
  for (bool dark : {false, true}) {
    ComboRig r;
    ASSERT_TRUE(r.open(false, dark));
    QQuickItem* combo = r.wait_for("classicCombo");
    ASSERT_TRUE(combo);
    EXPECT_EQ(combo->height(), 42);
    EXPECT_EQ(combo->property("displayText").toString(), "VP9");
    r.click(combo);
    QQuickItem* item = r.wait_classic_row(3);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->property("text").toString(), "<b>x</b>");
    r.shoot(dark ? "combo-classic-dark" : "combo-classic-light");
    r.click(r.wait_classic_row(1));  // the current one
    r.click(combo);
    r.click(r.wait_classic_row(2));
    ASSERT_TRUE(process_until([&] { return !r.reported.isEmpty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(r.reported, QStringList{"h264"});
    EXPECT_EQ(combo->property("displayText").toString(), r.box->values()[2]);
    // The keyboard on the closed box moves the selection, which reaches the model too.
    combo->forceActiveFocus();
    QTest::keyClick(r.t->view.get(), Qt::Key_Up);
    ASSERT_TRUE(process_until([&] { return r.reported.size() == 2; }, std::chrono::seconds(10)));
    EXPECT_EQ(r.reported.back(), "vp9");
  }
}

constexpr const char* kMenuQml = R"(
import QtQuick
import Quillon.Core
Item { anchors.fill: parent
  VqkMenu { objectName: "menu"; x: 40; y: 30; visible: true
    VqkMenuItem { objectName: "checked"; text: "Checked"; checkedState: true }
    VqkMenuItem { objectName: "unchecked"; text: "Unchecked"; checkedState: false }
    VqkMenuItem { objectName: "plain"; text: "No slot" }
    VqkMenuItem { objectName: "danger"; text: "Remove"; destructive: true } } }
)";

TEST(ComboViews, MenuItemLabelsLineUpWithTheCheckedOneOnlyWhenTheyHaveASlot) {
  for (bool dark : {false, true}) {
    testing::RecordingCore core;
    core.answers["mainGetLocalOption:theme"] = ui_abi::Value{std::string(dark ? "dark" : "light")};
    testing::TestWindow t;
    ASSERT_TRUE(t.show());
    QQmlComponent comp(&t.w->engine());
    comp.setData(kMenuQml, QUrl("qrc:/test/menu.qml"));
    auto* view = qobject_cast<QQuickItem*>(comp.create());
    ASSERT_TRUE(view) << comp.errorString().toStdString();
    view->setParentItem(t.view->property("page").value<QQuickItem*>());
    auto label_x = [&](const char* item) -> double {
      for (QQuickItem* i : testing::all_items(t.view->contentItem()))
        if (i->objectName() == item)
          for (QQuickItem* j : testing::all_items(i))
            if (j->objectName() == "menuLabel") return j->mapToScene(QPointF(0, 0)).x();
      return -1;
    };
    ASSERT_TRUE(process_until([&] { return label_x("danger") > 0; }, std::chrono::seconds(10)));
    EXPECT_EQ(label_x("checked"), label_x("unchecked"));
    EXPECT_EQ(label_x("checked") - label_x("plain"), 20);
    EXPECT_EQ(label_x("plain"), label_x("danger"));
    testing::save_screenshot(t.view.get(), dark ? "menu-items-dark" : "menu-items-light");
    delete view;
  }
}

}  // namespace
}  // namespace ui_core
