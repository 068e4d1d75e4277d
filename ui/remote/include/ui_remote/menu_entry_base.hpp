#pragma once
// A menu entry of a screen's context menu: made fresh each time the menu opens, built into
// popup-menu items once for a MenuConfig (classic look or product look), dropped with the
// menu unless its maker keeps it. Window thread.
#include <QObject>

#include <functional>
#include <memory>
#include <vector>

#include "ui_core/shared_state.hpp"
#include "ui_remote/menu_config.hpp"
#include "ui_remote/popup_menu.hpp"

namespace ui_remote {

class MenuNavigator;

class MenuEntryBase : public QObject, public std::enable_shared_from_this<MenuEntryBase> {
  Q_OBJECT
 public:
  struct Options {
    // Close the menu when the entry is used.
    bool dismissOnClicked = false;
    // Run after this entry closed the menu.
    std::function<void()> dismissCallback;
    // Null: enabled.
    std::shared_ptr<ui_core::ObservableBool> enabled;
  };
  explicit MenuEntryBase(Options options);

  bool dismissOnClicked() const { return dismiss_on_clicked_; }
  const std::function<void()>& dismissCallback() const { return dismiss_callback_; }
  const std::shared_ptr<ui_core::ObservableBool>& enabled() const { return enabled_; }
  bool isEnabled() const { return !enabled_ || enabled_->value(); }

  // The entry's enabled observable, made (true) and kept when it has none.
  const std::shared_ptr<ui_core::ObservableBool>& ensureEnabled();

  // The items of this entry for a menu on `navigator`'s window. The items keep the entry.
  virtual PopupMenuEntries build(MenuNavigator& navigator, const MenuConfig& config) = 0;

 protected:
  // Closes the menu when this entry dismisses and one is open, then runs the dismiss
  // callback (only when it closed one).
  void dismissStep(MenuNavigator* navigator);

 private:
  bool dismiss_on_clicked_;
  std::function<void()> dismiss_callback_;
  std::shared_ptr<ui_core::ObservableBool> enabled_;
};

using MenuEntries = std::vector<std::shared_ptr<MenuEntryBase>>;

// Builds each entry in order into one list of items.
PopupMenuEntries buildMenuEntries(const MenuEntries& entries, MenuNavigator& navigator, const MenuConfig& config);

}  // namespace ui_remote
