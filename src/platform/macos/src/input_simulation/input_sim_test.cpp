#include "macos/input_sim.hpp"

#include "ipc/types.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "testing/log_capture.hpp"

namespace {

using namespace std::chrono_literals;
using macos::EventType;
using macos::InputKey;
using macos::InputKeyName;
using macos::MouseButton;
constexpr const char* kInput = "libcorvella::input_simulation";

struct InputRig {
  macos::RecordingInputSink host;
  macos::FixedKeyboardLayouts layouts;
  macos::VirtualClock clock;
  std::unique_ptr<macos::InputSimulator> sim;
  explicit InputRig(macos::RecordingInputSink::Config c = {}) : host(c) { make(); }
  macos::InputSimulator& make() {
    sim = std::make_unique<macos::InputSimulator>(host, layouts, clock);
    return *sim;
  }
};

}  // namespace

TEST(InputSim, KeyCodesOfInputKeys) {
  InputRig r;
  struct Row {
    InputKey key;
    std::uint16_t code;
  } rows[] = {
      {InputKey::of(InputKeyName::Alt), 58},
      {InputKey::of(InputKeyName::Command), 55},
      {InputKey::of(InputKeyName::F11), 103},
      {InputKey::of(InputKeyName::F5), 96},
      {InputKey::of(InputKeyName::Numpad8), 91},
      {InputKey::of(InputKeyName::Clear), 71},
      {InputKey::of(InputKeyName::NumLock), 71},
      {InputKey::of(InputKeyName::VolumeUp), 72},
      {InputKey::of(InputKeyName::VolumeDown), 73},
      {InputKey::of(InputKeyName::RWin), 54},
      {InputKey::of(InputKeyName::RightAlt), 61},
      {InputKey::of(InputKeyName::Insert), 0xFFFF},
      {InputKey::of(InputKeyName::Apps), 0xFFFF},
      {InputKey::of(InputKeyName::Kana), 0xFFFF},
      {InputKey::raw_code(0x1234), 0x1234},
      {InputKey::layout(U'5'), 23},
      {InputKey::layout(U'q'), 12},
      {InputKey::layout(U'Q'), 0xFFFF},
  };
  for (const auto& row : rows)
    EXPECT_EQ(r.sim->key_to_keycode(row.key), row.code) << macos::input_key_name(row.key.name);
  EXPECT_EQ(macos::input_key_name(InputKeyName::NumpadEnter), "NumpadEnter");
}

