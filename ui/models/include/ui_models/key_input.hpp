#pragma once
// The keyboard side of a session's input: a local key event as the peer is sent it (its
// USB HID usage, its text, the lock states), the held modifier keys with the release of
// each, and the order in which a key passes the session's gates. Window thread only.
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

class QKeyEvent;

namespace ui_models {

// A USB HID usage: the usage page in the upper 16 bits, the usage ID in the lower.
inline constexpr std::uint32_t kKeyboardPage = 0x00070000;

// The keyboard-page usage of a Linux evdev key code (an X11 key code less 8); 0 when the
// key has none.
std::uint32_t hid_usage_from_evdev(std::uint32_t evdev_code);
// The usage of a Qt key where no scan code is known (offscreen, synthesised events):
// letters, digits, the keys of the main block and the modifiers (as their left keys);
// 0 for any other.
std::uint32_t hid_usage_from_qt_key(int qt_key);

struct KeyEvent {
  enum class Kind { Press, Repeat, Release };
  Kind kind = Kind::Press;
  std::uint32_t physical = 0;  // USB HID usage, 0 when unknown
  int logical = 0;             // Qt::Key
  QString character;           // empty for a release and for keys that type nothing
  std::uint64_t timestamp = 0;
};

// The event a Qt key event stands for: the usage from its X11 scan code when it has one,
// else from its key.
KeyEvent key_event_from_qt(const QKeyEvent& e);

// The local lock keys at the time of a key event: Caps Lock 2 | Num Lock 4 | Scroll Lock 8.
inline constexpr int kCapsLockMode = 2, kNumLockMode = 4, kScrollLockMode = 8;
// The X11 state bits of Caps Lock (LockMask) and Num Lock (Mod2Mask).
inline constexpr std::uint32_t kX11LockMask = 1u << 1, kX11Mod2Mask = 1u << 4;
// Caps and Num Lock from an X11 event's modifier state, Scroll Lock as given.
int lock_modes(std::uint32_t native_modifiers, bool scroll_lock);

// Scroll Lock is in no event's state: the display is asked.
class LockKeys {
 public:
  virtual ~LockKeys() = default;
  virtual bool scrollLock() const = 0;
};
// The X display's Scroll Lock indicator; off without an X display.
class X11LockKeys : public LockKeys {
 public:
  bool scrollLock() const override;
};

// The nine held-modifier slots in their release order.
enum class ModifierSlot { ShiftLeft, ShiftRight, ControlLeft, ControlRight, AltLeft, AltRight, MetaLeft, MetaRight, Super };
inline constexpr std::size_t kModifierSlots = 9;
// The slot of a modifier key (its usage names the side; Super has no usage of its own).
std::optional<ModifierSlot> modifier_slot(const KeyEvent& e);

// The release event of every held modifier key.
class ToReleaseKeys {
 public:
  void hold(ModifierSlot slot, const KeyEvent& release) { slots_[static_cast<std::size_t>(slot)] = release; }
  void clear(ModifierSlot slot) { slots_[static_cast<std::size_t>(slot)].reset(); }
  const std::optional<KeyEvent>& at(ModifierSlot slot) const { return slots_[static_cast<std::size_t>(slot)]; }
  // Each recorded release, in slot order. A copy is handed out: the handler may empty the
  // slot it is given.
  void release(const std::function<void(const KeyEvent&)>& handler) const;

 private:
  std::array<std::optional<KeyEvent>, kModifierSlots> slots_;
};

// The modifier flags every mouse message carries, and the keys to release.
struct Modifiers {
  bool shift = false, ctrl = false, alt = false, command = false;
  ToReleaseKeys toReleaseKeys;

  void handleKeyDownEventModifiers(const KeyEvent& press);
  void handleKeyUpEventModifiers(const KeyEvent& release);
  void resetModifiers() { shift = ctrl = alt = command = false; }
};

// Where a key goes once it passed the session's gates.
struct KeyboardHooks {
  // False in a view-only session, a camera view or with the core's own input source:
  // keys are then dropped (and reported handled), modifiers not tracked.
  std::function<bool()> forwards;
  // The relative-mouse exit shortcut; true when it took the key.
  std::function<bool(const KeyEvent&, bool alt, bool command, bool ctrl)> relativeExit;
  std::function<int()> lockModes;
  // sessionHandleUiKeyEvent (character, usbHid, lockModes, down), not awaited.
  std::function<void(const QString& character, int usbHid, int lockModes, bool down)> sendKey;
};

// Forwards one key event through the gates; always handled.
bool handle_key_event(Modifiers& m, const KeyboardHooks& hooks, const KeyEvent& e);
// One key event to the core with the current lock states.
void new_keyboard_mode(const KeyboardHooks& hooks, const QString& character, int usbHid, bool down);

}  // namespace ui_models
