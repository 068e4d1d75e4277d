#include "ui_models/key_input.hpp"

#include <gtest/gtest.h>

#include <QKeyEvent>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "ui_core_testing.hpp"

namespace ui_models {
namespace {

constexpr std::uint32_t hid(std::uint16_t id) { return kKeyboardPage | id; }

// The system's keyboard description is the counterpart of the evdev table: each key of
// the US layout's main block, named by its X11 key code, must have the usage of the
// character it types.
TEST(KeyInput, EvdevCodesOfTheUsLayoutHaveTheUsageOfTheKeyTheyType) {
  std::ifstream codes("/usr/share/X11/xkb/keycodes/evdev"), symbols("/usr/share/X11/xkb/symbols/us");
  if (!codes || !symbols) GTEST_SKIP() << "no xkb data";
  std::map<std::string, int> keycode;
  const std::regex code_line(R"(^\s*<(\w+)>\s*=\s*(\d+);)");
  for (std::string line; std::getline(codes, line);)
    if (std::smatch m; std::regex_search(line, m, code_line)) keycode[m[1]] = std::stoi(m[2]);
  const std::map<std::string, int> named{
      {"grave", Qt::Key_QuoteLeft},    {"minus", Qt::Key_Minus},       {"equal", Qt::Key_Equal},
      {"bracketleft", Qt::Key_BracketLeft}, {"bracketright", Qt::Key_BracketRight},
      {"semicolon", Qt::Key_Semicolon}, {"apostrophe", Qt::Key_Apostrophe},
      {"backslash", Qt::Key_Backslash}, {"comma", Qt::Key_Comma},     {"period", Qt::Key_Period},
      {"slash", Qt::Key_Slash}};
  const std::regex key_line(R"(^\s*key\s+<(\w+)>\s*\{\s*\[\s*(\w+))");
  bool in_basic = false;
  int checked = 0;
  for (std::string line; std::getline(symbols, line);) {
    if (line.find("xkb_symbols \"basic\"") != std::string::npos) in_basic = true;
    if (in_basic && line.rfind("};", 0) == 0) break;
    std::smatch m;
    if (!in_basic || !std::regex_search(line, m, key_line) || !keycode.count(m[1])) continue;
    const std::string sym = m[2];
    int qt_key = 0;
    if (sym.size() == 1 && sym[0] >= 'a' && sym[0] <= 'z') qt_key = Qt::Key_A + (sym[0] - 'a');
    else if (sym.size() == 1 && sym[0] >= '0' && sym[0] <= '9') qt_key = Qt::Key_0 + (sym[0] - '0');
    else if (named.count(sym)) qt_key = named.at(sym);
    else continue;
    const std::uint32_t usage = hid_usage_from_evdev(keycode[m[1]] - 8);
    EXPECT_NE(usage, 0u) << m[1] << " " << sym;
    EXPECT_EQ(usage, hid_usage_from_qt_key(qt_key)) << m[1] << " types " << sym;
    ++checked;
  }
  EXPECT_GE(checked, 47) << "the US layout's main block was not read";
}

TEST(KeyInput, NoTwoEvdevCodesShareAUsage) {
  std::set<std::uint32_t> seen;
  for (std::uint32_t code = 0; code < 256; ++code)
    if (std::uint32_t u = hid_usage_from_evdev(code)) {
      EXPECT_TRUE(seen.insert(u).second) << "code " << code;
    }
  EXPECT_GT(seen.size(), 100u);
  EXPECT_EQ(hid_usage_from_evdev(0), 0u);
  EXPECT_EQ(hid_usage_from_evdev(240), 0u);  // KEY_UNKNOWN
}

TEST(KeyInput, AQtEventTakesItsUsageFromTheScanCodeElseFromItsKey) {
  ui_core::testing::gui_app();
  // X11 key code 38 is evdev 30, the A key; a synthesised event has no scan code.
  QKeyEvent x11(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 38, 0x61, 0, QStringLiteral("a"));
  QKeyEvent bare(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 38, 0x61, 0, QStringLiteral("a"), true);
  QKeyEvent up(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, 38, 0x61, 0, QStringLiteral("a"));
  // X11 key code 108: the right Alt key, whatever Qt names its key.
  QKeyEvent alt_gr(QEvent::KeyPress, Qt::Key_AltGr, Qt::NoModifier, 108, 0, 0);
  EXPECT_EQ(key_event_from_qt(x11).physical, hid(0x04));
  EXPECT_EQ(key_event_from_qt(bare).physical, hid(0x04));
  EXPECT_EQ(key_event_from_qt(x11).character, "a");
  EXPECT_EQ(key_event_from_qt(repeat).kind, KeyEvent::Kind::Repeat);
  EXPECT_EQ(key_event_from_qt(up).kind, KeyEvent::Kind::Release);
  EXPECT_EQ(key_event_from_qt(up).character, "") << "a release types nothing";
  EXPECT_EQ(modifier_slot(key_event_from_qt(alt_gr)), ModifierSlot::AltRight);
}

TEST(KeyInput, LockModesFromTheEventsStateAndScrollLock) {
  EXPECT_EQ(lock_modes(0, false), 0);
  EXPECT_EQ(lock_modes(kX11LockMask, false), 2);
  EXPECT_EQ(lock_modes(kX11LockMask | kX11Mod2Mask, false), 6);
  EXPECT_EQ(lock_modes(0x12, false), 6) << "Num Lock as the X server reports it";
  EXPECT_EQ(lock_modes(0x1 | 0x4, true), 8) << "Shift and Control are no locks";
}

struct Sent {
  QString character;
  int usb_hid;
  int lock_modes;
  bool down;
  bool operator==(const Sent&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Sent& s) {
  return os << s.character.toStdString() << "/" << s.usb_hid << "/" << s.lock_modes << "/" << s.down;
}

struct Keyboard {
  Modifiers m;
  bool forwards = true;
  bool relative_on = false;
  int locks = 0;
  std::vector<Sent> sent;
  KeyboardHooks hooks{
      [this] { return forwards; },
      [this](const KeyEvent& e, bool, bool command, bool) {
        // Command+G while relative mode is on.
        return relative_on && command && e.kind == KeyEvent::Kind::Press && e.logical == Qt::Key_G;
      },
      [this] { return locks; },
      [this](const QString& c, int u, int l, bool d) { sent.push_back({c, u, l, d}); }};

