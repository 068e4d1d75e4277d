#pragma once
// Simulated input: the input simulator turns abstract keys and buttons into macOS
// virtual key codes and posts events marked as the program's own (so privacy mode's
// tap lets them through); the event converter builds one event from a simulated event
// for a caller that posts it.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "macos/clock.hpp"
#include "macos/events.hpp"
#include "macos/input_key.hpp"
#include "macos/keyboard_layout.hpp"

namespace macos {

// No key.
inline constexpr std::uint16_t kNoKeyCode = 0xFFFF;

// The fixed key code of a character on the unshifted US layout, or kNoKeyCode.
std::uint16_t us_ansi_keycode(char32_t c);

class InputSimulator {
 public:
  static constexpr std::int64_t kUserData = 100;
  static constexpr auto kRecentPointer = std::chrono::milliseconds(500);

  InputSimulator(InputHost& host, KeyboardLayouts& layouts, Clock& clock);  // input_sim_new

  std::uint16_t key_to_keycode(const InputKey& key);
  std::uint16_t char_to_keycode(char32_t c);
  void release_button(MouseButton button);
  // Applies the held flags and the marker, then posts.
  void post_key_event(MacEvent event, std::uint16_t keycode);
  // A keyboard event from the simulator's source; none without a source.
  std::optional<MacEvent> create_key_event(std::uint16_t keycode, bool down) const;

  bool has_event_source() const { return source_.has_value(); }
  std::uint32_t double_click_interval_ms() const { return double_click_ms_; }
  std::uint32_t held_buttons() const { return held_buttons_; }
  std::optional<Clock::MonoTime> last_button_release() const { return last_release_; }
  void set_held_buttons(std::uint32_t bits) { held_buttons_ = bits; }
  void set_held_flags(std::uint64_t flags) { held_flags_ = flags; }
  void set_ignore_flags(bool on) { ignore_flags_ = on; }
  void set_click_count(std::int64_t n) { click_count_ = n; }
  // The pointer position of the latest pointer update (display coordinates).
  void note_pointer(std::int32_t x, std::int32_t y);
  // Moves the pointer to display coordinates (top-left origin); with a button held the
  // move is that button's drag.
  void move_pointer(std::int32_t x, std::int32_t y);
  // The button's down event at the latest pointer position; the counterpart of
  // `release_button`.
  void press_button(MouseButton button);
  // A scroll in pixels: wheel1 vertical, wheel2 horizontal, positive towards the top left.
  void scroll(std::int32_t wheel1, std::int32_t wheel2);

 private:
  void post(MacEvent e, std::optional<std::uint16_t> keycode);
  // A button's down or up event at `at`; none for a button without one or without a source.
  std::optional<MacEvent> button_event(MouseButton button, bool down, Point at);

