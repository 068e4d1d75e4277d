#pragma once
// How text reaches the remote terminal: soft modifiers, bracketed paste, the paste and
// copy shortcuts, and the consent rule for clipboard writes the remote side asks for.
#include <QString>

#include <functional>

namespace ui_terminal {

struct Modifiers {
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

enum class TerminalInputSource { keyboard, paste };

// In declaration order; `unconfigured` means the user is asked.
enum class TerminalClipboardWritePermission { denied, unconfigured, allowed };

// `option`: the local option "allow-terminal-clipboard-write"; `canAsk`: someone can show
// the consent notice; `clipboardPermitted`: the session's clipboard permission is not off.
TerminalClipboardWritePermission terminalClipboardWritePermission(const QString& option, bool canAsk,
                                                                  bool clipboardPermitted);

// The payload sent for `text`: a paste is bracketed as the mode says; a single printable
// character typed under a soft modifier gets it.
QString prepareTerminalInputPayload(const QString& text, bool alt, bool bracketedPasteMode, bool ctrl,
                                    TerminalInputSource source);
// Control first, then Alt (ESC in front).
QString applyTerminalInputModifiers(const QString& text, bool alt, bool ctrl);
// One character of the Control table to its code; anything else unchanged.
QString applyTerminalCtrlModifier(const QString& text);
// True for exactly one grapheme whose first UTF-16 unit is printable (above 31, not 127).
bool shouldApplyTerminalInputModifiers(const QString& text);

// A paste as sent to the program: ESC and the C1 controls dropped (so the text cannot end
// the bracket itself), then wrapped in ESC[200~ … ESC[201~ when the mode is on.
QString terminalPastePayload(const QString& text, bool bracketedPasteMode);

// A key event as the shortcut rules see it; `key` is a Qt::Key.
struct TerminalKeyEvent {
  int key = 0;
  bool down = false;
  bool repeat = false;
  Modifiers mods;
};

// The paste shortcut, Ctrl+Shift+V here (plain Ctrl+V belongs to the shell): enabled by the
// page, a key down or repeat, no Alt.
bool shouldHandleTerminalPasteShortcut(const TerminalKeyEvent& event, bool shortcutEnabled);
// The copy-selection shortcut, Ctrl+Shift+C (plain Ctrl+C interrupts the remote program).
bool isSelectionCopyShortcut(const TerminalKeyEvent& event);

enum class TerminalKeyResult { handled, ignored };
using TerminalKeyHandler = std::function<TerminalKeyResult(const TerminalKeyEvent&)>;

}  // namespace ui_terminal