TEST(InputSim, CharactersFollowTheCurrentLayout) {
  macos::testing::LogCapture logs;
  InputRig r;
  logs.clear();
  // A French-like layout: "a" on the Q key, "q" on the A key, "&" on the 1 key and "é"
  // produced twice (the higher key code wins); digits stay where the US layout has them.
  auto fr = std::make_shared<macos::TableKeyboardLayout>(
      "com.apple.keylayout.French",
      std::map<std::uint16_t, std::u16string>{
          {12, u"a"},
          {0, u"q"},
          {18, u"&"},
          {19, u"\u00e9"},
          {40, u"\u00e9"},
          {23, u"("},
          {5, std::u16string(1, char16_t(0xD800))}});  // an unpaired surrogate is ignored
  r.layouts.set(fr);
  EXPECT_EQ(r.sim->char_to_keycode(U'a'), 12);
  EXPECT_EQ(r.sim->char_to_keycode(U'q'), 0);
  EXPECT_EQ(r.sim->char_to_keycode(U'\u00e9'), 40);
  EXPECT_EQ(r.sim->char_to_keycode(U'5'), 23);  // digits ignore the layout
  EXPECT_EQ(r.sim->char_to_keycode(U'g'), 5);   // not produced here: the US code
  EXPECT_EQ(r.sim->char_to_keycode(U'\u00fc'), 0xFFFF);
  EXPECT_EQ(fr->translations(), 128);  // one map per layout, built once
  EXPECT_EQ(logs.lines(kInput),
            std::vector<std::string>{"Create keyboard map for com.apple.keylayout.French"});

  r.layouts.set(nullptr);  // no layout with key layout data
  EXPECT_EQ(r.sim->char_to_keycode(U'a'), 0);
  EXPECT_EQ(macos::us_ansi_keycode(U'A'), 0xFFFF);
  EXPECT_EQ(macos::us_ansi_keycode(U'`'), 50);
  // The whole fixed table of the unshifted US layout.
  const std::pair<char32_t, std::uint16_t> us[] = {
      {U'\'', 39}, {U',', 43}, {U'-', 27}, {U'.', 47}, {U'/', 44},  {U'0', 29}, {U'1', 18},
      {U'2', 19},  {U'3', 20}, {U'4', 21}, {U'5', 23}, {U'6', 22},  {U'7', 26}, {U'8', 28},
      {U'9', 25},  {U';', 41}, {U'=', 24}, {U'[', 33}, {U'\\', 42}, {U']', 30}, {U'`', 50},
      {U'a', 0},   {U'b', 11}, {U'c', 8},  {U'd', 2},  {U'e', 14},  {U'f', 3},  {U'g', 5},
      {U'h', 4},   {U'i', 34}, {U'j', 38}, {U'k', 40}, {U'l', 37},  {U'm', 46}, {U'n', 45},
      {U'o', 31},  {U'p', 35}, {U'q', 12}, {U'r', 15}, {U's', 1},   {U't', 17}, {U'u', 32},
      {U'v', 9},   {U'w', 13}, {U'x', 7},  {U'y', 16}, {U'z', 6}};
  for (const auto& [c, code] : us)
    EXPECT_EQ(macos::us_ansi_keycode(c), code) << static_cast<char>(c);
  EXPECT_EQ(macos::us_ansi_keycode(U' '), 0xFFFF);
}

TEST(InputSim, ButtonReleases) {
  struct Row {
    MouseButton button;
    EventType type;
    std::uint32_t platform_button;
    std::int64_t button_number;  // 0: not set
    std::uint32_t held_after;    // held before: all three bits
    bool release_time;
  } rows[] = {
      {MouseButton::Left, EventType::LeftMouseUp, 0, 0, 0b110, true},
      {MouseButton::Right, EventType::RightMouseUp, 1, 0, 0b101, true},
      {MouseButton::Middle, EventType::OtherMouseUp, 2, 0, 0b011, true},
      {MouseButton::Back, EventType::OtherMouseUp, 0, 3, 0b111, false},
      {MouseButton::Forward, EventType::OtherMouseUp, 0, 4, 0b111, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(macos::mouse_button_name(row.button)));
    InputRig r;
    r.sim->set_held_buttons(0b111);
    r.sim->set_held_flags(0x100);
    r.sim->release_button(row.button);
    auto posted = r.host.posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].type, row.type);
    EXPECT_EQ(posted[0].mouse_button, row.platform_button);
    EXPECT_EQ(posted[0].field(macos::kMouseEventButtonNumber), row.button_number);
    EXPECT_EQ(posted[0].field(macos::kEventSourceUserData), 100);
    EXPECT_EQ(posted[0].flags, 0x100u);
    EXPECT_EQ(posted[0].location, (macos::Point{100, 1080 - 700}));  // flipped to top-left
    EXPECT_FALSE(posted[0].fields.contains(macos::kMouseEventClickState));
    EXPECT_EQ(r.sim->held_buttons(), row.held_after);
    EXPECT_EQ(r.sim->last_button_release().has_value(), row.release_time);
  }
}

