#pragma once
// The abstract keys and mouse buttons of simulated input, in the order of the IPC
// schema's enumerations. The keys come from the schema's one list; `to_input_key` and
// `to_mouse_button` take the schema's values and check at compile time that both orders
// agree.
#include <cstdint>
#include <string>
#include <string_view>

#include "ipc/input_keys.hpp"

namespace macos {

enum class InputKeyName : std::uint8_t {
#define MACOS_INPUT_KEY_ENUMERATOR(key) key,
  IPC_INPUT_KEYS(MACOS_INPUT_KEY_ENUMERATOR)
#undef MACOS_INPUT_KEY_ENUMERATOR
      Layout,  // carries a character
  Raw,         // carries a 16-bit platform key code
};
inline constexpr std::size_t kInputKeyUnitCount = static_cast<std::size_t>(InputKeyName::Layout);

struct InputKey {
  InputKeyName name = InputKeyName::Alt;
  char32_t ch = 0;        // Layout
  std::uint16_t raw = 0;  // Raw

  static constexpr InputKey of(InputKeyName n) { return InputKey{n, 0, 0}; }
  static constexpr InputKey layout(char32_t c) { return InputKey{InputKeyName::Layout, c, 0}; }
  static constexpr InputKey raw_code(std::uint16_t code) {
    return InputKey{InputKeyName::Raw, 0, code};
  }
  bool operator==(const InputKey&) const = default;
};

std::string_view input_key_name(InputKeyName n);

enum class MouseButton : std::uint8_t {
  Left,
  Middle,
  Right,
  Back,
  Forward,
  ScrollUp,
  ScrollDown,
  ScrollLeft,
  ScrollRight,
};

std::string_view mouse_button_name(MouseButton b);

// From a key of the IPC schema (a struct with `name`, `layout` and `raw`).
template <class SchemaKey>
constexpr InputKey to_input_key(const SchemaKey& k) {
  using N = decltype(k.name);
  static_assert(static_cast<int>(N::Alt) == static_cast<int>(InputKeyName::Alt) &&
                    static_cast<int>(N::Windows) == static_cast<int>(InputKeyName::Windows) &&
                    static_cast<int>(N::Numpad9) == static_cast<int>(InputKeyName::Numpad9) &&
                    static_cast<int>(N::RightAlt) == static_cast<int>(InputKeyName::RightAlt) &&
                    static_cast<int>(N::Layout) == static_cast<int>(InputKeyName::Layout) &&
                    static_cast<int>(N::Raw) == static_cast<int>(InputKeyName::Raw),
                "the schema's key order differs");
  return InputKey{static_cast<InputKeyName>(k.name), static_cast<char32_t>(k.layout),
                  static_cast<std::uint16_t>(k.raw)};
}

template <class SchemaButton>
constexpr MouseButton to_mouse_button(SchemaButton b) {
  static_assert(
      static_cast<int>(SchemaButton::Left) == 0 &&
          static_cast<int>(SchemaButton::Forward) == static_cast<int>(MouseButton::Forward) &&
          static_cast<int>(SchemaButton::ScrollRight) == static_cast<int>(MouseButton::ScrollRight),
      "the schema's button order differs");
  return static_cast<MouseButton>(b);
}

}  // namespace macos
