// The menu entries' rules, built for a window's navigator without a view: which items each
// look builds, what a press does and in which order, how switches read and write their
// value, and that a switch's late answer after its menu closed is dropped.
#include <gtest/gtest.h>

#include <QPromise>

#include <memory>
#include <vector>

#include "ui_core_testing.hpp"
#include "ui_remote/menu_entry_button.hpp"
#include "ui_remote/menu_entry_divider.hpp"
#include "ui_remote/menu_entry_switch.hpp"
#include "ui_remote/menu_entry_switch_sync.hpp"
#include "ui_remote/menu_navigator.hpp"
#include "ui_remote/menu_route.hpp"
#include "ui_remote/popup_menu_divider.hpp"
#include "ui_remote/popup_menu_item.hpp"
#include "ui_remote/vqk_menu_row.hpp"

namespace ui_remote {
namespace {

using ui_core::ObservableBool;
using ui_core::testing::gui_app;
using ui_core::testing::process_until;

// A navigator with one menu of the built entries open on it.
struct Menu {
  MenuNavigator navigator;
  std::unique_ptr<MenuRoute> route;
  QFuture<QVariant> closed;
  Menu(const MenuEntries& entries, bool product, double dividerHeight = 12) {
    gui_app();
    MenuConfig config;
    config.product = product;
    config.dividerHeight = dividerHeight;
    route = std::make_unique<MenuRoute>(navigator, buildMenuEntries(entries, navigator, config), RelativeRect{},
                                        MenuOptions{});
    closed = route->future();
    route->open();
  }
  PopupMenuEntry* item(int i) const { return route->body()->entry(i); }
  MenuItemContent* content(int i) const { return qobject_cast<PopupMenuItem*>(item(i))->content(); }
  VqkMenuRow* row(int i) const { return qobject_cast<VqkMenuRow*>(item(i)); }
  bool open() const { return route->isOpen(); }
};

// An answer the test gives when it wants.
template <typename T>
struct Pending {
  std::vector<std::unique_ptr<QPromise<T>>> calls;
  QFuture<T> call() {
    calls.push_back(std::make_unique<QPromise<T>>());
    calls.back()->start();
    return calls.back()->future();
  }
};

void answer(QPromise<bool>& p, bool v) {
  p.addResult(v);
  p.finish();
}
void answer(QPromise<void>& p) { p.finish(); }
void settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

TEST(MenuEntries, EachLookBuildsItsOwnItemsOnly) {
  auto on = std::make_shared<ObservableBool>(true);
  const MenuEntries entries{
      MenuEntryButton::text("Rename", [] {}),
      std::make_shared<MenuEntryDivider>(),
      std::make_shared<MenuEntrySwitchSync>([](bool) { return QtFuture::makeReadyFuture(); }, "Lock", on),
      MenuEntryButton::text("Remove", [] {}, {}, MenuButtonOptions{std::nullopt, true, std::nullopt}),
  };
  Menu classic(entries, false, 3);
  ASSERT_EQ(classic.route->body()->count(), 4);
  const char* classic_kinds[] = {"item", "divider", "item", "item"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(classic.item(i)->kind(), classic_kinds[i]) << i;
  EXPECT_EQ(qobject_cast<PopupMenuDivider*>(classic.item(1))->height(), 3);
  EXPECT_EQ(classic.content(0)->kind(), "button");
  EXPECT_EQ(classic.content(0)->text(), "Rename");
  EXPECT_FALSE(classic.content(0)->hasCheck());
  EXPECT_EQ(classic.content(2)->kind(), "switch");
  EXPECT_TRUE(classic.content(2)->hasCheck());
  EXPECT_TRUE(classic.content(2)->checked());

  Menu product(entries, true);
  ASSERT_EQ(product.route->body()->count(), 4);
  const char* product_kinds[] = {"vqkRow", "vqkDivider", "vqkRow", "vqkRow"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(product.item(i)->kind(), product_kinds[i]) << i;
  // Label, icon from its words, check slot only for switches, red only when destructive.
  EXPECT_EQ(product.row(0)->text(), "Rename");
  EXPECT_EQ(product.row(0)->icon(), "pencil");
  EXPECT_FALSE(product.row(0)->hasCheck());
  EXPECT_FALSE(product.row(0)->destructive());
  EXPECT_EQ(product.row(2)->icon(), "padlock");
  EXPECT_TRUE(product.row(2)->hasCheck());
  EXPECT_TRUE(product.row(2)->checked());
  EXPECT_FALSE(product.row(2)->destructive());
  EXPECT_TRUE(product.row(3)->destructive());
  EXPECT_EQ(product.row(3)->icon(), "trash");
}

TEST(MenuEntries, AButtonPressClosesFirstWhenItDismissesThenRunsItsAction) {
  const struct {
    const char* name;
    bool dismiss;
    bool product;
    bool menuOpen;
    std::vector<QString> want;
    bool openAfter;
  } cases[] = {
      {"dismissing, classic", true, false, true, {"closed", "callback", "action"}, false},
      {"dismissing, product", true, true, true, {"closed", "callback", "action"}, false},
      {"staying, classic", false, false, true, {"action"}, true},
      {"staying, product", false, true, true, {"action"}, true},
      // No menu to close: the action still runs, the dismiss callback does not.
      {"dismissing with no menu open", true, false, false, {"action"}, false},
  };
  for (const auto& c : cases) {
    std::vector<QString> seen;
    MenuEntryBase::Options o;
    o.dismissOnClicked = c.dismiss;
    o.dismissCallback = [&] { seen.push_back("callback"); };
    auto entry = MenuEntryButton::text("Copy", [&] { seen.push_back("action"); }, o);
    Menu m({entry}, c.product);
    QObject::connect(m.route.get(), &MenuRoute::openChanged, [&] { seen.push_back("closed"); });
    if (!c.menuOpen) m.route->close();
    seen.clear();
    if (c.product)
      m.row(0)->tap();
    else
      m.content(0)->press();
    EXPECT_EQ(seen, c.want) << c.name;
    EXPECT_EQ(m.open(), c.openAfter) << c.name;
    if (!c.openAfter) {
      ASSERT_TRUE(m.closed.isFinished()) << c.name;
      EXPECT_FALSE(m.closed.result().isValid()) << c.name;
    }
  }
}

TEST(MenuEntries, AButtonFollowsItsEnabledWhileTheMenuIsOpen) {
  for (const bool product : {false, true}) {
    int runs = 0;
    auto entry = MenuEntryButton::text("Refresh", [&] { ++runs; });
    EXPECT_EQ(entry->enabled(), nullptr);
    Menu m({entry}, product);
    // Without an observable it is enabled, and keeps the one made for it.
    ASSERT_NE(entry->enabled(), nullptr);
    EXPECT_TRUE(entry->enabled()->value());
    if (!product) {
      EXPECT_FALSE(m.content(0)->greyed());
      EXPECT_TRUE(m.content(0)->pressable());
    }
    entry->enabled()->set(false);
    if (product) {
      EXPECT_FALSE(m.row(0)->enabled());
      m.row(0)->tap();
    } else {
      EXPECT_TRUE(m.content(0)->greyed());
      EXPECT_FALSE(m.content(0)->pressable());
      m.content(0)->press();
    }
    EXPECT_EQ(runs, 0) << product;
    entry->enabled()->set(true);
    if (product)
      m.row(0)->tap();
    else
      m.content(0)->press();
    EXPECT_EQ(runs, 1) << product;
  }
}

TEST(MenuEntries, ASwitchReadsItsGetterAndShowsWhatItReadsBackAfterASet) {
  for (const bool product : {false, true}) {
    Pending<bool> reads;
    Pending<void> writes;
    std::vector<bool> written;
    auto entry = std::make_shared<MenuEntrySwitch>(
        [&] { return reads.call(); },
        [&](bool v) {
          written.push_back(v);
          return writes.call();
        },
        "Show remote cursor");
    // The getter is asked at once; the value is false until it answers.
    ASSERT_EQ(reads.calls.size(), 1u);
    Menu m({entry}, product);
    const auto shown = [&] { return product ? m.row(0)->checked() : m.content(0)->checked(); };
    EXPECT_FALSE(shown());
    answer(*reads.calls[0], true);
    ASSERT_TRUE(process_until([&] { return shown(); }, std::chrono::seconds(5))) << product;

    // Pressing the row sets the negation; the system refuses and reads back true.
    if (product)
      m.row(0)->tap();
    else
      m.content(0)->press();
    EXPECT_EQ(written, std::vector<bool>{false});
    EXPECT_TRUE(m.open());  // no dismiss: the menu stays, showing the value in place
    answer(*writes.calls[0]);
    ASSERT_TRUE(process_until([&] { return reads.calls.size() == 2; }, std::chrono::seconds(5)));
    answer(*reads.calls[1], true);
    settle();
    EXPECT_TRUE(shown()) << product;

    // A null from the check box's third state is ignored.
    entry->setOption(std::nullopt);
    EXPECT_EQ(written.size(), 1u);
  }
}

TEST(MenuEntries, ASwitchDropsAGetterAnswerThatComesAfterItsMenuClosed) {
  Pending<bool> reads;
  auto entry = std::make_shared<MenuEntrySwitch>([&] { return reads.call(); },
                                                 [](bool) { return QtFuture::makeReadyFuture(); }, "Lock after session");
  Menu m({entry}, false);
  m.route->close();
  answer(*reads.calls[0], true);
  settle();
  EXPECT_FALSE(entry->currentValue()->value());

  // Before a menu is built the answer counts.
  Pending<bool> early;
  auto other = std::make_shared<MenuEntrySwitch>([&] { return early.call(); },
                                                 [](bool) { return QtFuture::makeReadyFuture(); }, "Privacy");
  answer(*early.calls[0], true);
  ASSERT_TRUE(process_until([&] { return other->currentValue()->value(); }, std::chrono::seconds(5)));
}

TEST(MenuEntries, ASyncSwitchShowsTheRequestedValueOnceItsSetterReturns) {
  for (const bool dismiss : {false, true}) {
    Pending<void> writes;
    auto value = std::make_shared<ObservableBool>(false);
    std::vector<QString> seen;
    MenuEntryBase::Options o;
    o.dismissOnClicked = dismiss;
    auto entry = std::make_shared<MenuEntrySwitchSync>(
        [&](bool v) {
          // The menu is gone before the value is written.
          seen.push_back(QString("set %1 menu %2").arg(v).arg(value->value()));
          return writes.call();
        },
        "Mute", value, o);
    Menu m({entry}, false);
    QObject::connect(m.route.get(), &MenuRoute::openChanged, [&] { seen.push_back("closed"); });
    m.content(0)->press();
    EXPECT_FALSE(value->value());  // not before the setter returns
    answer(*writes.calls[0]);
    ASSERT_TRUE(process_until([&] { return value->value(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(m.content(0)->checked());
    const std::vector<QString> want =
        dismiss ? std::vector<QString>{"closed", "set 1 menu 0"} : std::vector<QString>{"set 1 menu 0"};
    EXPECT_EQ(seen, want);
    // The check box itself: the same path with its own value.
    if (!dismiss) {
      m.content(0)->check(false);
      answer(*writes.calls[1]);
      ASSERT_TRUE(process_until([&] { return !value->value(); }, std::chrono::seconds(5)));
    }
  }
}

TEST(MenuEntries, ASwitchFollowsItsEnabledWhileTheMenuIsOpen) {
  auto enabled = std::make_shared<ObservableBool>(true);
  auto value = std::make_shared<ObservableBool>(false);
  int writes = 0;
  MenuEntryBase::Options o;
  o.enabled = enabled;
  const auto make = [&] {
    return std::make_shared<MenuEntrySwitchSync>(
        [&](bool) {
          ++writes;
          return QtFuture::makeReadyFuture();
        },
        "View only", value, o);
  };
  auto classic_entry = make(), product_entry = make();
  Menu classic({classic_entry}, false), product({product_entry}, true);
  EXPECT_TRUE(classic.content(0)->pressable());
  EXPECT_TRUE(classic.content(0)->checkEnabled());
  enabled->set(false);
  // Row and check box stop at once, in both looks.
  EXPECT_FALSE(classic.content(0)->pressable());
  EXPECT_FALSE(classic.content(0)->checkEnabled());
  EXPECT_FALSE(product.row(0)->enabled());
  classic.content(0)->press();
  classic.content(0)->check(true);
  product.row(0)->tap();
  EXPECT_EQ(writes, 0);
  enabled->set(true);
  EXPECT_TRUE(classic.content(0)->pressable());
  product.row(0)->tap();
  EXPECT_EQ(writes, 1);
}

TEST(MenuEntries, AnItemTapRunsItsActionThenClosesTheMenuWithNoValue) {
  gui_app();
  MenuNavigator navigator;
  int taps = 0;
  PopupMenuEntries items;
  items.push_back(PopupMenuItem::label(&navigator, "Open", [&] { ++taps; }));
  items.push_back(PopupMenuItem::label(&navigator, "Nothing", nullptr));
  auto* first = items[0].get();
  auto route = std::make_unique<MenuRoute>(navigator, std::move(items), RelativeRect{}, MenuOptions{});
  QFuture<QVariant> done = route->future();
  route->open();
  EXPECT_EQ(navigator.depth(), 1);
  qobject_cast<PopupMenuItem*>(first)->tap();
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(navigator.depth(), 0);
  ASSERT_TRUE(done.isFinished());
  EXPECT_FALSE(done.result().isValid());
  // A value closes it with that value; a later close changes nothing.
  auto second = std::make_unique<MenuRoute>(navigator, PopupMenuEntries{}, RelativeRect{}, MenuOptions{});
  QFuture<QVariant> valued = second->future();
  second->open();
  second->close(QStringLiteral("tab-1"));
  second->close();
  EXPECT_EQ(valued.result().toString(), "tab-1");
}

// The keys of an open menu, in both looks: Up and Down step over dividers and disabled rows
// and go round at the ends, Return, Enter and Space use the current row as a click would,
// Escape closes the menu with no value.
TEST(MenuEntries, TheKeysMoveTheCurrentRowUseItAndEscapeCloses) {
  for (const bool product : {false, true}) {
    SCOPED_TRACE(product ? "product" : "classic");
    std::vector<QString> ran;
    auto locked = std::make_shared<ObservableBool>(false);
    MenuEntryBase::Options greyed;
    greyed.enabled = std::make_shared<ObservableBool>(false);
    MenuEntryBase::Options dismiss;
    dismiss.dismissOnClicked = true;
    const MenuEntries entries{
        MenuEntryButton::text("Copy", [&ran] { ran.push_back("Copy"); }),
        std::make_shared<MenuEntryDivider>(),
        MenuEntryButton::text("Insert Lock", [&ran] { ran.push_back("Lock"); }, greyed),
        std::make_shared<MenuEntrySwitchSync>([](bool) { return QtFuture::makeReadyFuture(); }, "View only", locked),
        MenuEntryButton::text("Close", [&ran] { ran.push_back("Close"); }, dismiss),
    };
    Menu m(entries, product);
    PopupMenu& body = *m.route->body();
    struct Step {
      int key;
      int current;  // after the key
      std::vector<QString> ran;
    };
    const Step steps[] = {
        {Qt::Key_Return, -1, {}},           // no current row yet: nothing used
        {Qt::Key_Up, 4, {}},                // from none, Up takes the last
        {Qt::Key_Down, 0, {}},              // round to the first
        {Qt::Key_Down, 3, {}},              // past the divider and the disabled row
        {Qt::Key_Space, 3, {}},             // the switch flips in place
        {Qt::Key_Up, 0, {}},
        {Qt::Key_Enter, 0, {"Copy"}},
        {Qt::Key_Left, 0, {"Copy"}},        // not a menu key
        {Qt::Key_Up, 4, {"Copy"}},
        {Qt::Key_Return, 4, {"Copy", "Close"}},
    };
    for (const Step& s : steps) {
      SCOPED_TRACE(s.key);
      EXPECT_EQ(m.route->key(s.key), s.key != Qt::Key_Left);
      settle();
      EXPECT_EQ(body.currentIndex(), s.current);
      EXPECT_EQ(ran, s.ran);
    }
    EXPECT_TRUE(locked->value());
    // "Close" dismisses its menu.
    EXPECT_FALSE(m.open());
  }
  // Escape closes with no value; a menu without a usable row has no current one.
  const MenuEntries none{std::make_shared<MenuEntryDivider>()};
  Menu m(none, false);
  EXPECT_TRUE(m.route->key(Qt::Key_Down));
  EXPECT_EQ(m.route->body()->currentIndex(), -1);
  EXPECT_TRUE(m.route->key(Qt::Key_Escape));
  EXPECT_FALSE(m.open());
  ASSERT_TRUE(m.closed.isFinished());
  EXPECT_FALSE(m.closed.result().isValid());
}

}  // namespace
}  // namespace ui_remote
