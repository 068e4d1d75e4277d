#pragma once
// The abstract keys and mouse buttons of simulated input, in the order of the IPC
// schema's enumerations (a key table is keyed by these names, so the schema's own
// enumeration can take their place one for one).
#include <cstdint>
#include <string>
#include <string_view>

namespace macos {

enum class InputKeyName : std::uint8_t {
  Alt, Backspace, CapsLock, Command, Control, Delete, DownArrow, End, Escape,
  F1, F10, F11, F12, F2, F3, F4, F5, F6, F7, F8, F9,
  Home, LeftArrow, Meta, Option, PageDown, PageUp, Return, RightArrow, Shift, Space, Super, Tab,
  UpArrow, Windows,
  Numpad0, Numpad1, Numpad2, Numpad3, Numpad4, Numpad5, Numpad6, Numpad7, Numpad8, Numpad9,
  Cancel, Clear, Pause, Kana, Hangul, Junja, Final, Hanja, Kanji, Convert, Select, Print, Execute,
  Snapshot, Insert, Help, Sleep, Separator, VolumeUp, VolumeDown, Mute, Scroll, NumLock, RWin,
  Apps, Multiply, Add, Subtract, Decimal, Divide, Equals, NumpadEnter, RightShift, RightControl,
  RightAlt,
  Layout,  // carries a character
  Raw,     // carries a 16-bit platform key code
};
inline constexpr std::size_t kInputKeyUnitCount = static_cast<std::size_t>(InputKeyName::Layout);

struct InputKey {
  InputKeyName name = InputKeyName::Alt;
  char32_t ch = 0;          // Layout
  std::uint16_t raw = 0;    // Raw

  static constexpr InputKey of(InputKeyName n) { return InputKey{n, 0, 0}; }
  static constexpr InputKey layout(char32_t c) { return InputKey{InputKeyName::Layout, c, 0}; }
  static constexpr InputKey raw_code(std::uint16_t code) { return InputKey{InputKeyName::Raw, 0, code}; }
  bool operator==(const InputKey&) const = default;
};

std::string_view input_key_name(InputKeyName n);

enum class MouseButton : std::uint8_t {
  Left, Middle, Right, Back, Forward, ScrollUp, ScrollDown, ScrollLeft, ScrollRight,
};

std::string_view mouse_button_name(MouseButton b);

}  // namespace macos
