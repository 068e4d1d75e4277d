#pragma once
// An entry that runs an action: its content made by the child builder for the enabled or
// greyed text style, pressable while its `enabled` says so (followed while the menu is
// open). Pressing closes the menu first when it dismisses, then runs the action.
#include <QString>

#include <optional>

#include "ui_remote/menu_content.hpp"
#include "ui_remote/menu_entry_base.hpp"
#include "ui_remote/popup_placement.hpp"

namespace ui_remote {

// A small button at the end of an entry with its own press (an edit pencil): pressing it
// closes the menu like the entry would, then runs `onPressed`, not the entry's action.
struct MenuTrailing {
  // A product menu icon's name (VqkMenuIcon).
  QString icon;
  double scale = 1.0;
  std::function<void()> onPressed;
};

struct MenuButtonOptions {
  std::optional<Insets> padding;
  // Product look only: a red label.
  bool destructive = false;
  std::optional<MenuTrailing> trailing;
};

class MenuEntryButton : public MenuEntryBase {
  Q_OBJECT
 public:
  using ChildBuilder = std::function<MenuContent(const MenuTextStyle&)>;
  using ButtonOptions = MenuButtonOptions;
  MenuEntryButton(ChildBuilder child, std::function<void()> action, Options options = {}, ButtonOptions button = {});
  // A button whose content is the plain text `label`.
  static std::shared_ptr<MenuEntryButton> text(const QString& label, std::function<void()> action,
                                               Options options = {}, ButtonOptions button = {});

  const ChildBuilder& childBuilder() const { return child_; }
  bool destructive() const { return destructive_; }
  std::optional<Insets> padding() const { return padding_; }
  const std::optional<MenuTrailing>& trailing() const { return trailing_; }
  PopupMenuEntries build(MenuNavigator& navigator, const MenuConfig& config) override;
  // What using the entry does: the dismiss step, then the action.
  void press(MenuNavigator* navigator);
  // The trailing button's press: the dismiss step, then its own action (none without one,
  // or while the entry is disabled).
  void pressTrailing(MenuNavigator* navigator);

 private:
  ChildBuilder child_;
  std::function<void()> action_;
  std::optional<Insets> padding_;
  std::optional<MenuTrailing> trailing_;
  bool destructive_;
};

}  // namespace ui_remote
