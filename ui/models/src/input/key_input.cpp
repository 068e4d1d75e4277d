#include "ui_models/key_input.hpp"

#include <QKeyEvent>

#include <utility>

namespace ui_models {
namespace {

// evdev key code → keyboard-page usage ID, for the codes that have one.
constexpr std::pair<std::uint16_t, std::uint16_t> kEvdevToHid[] = {
    {1, 0x29},    // Escape
    {2, 0x1E},   {3, 0x1F},   {4, 0x20},   {5, 0x21},   {6, 0x22},   {7, 0x23},   {8, 0x24},
    {9, 0x25},   {10, 0x26},  {11, 0x27},  // 1 … 9, 0
    {12, 0x2D},  {13, 0x2E},  {14, 0x2A},  {15, 0x2B},  // minus, equal, backspace, tab
    {16, 0x14},  {17, 0x1A},  {18, 0x08},  {19, 0x15},  {20, 0x17},  {21, 0x1C},  {22, 0x18},
    {23, 0x0C},  {24, 0x12},  {25, 0x13},  // Q W E R T Y U I O P
    {26, 0x2F},  {27, 0x30},  {28, 0x28},  {29, 0xE0},  // brackets, enter, left control
    {30, 0x04},  {31, 0x16},  {32, 0x07},  {33, 0x09},  {34, 0x0A},  {35, 0x0B},  {36, 0x0D},
    {37, 0x0E},  {38, 0x0F},  // A S D F G H J K L
    {39, 0x33},  {40, 0x34},  {41, 0x35},  {42, 0xE1},  {43, 0x31},  // ; ' ` left shift backslash
    {44, 0x1D},  {45, 0x1B},  {46, 0x06},  {47, 0x19},  {48, 0x05},  {49, 0x11},  {50, 0x10},
    // Z X C V B N M
    {51, 0x36},  {52, 0x37},  {53, 0x38},  {54, 0xE5},  // , . / right shift
    {55, 0x55},  {56, 0xE2},  {57, 0x2C},  {58, 0x39},  // keypad *, left alt, space, caps lock
    {59, 0x3A},  {60, 0x3B},  {61, 0x3C},  {62, 0x3D},  {63, 0x3E},  {64, 0x3F},  {65, 0x40},
    {66, 0x41},  {67, 0x42},  {68, 0x43},  // F1 … F10
    {69, 0x53},  {70, 0x47},  // num lock, scroll lock
    {71, 0x5F},  {72, 0x60},  {73, 0x61},  {74, 0x56},  {75, 0x5C},  {76, 0x5D},  {77, 0x5E},
    {78, 0x57},  {79, 0x59},  {80, 0x5A},  {81, 0x5B},  {82, 0x62},  {83, 0x63},  // keypad
    {85, 0x94},  {86, 0x64},  {87, 0x44},  {88, 0x45},  // zenkaku/hankaku, 102nd, F11, F12
    {89, 0x87},  {90, 0x92},  {91, 0x93},  {92, 0x8A},  {93, 0x88},  {94, 0x8B},  {95, 0x8C},
    {96, 0x58},  {97, 0xE4},  {98, 0x54},  {99, 0x46},  {100, 0xE6},  // keypad enter, right
                                                                       // control, keypad /,
                                                                       // print, right alt
    {102, 0x4A}, {103, 0x52}, {104, 0x4B}, {105, 0x50}, {106, 0x4F}, {107, 0x4D}, {108, 0x51},
    {109, 0x4E}, {110, 0x49}, {111, 0x4C},  // home, up, page up, left, right, end, down,
                                            // page down, insert, delete
    {113, 0x7F}, {114, 0x81}, {115, 0x80}, {116, 0x66}, {117, 0x67},  // mute, volume down/up,
                                                                      // power, keypad =
    {119, 0x48}, {121, 0x85}, {122, 0x90}, {123, 0x91}, {124, 0x89},  // pause, keypad comma,
                                                                      // hangeul, hanja, yen
    {125, 0xE3}, {126, 0xE7}, {127, 0x65},  // left meta, right meta, menu
    {183, 0x68}, {184, 0x69}, {185, 0x6A}, {186, 0x6B}, {187, 0x6C}, {188, 0x6D},
    {189, 0x6E}, {190, 0x6F}, {191, 0x70}, {192, 0x71}, {193, 0x72}, {194, 0x73},  // F13 … F24
};

constexpr std::pair<int, std::uint16_t> kQtKeyToHid[] = {
    {Qt::Key_Escape, 0x29},     {Qt::Key_Minus, 0x2D},       {Qt::Key_Equal, 0x2E},
    {Qt::Key_Backspace, 0x2A},  {Qt::Key_Tab, 0x2B},         {Qt::Key_Backtab, 0x2B},
    {Qt::Key_BracketLeft, 0x2F}, {Qt::Key_BracketRight, 0x30}, {Qt::Key_Return, 0x28},
    {Qt::Key_Enter, 0x58},      {Qt::Key_Semicolon, 0x33},   {Qt::Key_Apostrophe, 0x34},
    {Qt::Key_QuoteLeft, 0x35},  {Qt::Key_Backslash, 0x31},   {Qt::Key_Comma, 0x36},
    {Qt::Key_Period, 0x37},     {Qt::Key_Slash, 0x38},       {Qt::Key_Space, 0x2C},
    {Qt::Key_CapsLock, 0x39},   {Qt::Key_NumLock, 0x53},     {Qt::Key_ScrollLock, 0x47},
    {Qt::Key_Print, 0x46},      {Qt::Key_Pause, 0x48},       {Qt::Key_Insert, 0x49},
    {Qt::Key_Home, 0x4A},       {Qt::Key_PageUp, 0x4B},      {Qt::Key_Delete, 0x4C},
    {Qt::Key_End, 0x4D},        {Qt::Key_PageDown, 0x4E},    {Qt::Key_Right, 0x4F},
    {Qt::Key_Left, 0x50},       {Qt::Key_Down, 0x51},        {Qt::Key_Up, 0x52},
    {Qt::Key_Menu, 0x65},       {Qt::Key_Control, 0xE0},     {Qt::Key_Shift, 0xE1},
    {Qt::Key_Alt, 0xE2},        {Qt::Key_Meta, 0xE3},        {Qt::Key_AltGr, 0xE6},
};

std::uint32_t on_page(std::uint16_t id) { return id ? kKeyboardPage | id : 0; }

}  // namespace

std::uint32_t hid_usage_from_evdev(std::uint32_t evdev_code) {
  for (auto [code, id] : kEvdevToHid)
    if (code == evdev_code) return on_page(id);
  return 0;
}

std::uint32_t hid_usage_from_qt_key(int qt_key) {
  if (qt_key >= Qt::Key_A && qt_key <= Qt::Key_Z) return on_page(0x04 + (qt_key - Qt::Key_A));
  if (qt_key >= Qt::Key_1 && qt_key <= Qt::Key_9) return on_page(0x1E + (qt_key - Qt::Key_1));
  if (qt_key == Qt::Key_0) return on_page(0x27);
  if (qt_key >= Qt::Key_F1 && qt_key <= Qt::Key_F12) return on_page(0x3A + (qt_key - Qt::Key_F1));
  if (qt_key >= Qt::Key_F13 && qt_key <= Qt::Key_F24) return on_page(0x68 + (qt_key - Qt::Key_F13));
  for (auto [key, id] : kQtKeyToHid)
    if (key == qt_key) return on_page(id);
  return 0;
}

KeyEvent key_event_from_qt(const QKeyEvent& e) {
  KeyEvent k;
  k.kind = e.type() == QEvent::KeyRelease ? KeyEvent::Kind::Release
           : e.isAutoRepeat()             ? KeyEvent::Kind::Repeat
                                          : KeyEvent::Kind::Press;
  k.logical = e.key();
  // X11 key codes are evdev codes plus 8; synthesised events carry none.
  const quint32 scan = e.nativeScanCode();
  k.physical = scan > 8 ? hid_usage_from_evdev(scan - 8) : 0;
  if (k.physical == 0) k.physical = hid_usage_from_qt_key(e.key());
  if (k.kind != KeyEvent::Kind::Release) k.character = e.text();
  k.timestamp = e.timestamp();
  return k;
}

int lock_modes(std::uint32_t native_modifiers, bool scroll_lock) {
  int modes = 0;
  if (native_modifiers & kX11LockMask) modes |= kCapsLockMode;
  if (native_modifiers & kX11Mod2Mask) modes |= kNumLockMode;
  if (scroll_lock) modes |= kScrollLockMode;
  return modes;
}

std::optional<ModifierSlot> modifier_slot(const KeyEvent& e) {
  switch (e.physical) {
    case kKeyboardPage | 0xE0: return ModifierSlot::ControlLeft;
    case kKeyboardPage | 0xE1: return ModifierSlot::ShiftLeft;
    case kKeyboardPage | 0xE2: return ModifierSlot::AltLeft;
    case kKeyboardPage | 0xE3: return ModifierSlot::MetaLeft;
    case kKeyboardPage | 0xE4: return ModifierSlot::ControlRight;
    case kKeyboardPage | 0xE5: return ModifierSlot::ShiftRight;
    case kKeyboardPage | 0xE6: return ModifierSlot::AltRight;
    case kKeyboardPage | 0xE7: return ModifierSlot::MetaRight;
    default: break;
  }
  // A Super key the keyboard gives no GUI usage for.
  if (e.logical == Qt::Key_Super_L || e.logical == Qt::Key_Super_R) return ModifierSlot::Super;
  return std::nullopt;
}

void ToReleaseKeys::release(const std::function<void(const KeyEvent&)>& handler) const {
  for (const auto& slot : slots_)
    if (slot) {
      const KeyEvent event = *slot;
      handler(event);
    }
}

namespace {
bool& flag_of(Modifiers& m, ModifierSlot s) {
  switch (s) {
    case ModifierSlot::ShiftLeft:
    case ModifierSlot::ShiftRight: return m.shift;
    case ModifierSlot::ControlLeft:
    case ModifierSlot::ControlRight: return m.ctrl;
    case ModifierSlot::AltLeft:
    case ModifierSlot::AltRight: return m.alt;
    default: return m.command;
  }
}
}  // namespace

void Modifiers::handleKeyDownEventModifiers(const KeyEvent& press) {
  const auto slot = modifier_slot(press);
  if (!slot) return;
  flag_of(*this, *slot) = true;
  KeyEvent release = press;
  release.kind = KeyEvent::Kind::Release;
  release.character.clear();
  toReleaseKeys.hold(*slot, release);
}

void Modifiers::handleKeyUpEventModifiers(const KeyEvent& release) {
  const auto slot = modifier_slot(release);
  if (!slot) return;
  // Either key of a pair clears the pair's flag.
  flag_of(*this, *slot) = false;
  toReleaseKeys.clear(*slot);
}

void new_keyboard_mode(const KeyboardHooks& hooks, const QString& character, int usbHid, bool down) {
  hooks.sendKey(character, usbHid, hooks.lockModes ? hooks.lockModes() : 0, down);
}

bool handle_key_event(Modifiers& m, const KeyboardHooks& hooks, const KeyEvent& e) {
  if (!hooks.forwards || !hooks.forwards()) return true;
  if (hooks.relativeExit && hooks.relativeExit(e, m.alt, m.command, m.ctrl)) return true;
  if (e.kind == KeyEvent::Kind::Release)
    m.handleKeyUpEventModifiers(e);
  else if (e.kind == KeyEvent::Kind::Press)
    m.handleKeyDownEventModifiers(e);
  new_keyboard_mode(hooks, e.character, static_cast<int>(e.physical & 0xFFFF), e.kind != KeyEvent::Kind::Release);
  return true;
}

}  // namespace ui_models
