// Key tables of the input simulator: abstract keys, characters and named keys to
// macOS virtual key codes.
#include <array>
#include <utility>

#include "ipc/types.hpp"
#include "macos/input_key.hpp"
#include "macos/input_sim.hpp"

namespace macos {
namespace {

using K = InputKeyName;
constexpr int kNone = -1;

struct KeyRow {
  K key;
  int keycode;
};

// One row per unit variant, in the enumeration's order.
constexpr std::array<KeyRow, kInputKeyUnitCount> kInputKeys{{
    {K::Alt, 58},         {K::Backspace, 51},  {K::CapsLock, 57},     {K::Command, 55},
    {K::Control, 59},     {K::Delete, 117},    {K::DownArrow, 125},   {K::End, 119},
    {K::Escape, 53},      {K::F1, 122},        {K::F10, 109},         {K::F11, 103},
    {K::F12, 111},        {K::F2, 120},        {K::F3, 99},           {K::F4, 118},
    {K::F5, 96},          {K::F6, 97},         {K::F7, 98},           {K::F8, 100},
    {K::F9, 101},         {K::Home, 115},      {K::LeftArrow, 123},   {K::Meta, 55},
    {K::Option, 58},      {K::PageDown, 121},  {K::PageUp, 116},      {K::Return, 36},
    {K::RightArrow, 124}, {K::Shift, 56},      {K::Space, 49},        {K::Super, 55},
    {K::Tab, 48},         {K::UpArrow, 126},   {K::Windows, 55},      {K::Numpad0, 82},
    {K::Numpad1, 83},     {K::Numpad2, 84},    {K::Numpad3, 85},      {K::Numpad4, 86},
    {K::Numpad5, 87},     {K::Numpad6, 88},    {K::Numpad7, 89},      {K::Numpad8, 91},
    {K::Numpad9, 92},     {K::Cancel, kNone},  {K::Clear, 71},        {K::Pause, kNone},
    {K::Kana, kNone},     {K::Hangul, kNone},  {K::Junja, kNone},     {K::Final, kNone},
    {K::Hanja, kNone},    {K::Kanji, kNone},   {K::Convert, kNone},   {K::Select, kNone},
    {K::Print, kNone},    {K::Execute, kNone}, {K::Snapshot, 105},    {K::Insert, kNone},
    {K::Help, 114},       {K::Sleep, kNone},   {K::Separator, kNone}, {K::VolumeUp, 72},
    {K::VolumeDown, 73},  {K::Mute, 74},       {K::Scroll, kNone},    {K::NumLock, 71},
    {K::RWin, 54},        {K::Apps, kNone},    {K::Multiply, 67},     {K::Add, 69},
    {K::Subtract, 78},    {K::Decimal, 65},    {K::Divide, 75},       {K::Equals, 81},
    {K::NumpadEnter, 76}, {K::RightShift, 60}, {K::RightControl, 62}, {K::RightAlt, 61},
}};

constexpr bool rows_in_order() {
  for (std::size_t i = 0; i < kInputKeys.size(); ++i)
    if (static_cast<std::size_t>(kInputKeys[i].key) != i) return false;
  return true;
}
static_assert(rows_in_order(), "one row per key, in enumeration order");

constexpr std::array<std::pair<char, std::uint16_t>, 47> kUsAnsi{{
    {'\'', 39}, {',', 43}, {'-', 27},  {'.', 47}, {'/', 44}, {'0', 29}, {'1', 18}, {'2', 19},
    {'3', 20},  {'4', 21}, {'5', 23},  {'6', 22}, {'7', 26}, {'8', 28}, {'9', 25}, {';', 41},
    {'=', 24},  {'[', 33}, {'\\', 42}, {']', 30}, {'`', 50}, {'a', 0},  {'b', 11}, {'c', 8},
    {'d', 2},   {'e', 14}, {'f', 3},   {'g', 5},  {'h', 4},  {'i', 34}, {'j', 38}, {'k', 40},
    {'l', 37},  {'m', 46}, {'n', 45},  {'o', 31}, {'p', 35}, {'q', 12}, {'r', 15}, {'s', 1},
    {'t', 17},  {'u', 32}, {'v', 9},   {'w', 13}, {'x', 7},  {'y', 16}, {'z', 6},
}};

using N = NamedKey;
constexpr std::array<std::pair<N, int>, 127> kNamedKeys{{
    {N::Alt, 58},
    {N::AltGr, 61},
    {N::ControlLeft, 59},
    {N::ControlRight, 62},
    {N::ShiftLeft, 56},
    {N::ShiftRight, 60},
    {N::MetaLeft, 55},
    {N::MetaRight, 54},
    {N::CapsLock, 57},
    {N::Function, 63},
    {N::Escape, 53},
    {N::Return, 36},
    {N::Tab, 48},
    {N::Space, 49},
    {N::Backspace, 51},
    {N::Delete, 117},
    {N::Insert, 114},
    {N::Home, 115},
    {N::End, 119},
    {N::PageUp, 116},
    {N::PageDown, 121},
    {N::UpArrow, 126},
    {N::DownArrow, 125},
    {N::LeftArrow, 123},
    {N::RightArrow, 124},
    {N::F1, 122},
    {N::F2, 120},
    {N::F3, 99},
    {N::F4, 118},
    {N::F5, 96},
    {N::F6, 97},
    {N::F7, 98},
    {N::F8, 100},
    {N::F9, 101},
    {N::F10, 109},
    {N::F11, 103},
    {N::F12, 111},
    {N::F13, 105},
    {N::F14, 107},
    {N::F15, 113},
    {N::F16, 106},
    {N::F17, 64},
    {N::F18, 79},
    {N::F19, 80},
    {N::F20, 90},
    {N::F21, kNone},
    {N::F22, kNone},
    {N::F23, kNone},
    {N::F24, kNone},
    {N::KeyA, 0},
    {N::KeyB, 11},
    {N::KeyC, 8},
    {N::KeyD, 2},
    {N::KeyE, 14},
    {N::KeyF, 3},
    {N::KeyG, 5},
    {N::KeyH, 4},
    {N::KeyI, 34},
    {N::KeyJ, 38},
    {N::KeyK, 40},
    {N::KeyL, 37},
    {N::KeyM, 46},
    {N::KeyN, 45},
    {N::KeyO, 31},
    {N::KeyP, 35},
    {N::KeyQ, 12},
    {N::KeyR, 15},
    {N::KeyS, 1},
    {N::KeyT, 17},
    {N::KeyU, 32},
    {N::KeyV, 9},
    {N::KeyW, 13},
    {N::KeyX, 7},
    {N::KeyY, 16},
    {N::KeyZ, 6},
    {N::Num0, 29},
    {N::Num1, 18},
    {N::Num2, 19},
    {N::Num3, 20},
    {N::Num4, 21},
    {N::Num5, 23},
    {N::Num6, 22},
    {N::Num7, 26},
    {N::Num8, 28},
    {N::Num9, 25},
    {N::Minus, 27},
    {N::Equal, 24},
    {N::LeftBracket, 33},
    {N::RightBracket, 30},
    {N::BackSlash, 42},
    {N::SemiColon, 41},
    {N::Quote, 39},
    {N::BackQuote, 50},
    {N::Comma, 43},
    {N::Dot, 47},
    {N::Slash, 44},
    {N::IntlBackslash, 10},
    {N::IntlYen, 93},
    {N::IntlRo, 94},
    {N::KpComma, 95},
    {N::Kana, 104},
    {N::Eisu, 102},
    {N::Kp0, 82},
    {N::Kp1, 83},
    {N::Kp2, 84},
    {N::Kp3, 85},
    {N::Kp4, 86},
    {N::Kp5, 87},
    {N::Kp6, 88},
    {N::Kp7, 89},
    {N::Kp8, 91},
    {N::Kp9, 92},
    {N::KpReturn, 76},
    {N::KpMinus, 78},
    {N::KpPlus, 69},
    {N::KpMultiply, 67},
    {N::KpDivide, 75},
    {N::KpDecimal, 65},
    {N::KpEqual, 81},
    {N::NumLock, 71},
    {N::VolumeUp, 72},
    {N::VolumeDown, 73},
    {N::VolumeMute, 74},
    {N::ContextMenu, 110},
    {N::PrintScreen, kNone},
    {N::ScrollLock, kNone},
    {N::Pause, kNone},
}};

constexpr bool named_rows_in_order() {
  for (std::size_t i = 0; i < kNamedKeys.size(); ++i)
    if (static_cast<std::size_t>(kNamedKeys[i].first) != i) return false;
  return static_cast<std::size_t>(N::Pause) + 1 == kNamedKeys.size();
}
static_assert(named_rows_in_order(), "one row per named key, in enumeration order");

constexpr std::array<const char*, 9> kButtonNames{"Left",       "Middle",     "Right",
                                                  "Back",       "Forward",    "ScrollUp",
                                                  "ScrollDown", "ScrollLeft", "ScrollRight"};

}  // namespace

std::string_view input_key_name(InputKeyName n) {
  return ipc::input_key_name(static_cast<ipc::InputKey::Name>(n));
}

std::string_view mouse_button_name(MouseButton b) {
  return kButtonNames[static_cast<std::size_t>(b)];
}

std::uint16_t us_ansi_keycode(char32_t c) {
  for (const auto& [ch, code] : kUsAnsi)
    if (static_cast<char32_t>(ch) == c) return code;
  return kNoKeyCode;
}

std::uint16_t InputSimulator::key_to_keycode(const InputKey& key) {
  if (key.name == InputKeyName::Layout) return char_to_keycode(key.ch);
  if (key.name == InputKeyName::Raw) return key.raw;
  int code = kInputKeys[static_cast<std::size_t>(key.name)].keycode;
  return code == kNone ? kNoKeyCode : static_cast<std::uint16_t>(code);
}

std::optional<std::uint16_t> raw_event_key_to_keycode(const SimulatedKey& key) {
  switch (key.kind) {
    case SimulatedKey::Kind::Unknown:
      return static_cast<std::uint16_t>(key.unknown_code & 0xFFFF);
    case SimulatedKey::Kind::Raw:
      if (key.raw_kind != RawKeyKind::MacVirtualKeyCode) return std::nullopt;
      return key.raw_code;
    case SimulatedKey::Kind::Named: {
      int code = kNamedKeys[static_cast<std::size_t>(key.named)].second;
      if (code == kNone) return std::nullopt;
      return static_cast<std::uint16_t>(code);
    }
  }
  return std::nullopt;
}

std::shared_ptr<TableKeyboardLayout> TableKeyboardLayout::us() {
  std::map<std::uint16_t, std::u16string> keys;
  for (const auto& [ch, code] : kUsAnsi) keys[code] = std::u16string(1, static_cast<char16_t>(ch));
  keys[49] = u" ";
  keys[36] = u"\r";
  keys[48] = u"\t";
  return std::make_shared<TableKeyboardLayout>("com.apple.keylayout.US", std::move(keys));
}

}  // namespace macos