  void key(KeyEvent::Kind kind, std::uint16_t id, int logical, QString text = {}) {
    handle_key_event(m, hooks, KeyEvent{kind, hid(id), logical, std::move(text), 7});
  }
  // What leaving the image does: replay the releases, then clear the flags.
  void leave() {
    m.toReleaseKeys.release([this](const KeyEvent& e) { handle_key_event(m, hooks, e); });
    m.resetModifiers();
  }
};

using K = KeyEvent::Kind;

TEST(KeyInput, KeysReachTheCoreWithTheirUsageTextAndLocks) {
  Keyboard k;
  k.locks = kCapsLockMode | kNumLockMode;
  k.key(K::Press, 0x04, Qt::Key_A, "a");
  k.key(K::Repeat, 0x04, Qt::Key_A, "a");
  k.key(K::Release, 0x04, Qt::Key_A);
  EXPECT_EQ(k.sent, (std::vector<Sent>{{"a", 4, 6, true}, {"a", 4, 6, true}, {"", 4, 6, false}}));
}

TEST(KeyInput, HeldModifiersAreReleasedOnLeaveAndEitherKeyOfAPairClearsItsFlag) {
  {
    Keyboard k;  // right Alt pressed and released: nothing left to release
    k.key(K::Press, 0xE6, Qt::Key_AltGr);
    EXPECT_TRUE(k.m.alt);
    EXPECT_TRUE(k.m.toReleaseKeys.at(ModifierSlot::AltRight));
    k.key(K::Release, 0xE6, Qt::Key_AltGr);
    EXPECT_FALSE(k.m.toReleaseKeys.at(ModifierSlot::AltRight));
    k.sent.clear();
    k.leave();
    EXPECT_TRUE(k.sent.empty());
  }
  {
    Keyboard k;  // left Shift held: one release of it on leave, then no flag
    k.key(K::Press, 0xE1, Qt::Key_Shift);
    k.key(K::Press, 0x04, Qt::Key_A, "A");
    k.sent.clear();
    k.leave();
    EXPECT_EQ(k.sent, (std::vector<Sent>{{"", 0xE1, 0, false}}));
    EXPECT_FALSE(k.m.shift || k.m.ctrl || k.m.alt || k.m.command);
    EXPECT_FALSE(k.m.toReleaseKeys.at(ModifierSlot::ShiftLeft));
  }
  {
    Keyboard k;  // both Controls down, one released: no ctrl although the other is held
    k.key(K::Press, 0xE0, Qt::Key_Control);
    k.key(K::Press, 0xE4, Qt::Key_Control);
    k.key(K::Release, 0xE4, Qt::Key_Control);
    EXPECT_FALSE(k.m.ctrl);
    EXPECT_TRUE(k.m.toReleaseKeys.at(ModifierSlot::ControlLeft));
  }
}

TEST(KeyInput, GatedKeysAreDroppedUntrackedAndTheRelativeExitShortcutIsKept) {
  {
    Keyboard k;  // view-only, camera or the core's own input source
    k.forwards = false;
    k.key(K::Press, 0xE1, Qt::Key_Shift);
    k.key(K::Press, 0x04, Qt::Key_A, "A");
    EXPECT_TRUE(k.sent.empty());
    EXPECT_FALSE(k.m.shift);
    EXPECT_FALSE(k.m.toReleaseKeys.at(ModifierSlot::ShiftLeft));
  }
  {
    Keyboard k;
    k.relative_on = true;
    k.key(K::Press, 0xE3, Qt::Key_Meta);
    k.key(K::Press, 0x0A, Qt::Key_G, "g");
    k.key(K::Release, 0x0A, Qt::Key_G);
    ASSERT_EQ(k.sent.size(), 2u);
    EXPECT_EQ(k.sent[0].usb_hid, 0xE3);
    EXPECT_EQ(k.sent[1], (Sent{"", 0x0A, 0, false})) << "the G release still goes";
  }
}

}  // namespace
}  // namespace ui_models
