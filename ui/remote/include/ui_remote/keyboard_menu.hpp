#pragma once
// The keyboard menu of a remote-desktop session: the keyboard mode, the local layout type,
// the input source, view mode, showing one's own cursor, the keyboard toggles, the
// trackpad speed and an Android peer's keys, as rows built afresh each time the menu opens
// from the session's state then. The entries act on the session by its ID and the window,
// so an entry used after the session went does nothing. Window thread.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <array>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "ui_remote/session_snapshot.hpp"
#include "ui_remote/toolbar_actions.hpp"
#include "ui_remote/toolbar_items.hpp"
#include "ui_remote/toolbar_rows.hpp"
#include "ui_remote/toolbar_slots.hpp"
#include "ui_remote/toolbar_submenu_button.hpp"

namespace ui_core {
class WindowContext;
}
namespace ui_models {
class FFI;
}

namespace ui_remote {

// One keyboard mode: its name for the core and its label (a translation key).
struct InputModeMenu {
  const char* key;
  const char* menu;
};
// "legacy", "map", "translate", in the menu's order.
const std::array<InputModeMenu, 3>& inputModeMenus();

// What the entries act on: the session, found again when an entry is used.
struct KeyboardMenuActions {
  ToolbarActionContext c;
  // Opens the session's trackpad speed dialog; without it the entry is disabled.
  std::function<void()> trackpadSpeedDialog;
};

// One row: an action entry (or a divider), a check entry or a radio entry.
using KeyboardMenuRow = std::variant<TTextMenu, TToggleMenu, TRadioMenu<QString>>;
using KeyboardMenuRows = std::vector<KeyboardMenuRow>;

// The read of the keyboard mode, once finished: absent when the core has none ("legacy"),
// failed when the read failed (no mode entries).
struct KeyboardModeRead {
  std::optional<QString> mode;
  bool failed = false;
};

// The rows, in the menu's order. Without `mode` (the read still running) or with a failed
// read there are no mode entries; `keyboardToggles` are the session's keyboard toggles.
// Nothing without the keyboard permission.
KeyboardMenuRows keyboardMenu(const SessionSnapshot& s, BridgeReads& reads, const KeyboardMenuActions& a,
                              const std::optional<KeyboardModeRead>& mode, const ToggleMenus& keyboardToggles);

// The core's input sources, each its value and its label (a translation key); an item that
// is not two texts is skipped, text that is not a JSON list gives none and is logged.
std::vector<std::pair<QString, QString>> parseInputSources(const QString& text);

// The rows as the toolbar's drop-down entries: each run of radio rows one group.
MenuEntries keyboardMenuEntries(const KeyboardMenuRows& rows, const ToolbarMenuHooks& hooks);

// The toolbar's keyboard item (place 7): shown while the peer grants the keyboard, and
// following that as the session's model changes. Its drop-down's rows are built each time
// it opens; the keyboard mode is read afresh then and the open drop-down rebuilt once the
// read lands.
class KeyboardMenu : public ToolbarSubmenuButton {
  Q_OBJECT
 public:
  struct Hooks {
    // The session's keyboard and mouse toggles; none: no toggles.
    std::function<ToggleMenus()> keyboardToggles;
    std::function<void()> trackpadSpeedDialog;
  };
  KeyboardMenu(ui_core::WindowContext& w, ui_models::FFI& ffi, ToolbarMenuScope& scope, ToolbarPointer pointer,
               Hooks hooks);
  ~KeyboardMenu() override;

  // The rows as the session is now, with the keyboard mode the last read gave.
  KeyboardMenuRows rows();
  // The mode entries wait for a new read of the mode; the open drop-down is rebuilt once
  // it lands (`modeRead`).
  void readMode();
  void press(QQuickItem* button) override;

 signals:
  void modeRead();

 private:
  void follow();
  ui_core::WindowContext& w_;
  QPointer<ui_models::FFI> ffi_;
  Hooks hooks_;
  std::unique_ptr<BridgeReads> reads_;
  std::optional<KeyboardModeRead> mode_;
  int reading_ = 0;
};

// The item of place 7: a KeyboardMenu for a remote-desktop session, none for the others.
std::unique_ptr<QObject> makeKeyboardSlot(const ToolbarSlotContext& context);

}  // namespace ui_remote
