#pragma once
// The rows of the toolbar's drop-down menus: the builders' records (toolbar_items.hpp) turned
// into the popup menu's entries (menu_entry_*.hpp), which draw them in both looks.
//
// Every row that is used closes its menu first (a radio row only with `closeOnActivate`),
// then `ToolbarMenuHooks::dismiss` runs (the pointer is re-sent to the peer and any menu of
// the same toolbar button still open goes), then the row's action. A record without its
// callback is a disabled row that does nothing. Rows are made fresh each time a menu opens
// (ToolbarSubmenuButton asks its builder) and live as long as that menu. Window thread.
//
//   ToolbarSubmenuButton::Options o{"Chat", "chat"};
//   o.rows = [](const ToolbarMenuHooks& hooks) {
//     MenuEntries rows = toolbarRows(textItems, hooks);
//     rows.push_back(toolbarDividerRow());
//     appendRows(rows, toolbarRows(radioItems, hooks));
//     return rows;
//   };
#include <QString>

#include <functional>
#include <memory>

#include "ui_core/shared_state.hpp"
#include "ui_remote/menu_entry_base.hpp"
#include "ui_remote/menu_entry_switch_base.hpp"
#include "ui_remote/toolbar_items.hpp"

namespace ui_remote {

struct ToolbarMenuHooks;

// What a toolbar button calls to make its menu's rows: run each time the menu opens or is
// rebuilt, so that the rows show the session's values of that moment.
using ToolbarRowsBuilder = std::function<MenuEntries(const ToolbarMenuHooks&)>;

// What the rows of one open toolbar menu may ask of the button that opened it. Every hook may
// be unset (rows made outside a menu, in tests): then it does nothing.
struct ToolbarMenuHooks {
  // A row closed the menu: re-send the pointer's last position, close the button's other
  // open menus (a nested one's parent).
  std::function<void()> dismiss;
  // After a change made without closing the menu: build the open menu's rows again.
  std::function<void()> rebuild;
  // A row that opens a nested menu of `rows`, beside the open one.
  std::function<void(ToolbarRowsBuilder rows)> openSubmenu;
  // A hover movement over a row, in window coordinates (the pointer re-sent by `dismiss`).
  std::function<void(QPointF)> track;

  void dismissNow() const {
    if (dismiss) dismiss();
  }
};

// One row per record, in order: a divider record becomes a divider, any other an action row
// with the record's label; a label that follows `relabelOn` is read again when it changes.
MenuEntries toolbarRows(const TextMenus& items, const ToolbarMenuHooks& hooks);
// Check rows: the record's value (none shows unchecked); used, `onChanged` gets the opposite.
MenuEntries toolbarRows(const ToggleMenus& items, const ToolbarMenuHooks& hooks);
// One radio group: the row of `selectedValue` is checked; used, `onChanged` gets the row's
// value. With `closeOnActivate` false the menu stays open, the check moves to the chosen row
// and the pointer is not re-sent.
MenuEntries toolbarRows(const RadioMenus<QString>& items, const ToolbarMenuHooks& hooks, bool closeOnActivate = true);
MenuEntries toolbarRows(const RadioMenus<int>& items, const ToolbarMenuHooks& hooks, bool closeOnActivate = true);

// Single rows for menus that are not made of records.
std::shared_ptr<MenuEntryBase> toolbarButtonRow(const QString& label, std::function<void()> action,
                                                const ToolbarMenuHooks& hooks);
std::shared_ptr<MenuEntryBase> toolbarDividerRow();
// A row labelled `label` that opens a nested menu of `rows` and leaves its own menu open.
std::shared_ptr<MenuEntryBase> toolbarSubmenuRow(const QString& label, ToolbarRowsBuilder rows,
                                                 const ToolbarMenuHooks& hooks);

inline void appendRows(MenuEntries& to, MenuEntries rows) {
  for (auto& r : rows) to.push_back(std::move(r));
}

// A radio row: a check entry whose check is its group's choice. Used, it asks for its value
// (also when already chosen) and moves the group's check to itself.
class MenuEntryRadio : public MenuEntrySwitchBase {
  Q_OBJECT
 public:
  // `checks`: one per row of the group, this row's at `index`.
  MenuEntryRadio(QString text, std::function<void()> choose,
                 std::shared_ptr<std::vector<std::shared_ptr<ui_core::ObservableBool>>> checks, size_t index,
                 Options options);
  const std::shared_ptr<ui_core::ObservableBool>& currentValue() const override;
  void setOption(std::optional<bool> value) override;

 private:
  std::function<void()> choose_;
  std::shared_ptr<std::vector<std::shared_ptr<ui_core::ObservableBool>>> checks_;
  size_t index_;
};

}  // namespace ui_remote
