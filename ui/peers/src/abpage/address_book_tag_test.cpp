// The tag chip's facts and its view: the reserved "Untagged" chip, colours from the book,
// the selection, and what the chip reports on a tap and a right click.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include "recording_core.hpp"
#include "ui_core_testing.hpp"
#include "ui_peers/address_book_tag.hpp"
#include "ui_peers/peers_module.hpp"
#include "view_testing.hpp"

namespace ui_peers {
namespace {

struct ColouredBook : NoBooks {
  std::vector<std::pair<QString, QRgb>> colours;
  std::vector<std::pair<QString, QRgb>> tagColors() const override { return colours; }
};

QString upper(const QString& s) { return s.toUpper(); }

TEST(AbTagChip, FactsPerNameSelectionAndMenuFlag) {
  ColouredBook book;
  book.colours = {{"work", 0xFF112233}, {"Untagged", 0xFF445566}};
  struct Case {
    QString name;
    QStringList selection;
    bool menuAllowed;
    QString label;
    bool selected, dot, menu;
  };
  const Case cases[] = {
      {"Untagged", {}, true, "UNTAGGED", false, false, false},
      {"Untagged", {"Untagged"}, true, "UNTAGGED", true, false, false},
      {"work", {"home", "work"}, true, "work", true, true, true},
      {"work", {}, false, "work", false, true, false},
      {"<b>x</b>", {}, true, "<b>x</b>", false, true, true},
  };
  for (const Case& c : cases) {
    const AbTagChip chip = abTagChip(book, c.name, c.selection, c.menuAllowed, upper);
    EXPECT_EQ(chip.label, c.label) << c.name.toStdString();
    EXPECT_EQ(chip.selected, c.selected) << c.name.toStdString();
    EXPECT_EQ(chip.dot, c.dot) << c.name.toStdString();
    EXPECT_EQ(chip.menu, c.menu) << c.name.toStdString();
  }
  // The reserved tag keeps its colour whatever the book stores under its name.
  EXPECT_EQ(abTagChip(book, "Untagged", {}, true, upper).color, AbAccess::kUntaggedColor);
  EXPECT_EQ(abTagChip(book, "work", {}, true, upper).color, QRgb{0xFF112233});
  // A tag without a stored colour gets one from its name, the same each time.
  EXPECT_EQ(abTagChip(book, "plain", {}, true, upper).color, abTagChip(book, "plain", {}, true, upper).color);
}

TEST(AbTagChip, ToggleRemovesOrAppends) {
  EXPECT_EQ(toggledTag({"a", "b"}, "a"), (QStringList{"b"}));
  EXPECT_EQ(toggledTag({"a"}, "c"), (QStringList{"a", "c"}));
  EXPECT_EQ(toggledTag({}, "Untagged"), (QStringList{"Untagged"}));
}

TEST(AbTagChipView, TapsToggleAndARightClickAsksForTheMenuWhereOffered) {
  register_peers_module();
  ui_core::testing::RecordingCore core;
  ui_core::testing::TestWindow t;
  ASSERT_TRUE(t.show());
  auto* page = t.view->property("page").value<QQuickItem*>();
  ASSERT_NE(page, nullptr);
  NoBooks book;
  QQmlComponent c(&t.w->engine());
  c.setData("import Quillon.Peers\nAddressBookTag {}\n", QUrl("qrc:/test/tag.qml"));
  for (const bool menu : {true, false}) {
    const QVariantMap facts = toVariant(abTagChip(book, "work", {"work"}, menu, upper));
    std::unique_ptr<QObject> o(c.createWithInitialProperties({{"chip", facts}}));
    ASSERT_NE(o, nullptr) << c.errorString().toStdString();
    auto* chip = qobject_cast<QQuickItem*>(o.get());
    chip->setParentItem(page);
    chip->setPosition({40, 40});
    ASSERT_TRUE(ui_core::testing::process_until([&] { return chip->width() > 0; }));
    QSignalSpy taps(chip, SIGNAL(tapped()));
    QSignalSpy menus(chip, SIGNAL(menuRequested(QQuickItem*, QPointF)));
    const QPoint at = chip->mapToScene({10, 10}).toPoint();
    QTest::mouseClick(t.view.get(), Qt::LeftButton, {}, at);
    QTest::mouseClick(t.view.get(), Qt::RightButton, {}, at);
    EXPECT_EQ(taps.size(), 1);
    EXPECT_EQ(menus.size(), menu ? 1 : 0);
    if (menu) {
      EXPECT_EQ(menus.at(0).at(1).toPointF().toPoint(), at);
    }
    EXPECT_NE(ui_core::testing::shown_item(chip, "dot"), nullptr);
  }
}

}  // namespace
}  // namespace ui_peers