TEST(InputSim, ButtonReleaseEdgeCases) {
  macos::testing::LogCapture logs;
  InputRig r;
  logs.clear();
  r.sim->release_button(MouseButton::ScrollUp);
  EXPECT_TRUE(r.host.posted().empty());
  EXPECT_EQ(logs.lines(kInput), std::vector<std::string>{"Unsupported button ScrollUp"});

  // A recent pointer update is used as it is; an old one is not.
  r.sim->note_pointer(5, 6);
  r.clock.advance(499ms);
  r.sim->set_click_count(2);
  r.sim->release_button(MouseButton::Left);
  r.clock.advance(1ms);
  r.sim->release_button(MouseButton::Left);
  auto posted = r.host.posted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].location, (macos::Point{5, 6}));
  EXPECT_EQ(posted[0].field(macos::kMouseEventClickState), 2);
  EXPECT_EQ(posted[1].location, (macos::Point{100, 380}));

  // Without an event source nothing is posted.
  macos::RecordingInputSink::Config none;
  none.sources = false;
  InputRig n(none);
  EXPECT_FALSE(n.sim->has_event_source());
  n.sim->set_held_buttons(1);
  n.sim->release_button(MouseButton::Left);
  EXPECT_TRUE(n.host.posted().empty());
  EXPECT_EQ(n.sim->held_buttons(), 1u);
}

TEST(InputSim, PostedKeyEventsCarryHeldFlagsAndMarker) {
  InputRig r;
  auto ev = [&](std::uint16_t code) {
    auto e = r.sim->create_key_event(code, false);
    e->flags = 0x40000;
    return *e;
  };
  r.sim->post_key_event(ev(0), 0);  // held flags (0) replace the event's
  r.sim->set_held_flags(0x100000);
  r.sim->post_key_event(ev(0), 0);
  r.sim->set_held_flags(0);
  r.sim->post_key_event(ev(103), 103);  // F11 keeps its flags while none are held
  r.sim->set_ignore_flags(true);
  r.sim->set_held_flags(0x100000);
  r.sim->post_key_event(ev(1), 1);
  auto posted = r.host.posted();
  ASSERT_EQ(posted.size(), 4u);
  EXPECT_EQ(posted[0].flags, 0u);
  EXPECT_EQ(posted[1].flags, 0x100000u);
  EXPECT_EQ(posted[2].flags, 0x40000u);
  EXPECT_EQ(posted[3].flags, 0x40000u);
  for (const auto& p : posted) {
    EXPECT_EQ(p.type, EventType::KeyUp);
    EXPECT_EQ(p.field(macos::kEventSourceUserData), 100);
  }
}

TEST(InputSim, Creation) {
  macos::testing::LogCapture logs;
  for (auto [secs, ms, logged] : {std::tuple{std::optional<double>(0.35), 350u, true},
                                  {std::optional<double>(), 500u, false},
                                  {std::optional<double>(0.0), 500u, false},
                                  {std::optional<double>(1e10), 4294967295u, true}}) {
    logs.clear();
    macos::RecordingInputSink::Config c;
    c.double_click_s = secs;
    InputRig r(c);
    EXPECT_EQ(r.sim->double_click_interval_ms(), ms);
    EXPECT_EQ(logs.lines(kInput).size(), logged ? 1u : 0u);
    if (logged) {
      EXPECT_EQ(logs.lines(kInput)[0], "double click interval: " + std::to_string(ms) + "ms");
    }
  }
  macos::RecordingInputSink::Config c;
  c.mouse = macos::Point{std::nan(""), 1e12};
  macos::RecordingInputSink host(c);
  EXPECT_EQ(macos::input_sim_mouse_location(host),
            (std::pair<std::int32_t, std::int32_t>{0, std::numeric_limits<std::int32_t>::max()}));
  host.configure([](auto& x) { x.mouse.reset(); });
  EXPECT_EQ(macos::input_sim_mouse_location(host), (std::pair<std::int32_t, std::int32_t>{0, 0}));
}

