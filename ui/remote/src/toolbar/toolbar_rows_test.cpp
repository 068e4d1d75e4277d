// The toolbar menus' rows built from the builders' records, in both looks, on a navigator
// without a view: what each record becomes, what using a row does and in which order (close,
// the hooks' dismiss, the action), disabled rows, radio groups, and the menu scope.
#include <gtest/gtest.h>

#include <QStringList>

#include <memory>

#include "ui_core_testing.hpp"
#include "ui_remote/menu_item_content.hpp"
#include "ui_remote/menu_navigator.hpp"
#include "ui_remote/menu_route.hpp"
#include "ui_remote/popup_menu_item.hpp"
#include "ui_remote/toolbar_rows.hpp"
#include "ui_remote/toolbar_submenu_button.hpp"
#include "ui_remote/vqk_menu_row.hpp"

namespace ui_remote {
namespace {

using ui_core::testing::gui_app;

struct RowsMenu {
  MenuNavigator navigator;
  std::unique_ptr<MenuRoute> route;
  bool product;
  RowsMenu(const MenuEntries& entries, bool product) : product(product) {
    gui_app();
    MenuConfig config;
    config.product = product;
    route = std::make_unique<MenuRoute>(navigator, buildMenuEntries(entries, navigator, config), RelativeRect{},
                                        MenuOptions{});
    route->open();
  }
  int count() const { return route->body()->count(); }
  QString kind(int i) const { return route->body()->entry(i)->kind(); }
  MenuItemContent* content(int i) const {
    auto* item = qobject_cast<PopupMenuItem*>(route->body()->entry(i));
    return item ? item->content() : nullptr;
  }
  VqkMenuRow* row(int i) const { return qobject_cast<VqkMenuRow*>(route->body()->entry(i)); }
  QString text(int i) const { return product ? row(i)->text() : content(i)->text(); }
  bool enabled(int i) const { return product ? row(i)->enabled() : content(i)->pressable(); }
  bool checked(int i) const { return product ? row(i)->checked() : content(i)->checked(); }
  void use(int i) const {
    if (product)
      row(i)->tap();
    else
      content(i)->press();
  }
  bool open() const { return route->isOpen(); }
};

// What happened, in order.
struct RowLog {
  QStringList seen;
  ToolbarMenuHooks hooks() {
    ToolbarMenuHooks h;
    h.dismiss = [this] { seen << "dismiss"; };
    return h;
  }
};

class ToolbarRowsLooks : public ::testing::TestWithParam<bool> {};

TEST_P(ToolbarRowsLooks, TextRecordsBecomeButtonsAndDividers) {
  RowLog log;
  TextMenus items;
  items.push_back({"Insert Lock", [&] { log.seen << "lock"; }, {}, false, {}, {}});
  items.push_back(TTextMenu::divider());
  items.push_back({"Restart", {}, {}, false, {}, {}});
  RowsMenu m(toolbarRows(items, log.hooks()), GetParam());
  ASSERT_EQ(m.count(), 3);
  EXPECT_EQ(m.kind(1), GetParam() ? "vqkDivider" : "divider");
  EXPECT_EQ(m.text(0), "Insert Lock");
  EXPECT_TRUE(m.enabled(0));
  EXPECT_FALSE(m.enabled(2));
  m.use(2);
  EXPECT_TRUE(m.open());
  EXPECT_TRUE(log.seen.isEmpty());
  m.use(0);
  EXPECT_FALSE(m.open());
  EXPECT_EQ(log.seen, (QStringList{"dismiss", "lock"}));
}

TEST_P(ToolbarRowsLooks, ToggleAsksForTheOpposite) {
  RowLog log;
  ToggleMenus items{{"Mute", true, [&](bool v) { log.seen << (v ? "on" : "off"); }},
                    {"Unknown", std::nullopt, [&](bool v) { log.seen << (v ? "on" : "off"); }},
                    {"Locked", false, {}}};
  RowsMenu m(toolbarRows(items, log.hooks()), GetParam());
  ASSERT_EQ(m.count(), 3);
  EXPECT_TRUE(m.checked(0));
  EXPECT_FALSE(m.checked(1));
  EXPECT_FALSE(m.enabled(2));
  m.use(0);
  EXPECT_FALSE(m.open());
  EXPECT_EQ(log.seen, (QStringList{"dismiss", "off"}));
}

TEST_P(ToolbarRowsLooks, RadioGroupChoosesAndClosesOnlyWhenAsked) {
  struct Case {
    bool closeOnActivate;
    int pressed;
    QStringList seen;
    bool openAfter;
  };
  const Case cases[] = {
      {true, 1, {"dismiss", "balanced"}, false},
      {true, 0, {"dismiss", "best"}, false},  // the chosen one asks again
      {false, 1, {"balanced"}, true},
  };
  for (const Case& c : cases) {
    RowLog log;
    RadioMenus<QString> items;
    for (const char* v : {"best", "balanced"})
      items.push_back({v, v, "best", [&](const QString& x) { log.seen << x; }});
    RowsMenu m(toolbarRows(items, log.hooks(), c.closeOnActivate), GetParam());
    EXPECT_TRUE(m.checked(0));
    EXPECT_FALSE(m.checked(1));
    m.use(c.pressed);
    EXPECT_EQ(log.seen, c.seen) << c.pressed;
    EXPECT_EQ(m.open(), c.openAfter);
    if (c.openAfter) {
      EXPECT_FALSE(m.checked(0));
      EXPECT_TRUE(m.checked(1));
    }
  }
}

TEST_P(ToolbarRowsLooks, RadioWithoutCallbackIsDisabled) {
  RowLog log;
  RadioMenus<int> items{{"15", 15, 30, {}}, {"30", 30, 30, [&](const int&) { log.seen << "30"; }}};
  RowsMenu m(toolbarRows(items, log.hooks()), GetParam());
  EXPECT_FALSE(m.enabled(0));
  EXPECT_TRUE(m.enabled(1));
  EXPECT_TRUE(m.checked(1));
}

INSTANTIATE_TEST_SUITE_P(BothLooks, ToolbarRowsLooks, ::testing::Values(false, true));

TEST(ToolbarRows, LiveLabelFollowsItsFlagWhileOpen) {
  auto blocked = std::make_shared<ui_core::ObservableBool>(false);
  TTextMenu item;
  item.action = [] {};
  item.relabelOn = blocked;
  item.liveLabel = [blocked] { return blocked->value() ? QString("Unblock user input") : QString("Block user input"); };
  RowsMenu m(toolbarRows(TextMenus{item}, {}), false);
  EXPECT_EQ(m.text(0), "Block user input");
  blocked->set(true);
  EXPECT_EQ(m.text(0), "Unblock user input");
}

TEST(ToolbarRows, SubmenuRowOpensItsMenuAndStaysOpen) {
  QStringList seen;
  ToolbarMenuHooks hooks;
  hooks.openSubmenu = [&](ToolbarRowsBuilder rows) { seen << QString::number(rows(hooks).size()); };
  auto row = toolbarSubmenuRow("Codec", [](const ToolbarMenuHooks& h) { return MenuEntries{toolbarButtonRow("VP9", [] {}, h)}; }, hooks);
  RowsMenu m(MenuEntries{row, toolbarSubmenuRow("Empty", [](const ToolbarMenuHooks&) { return MenuEntries{}; }, {})}, false);
  m.use(0);
  EXPECT_TRUE(m.open());
  EXPECT_EQ(seen, QStringList{"1"});
  EXPECT_FALSE(m.enabled(1));  // no way to open it
}

TEST(ToolbarMenuScope, OneOpenAtATime) {
  ToolbarMenuScope scope;
  QObject a, b;
  QStringList closed;
  int changes = 0;
  QObject::connect(&scope, &ToolbarMenuScope::changed, [&] { ++changes; });
  scope.opened(&a, [&] {
    closed << "a";
    scope.closed(&a);
  });
  EXPECT_TRUE(scope.isOpen());
  scope.opened(&b, [&] { closed << "b"; });
  EXPECT_EQ(closed, QStringList{"a"});
  EXPECT_EQ(scope.owner(), &b);
  scope.closed(&a);  // not the open one
  EXPECT_TRUE(scope.isOpen());
  scope.closed(&b);
  EXPECT_FALSE(scope.isOpen());
  EXPECT_EQ(changes, 3);
}

}  // namespace
}  // namespace ui_remote