  InputHost& host_;
  KeyboardLayouts& layouts_;
  Clock& clock_;
  std::optional<EventSource> source_;
  std::int64_t user_data_ = kUserData;
  std::int64_t click_count_ = 1;
  std::uint64_t held_flags_ = 0;
  bool ignore_flags_ = false;
  std::uint32_t held_buttons_ = 0;  // bit 0 left, 1 right, 2 middle
  std::pair<std::int32_t, std::int32_t> last_pointer_{0, 0};
  std::optional<Clock::MonoTime> last_pointer_update_;
  std::optional<Clock::MonoTime> last_release_;
  std::uint32_t double_click_ms_ = 500;
  std::map<std::string, std::map<char32_t, std::uint16_t>> layout_cache_;
};

// The pointer position with the origin bottom-left, clamped to 32 bits.
std::pair<std::int32_t, std::int32_t> input_sim_mouse_location(InputHost& host);

// The process-wide simulator, created on first use; hold `mutex` across a sequence.
struct SharedInputSimulator {
  std::mutex mutex;
  InputSimulator sim;
};
SharedInputSimulator& shared_input_simulator();

// Named keys of simulated events (the keys of a US keyboard plus the Mac and JIS keys).
enum class NamedKey : std::uint8_t {
  Alt,
  AltGr,
  ControlLeft,
  ControlRight,
  ShiftLeft,
  ShiftRight,
  MetaLeft,
  MetaRight,
  CapsLock,
  Function,
  Escape,
  Return,
  Tab,
  Space,
  Backspace,
  Delete,
  Insert,
  Home,
  End,
  PageUp,
  PageDown,
  UpArrow,
  DownArrow,
  LeftArrow,
  RightArrow,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  F13,
  F14,
  F15,
  F16,
  F17,
  F18,
  F19,
  F20,
  F21,
  F22,
  F23,
  F24,
  KeyA,
  KeyB,
  KeyC,
  KeyD,
  KeyE,
  KeyF,
  KeyG,
  KeyH,
  KeyI,
  KeyJ,
  KeyK,
  KeyL,
  KeyM,
  KeyN,
  KeyO,
  KeyP,
  KeyQ,
  KeyR,
  KeyS,
  KeyT,
  KeyU,
  KeyV,
  KeyW,
  KeyX,
  KeyY,
  KeyZ,
  Num0,
  Num1,
  Num2,
  Num3,
  Num4,
  Num5,
  Num6,
  Num7,
  Num8,
  Num9,
  Minus,
  Equal,
  LeftBracket,
  RightBracket,
  BackSlash,
  SemiColon,
  Quote,
  BackQuote,
  Comma,
  Dot,
  Slash,
  IntlBackslash,
  IntlYen,
  IntlRo,
  KpComma,
  Kana,
  Eisu,
  Kp0,
  Kp1,
  Kp2,
  Kp3,
  Kp4,
  Kp5,
  Kp6,
  Kp7,
  Kp8,
  Kp9,
  KpReturn,
  KpMinus,
  KpPlus,
  KpMultiply,
  KpDivide,
  KpDecimal,
  KpEqual,
  NumLock,
  VolumeUp,
  VolumeDown,
  VolumeMute,
  ContextMenu,
  PrintScreen,
  ScrollLock,
  Pause,
};

// Kinds of platform key codes a raw key can carry; only the macOS kind yields events.
enum class RawKeyKind : std::uint16_t {
  MacVirtualKeyCode = 0,
  WindowsVirtualKey = 1,
  LinuxKeycode = 2
};

struct SimulatedKey {
  enum class Kind { Named, Unknown, Raw } kind = Kind::Named;
  NamedKey named = NamedKey::Alt;
  std::uint32_t unknown_code = 0;
  RawKeyKind raw_kind = RawKeyKind::MacVirtualKeyCode;
  std::uint16_t raw_code = 0;

  static SimulatedKey of(NamedKey k) { return {Kind::Named, k, 0, {}, 0}; }
  static SimulatedKey unknown(std::uint32_t code) { return {Kind::Unknown, {}, code, {}, 0}; }
  static SimulatedKey raw(RawKeyKind kind, std::uint16_t code) {
    return {Kind::Raw, {}, 0, kind, code};
  }
};

enum class SimButton { Left, Right, Other };

struct SimulatedEvent {
  enum class Kind { KeyPress, KeyRelease, ButtonPress, ButtonRelease, MouseMove, Wheel } kind;
  SimulatedKey key;
  SimButton button = SimButton::Left;
  double x = 0, y = 0;
  std::int64_t delta_x = 0, delta_y = 0;
};

// The key code of a named or unknown key; none when it has no macOS equivalent.
std::optional<std::uint16_t> raw_event_key_to_keycode(const SimulatedKey& key);

// Builds the event; none when it cannot be expressed. The source is consumed.
std::optional<MacEvent> simulate_input_event(const SimulatedEvent& event, EventSource source,
                                             InputHost& host);

void clear_numeric_pad_flag(MacEvent& event, std::uint16_t keycode);
void adjust_function_key_flags(MacEvent& event, std::uint16_t keycode);

}  // namespace macos