TEST(InputSim, EventConversion) {
  using E = macos::SimulatedEvent;
  using SK = macos::SimulatedKey;
  macos::RecordingInputSink host;
  macos::EventSource src{macos::SourceState::HIDSystem, 0x800100 | macos::kFlagNumericPad};
  auto mac = [](std::uint16_t c) { return SK::raw(macos::RawKeyKind::MacVirtualKeyCode, c); };
  struct Row {
    const char* name;
    E event;
    std::optional<EventType> type;
    std::uint64_t flags = 0;
    std::uint16_t keycode = 0;
  } rows[] = {
      {"F5 release keeps 0x7F0100", {E::Kind::KeyRelease, mac(96)}, EventType::KeyUp, 0x200100, 96},
      {"F5 press keeps its flags", {E::Kind::KeyPress, mac(96)}, EventType::KeyDown, 0xA00100, 96},
      {"text key press loses numeric pad",
       {E::Kind::KeyPress, mac(0)},
       EventType::KeyDown,
       0x800100,
       0},
      {"help release keeps 0x3F0100",
       {E::Kind::KeyRelease, mac(114)},
       EventType::KeyUp,
       0x200100,
       114},
      {"arrow release drops numeric pad",
       {E::Kind::KeyRelease, mac(123)},
       EventType::KeyUp,
       0x100,
       123},
      {"return is no text key", {E::Kind::KeyPress, mac(36)}, EventType::KeyDown, 0xA00100, 36},
      {"named key",
       {E::Kind::KeyRelease, SK::of(macos::NamedKey::VolumeUp)},
       EventType::KeyUp,
       0xA00100,
       72},
      {"unknown key: low 16 bits",
       {E::Kind::KeyPress, SK::unknown(0x10061)},
       EventType::KeyDown,
       0xA00100,
       0x61},
      {"raw key of another kind",
       {E::Kind::KeyRelease, SK::raw(macos::RawKeyKind::WindowsVirtualKey, 0x41)},
       std::nullopt},
      {"named key without a code", {E::Kind::KeyPress, SK::of(macos::NamedKey::F21)}, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto e = macos::simulate_input_event(row.event, src, host);
    ASSERT_EQ(e.has_value(), row.type.has_value());
    if (!e) continue;
    EXPECT_EQ(e->type, *row.type);
    EXPECT_EQ(e->flags, row.flags);
    EXPECT_EQ(e->keycode, row.keycode);
  }

  // A source flag inside 0x7F0100 but outside 0x3F0100 tells the two masks apart.
  macos::EventSource alt_src{macos::SourceState::HIDSystem, 0xE00100};
  E f5_up{E::Kind::KeyRelease, mac(96)};
  E help_up{E::Kind::KeyRelease, mac(114)};
  EXPECT_EQ(macos::simulate_input_event(f5_up, alt_src, host)->flags, 0x600100u);
  EXPECT_EQ(macos::simulate_input_event(help_up, alt_src, host)->flags, 0x200100u);

  E press{E::Kind::ButtonPress, {}};
  auto down = macos::simulate_input_event(press, src, host);
  ASSERT_TRUE(down);
  EXPECT_EQ(down->type, EventType::LeftMouseDown);
  EXPECT_EQ(down->location, (macos::Point{100, 380}));
  E right{E::Kind::ButtonRelease, {}};
  right.button = macos::SimButton::Right;
  EXPECT_EQ(macos::simulate_input_event(right, src, host)->type, EventType::RightMouseUp);
  E other{E::Kind::ButtonPress, {}};
  other.button = macos::SimButton::Other;
  EXPECT_FALSE(macos::simulate_input_event(other, src, host));

  E move{E::Kind::MouseMove, {}};
  move.x = 12.5;
  move.y = 40;
  auto m = macos::simulate_input_event(move, src, host);
  EXPECT_EQ(m->type, EventType::MouseMoved);
  EXPECT_EQ(m->location, (macos::Point{12.5, 40}));

  E wheel{E::Kind::Wheel, {}};
  wheel.delta_x = -3;
  wheel.delta_y = 7;
  auto w = macos::simulate_input_event(wheel, src, host);
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->scroll_in_pixels);
  EXPECT_EQ(w->wheel_count, 2u);
  EXPECT_EQ(w->wheel1, 7);
  EXPECT_EQ(w->wheel2, -3);
  wheel.delta_y = std::int64_t(1) << 31;
  EXPECT_FALSE(macos::simulate_input_event(wheel, src, host));

  host.configure([](auto& c) { c.sources = false; });
  EXPECT_FALSE(macos::simulate_input_event(press, src, host));
}

