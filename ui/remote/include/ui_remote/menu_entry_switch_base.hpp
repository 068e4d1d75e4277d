#pragma once
// A check-box entry: its label, then a check box showing the current value. Pressing the row
// (or changing the check box) closes the menu first when the entry dismisses, then sets the
// option to the new value. The row and the check box follow `enabled` while the menu is open.
#include <QString>

#include <optional>

#include "ui_remote/menu_entry_base.hpp"
#include "ui_remote/popup_placement.hpp"

namespace ui_remote {

enum class SwitchType { sswitch, scheckbox };

class MenuEntrySwitchBase : public MenuEntryBase {
  Q_OBJECT
 public:
  MenuEntrySwitchBase(QString text, Options options, std::optional<Insets> padding);

  SwitchType switchType() const { return SwitchType::scheckbox; }
  const QString& text() const { return text_; }
  std::optional<Insets> padding() const { return padding_; }
  // The value shown; its `changed` follows each store.
  virtual const std::shared_ptr<ui_core::ObservableBool>& currentValue() const = 0;
  // Null (a check box's third state) is ignored.
  virtual void setOption(std::optional<bool> value) = 0;

  PopupMenuEntries build(MenuNavigator& navigator, const MenuConfig& config) override;
  // Pressing the row: the dismiss step, then the negated current value.
  void pressRow(MenuNavigator* navigator);
  // The check box itself changed to `value`.
  void pressCheck(MenuNavigator* navigator, std::optional<bool> value);

 protected:
  // Once the menu the entry was built into closed, late answers are not stored.
  bool menuClosed() const { return menu_closed_; }

 private:
  QString text_;
  std::optional<Insets> padding_;
  bool menu_closed_ = false;
};

}  // namespace ui_remote