// The named keys of the ANSI block have the codes of the unshifted US layout.
TEST(InputSim, NamedAnsiKeysHaveTheUsLayoutCodes) {
  using NK = macos::NamedKey;
  const struct {
    NK key;
    char32_t ch;
    std::uint16_t code;
  } rows[] = {
      {NK::Minus, U'-', 27},        {NK::Equal, U'=', 24},      {NK::LeftBracket, U'[', 33},
      {NK::RightBracket, U']', 30}, {NK::BackSlash, U'\\', 42}, {NK::SemiColon, U';', 41},
      {NK::Quote, U'\'', 39},       {NK::BackQuote, U'`', 50},  {NK::Comma, U',', 43},
      {NK::Dot, U'.', 47},          {NK::Slash, U'/', 44},      {NK::KeyA, U'a', 0},
      {NK::KeyZ, U'z', 6},          {NK::Num0, U'0', 29},       {NK::Num9, U'9', 25},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(static_cast<char>(r.ch));
    EXPECT_EQ(macos::raw_event_key_to_keycode(macos::SimulatedKey::of(r.key)), r.code);
    EXPECT_EQ(macos::us_ansi_keycode(r.ch), r.code);
  }
  for (int i = 0; i < 26; ++i)
    EXPECT_EQ(macos::raw_event_key_to_keycode(
                  macos::SimulatedKey::of(static_cast<NK>(static_cast<int>(NK::KeyA) + i))),
              macos::us_ansi_keycode(static_cast<char32_t>(U'a' + i)))
        << static_cast<char>('a' + i);
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(macos::raw_event_key_to_keycode(
                  macos::SimulatedKey::of(static_cast<NK>(static_cast<int>(NK::Num0) + i))),
              macos::us_ansi_keycode(static_cast<char32_t>(U'0' + i)))
        << i;
}

TEST(InputSim, NumericPadClearingIsLoggedAtDebug) {
  macos::testing::LogCapture logs;
  macos::MacEvent e;
  e.flags = macos::kFlagNumericPad | 0x100;
  macos::clear_numeric_pad_flag(e, 94);
  EXPECT_EQ(e.flags, 0x100u);
  auto entries = logs.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, jvq_common::log::Level::Debug);
  EXPECT_EQ(entries[0].message, "Clearing NumericPad flag from macOS text key 94");
  macos::clear_numeric_pad_flag(e, 94);
  EXPECT_EQ(logs.entries().size(), 1u);
}

TEST(InputSim, SchemaKeysAndButtonsMapOneForOne) {
  using S = ipc::InputKey::Name;
  for (int i = 0; i <= static_cast<int>(S::Raw); ++i) {
    ipc::InputKey k{static_cast<S>(i), U'\u00e9', 0x7E};
    auto m = macos::to_input_key(k);
    EXPECT_EQ(static_cast<int>(m.name), i);
    EXPECT_EQ(m.ch, U'\u00e9');
    EXPECT_EQ(m.raw, 0x7E);
  }
  InputRig r;
  EXPECT_EQ(r.sim->key_to_keycode(macos::to_input_key(ipc::InputKey::plain(S::VolumeDown))), 73);
  EXPECT_EQ(r.sim->key_to_keycode(macos::to_input_key(ipc::InputKey::raw_key(300))), 300);
  EXPECT_EQ(macos::to_mouse_button(ipc::MouseButton::ScrollLeft), MouseButton::ScrollLeft);
  EXPECT_EQ(macos::mouse_button_name(macos::to_mouse_button(ipc::MouseButton::Back)), "Back");
}
