#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>

#include "automation_host/remote_automation.hpp"
#include "host/test_fixture.hpp"
#include "macos/displays.hpp"
#include "macos/events.hpp"
#include "macos/input_sim.hpp"
#include "macos/keyboard_layout.hpp"
#include "macos/screen.hpp"
#include "test_picture/pattern.hpp"
#include "testing/testing.hpp"

namespace {

std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// The screenshot encoder's image, read back chunk by chunk (CRCs checked) and inflated
// by zlib, holds the picture's pixels as RGBA; `file` names it as a PNG of that size.
TEST(ScreenshotPng, DecodesToThePictureItWasMadeOf) {
  for (auto [w, h] : {std::pair{1, 1}, std::pair{64, 48}, std::pair{333, 17}}) {
    std::vector<std::uint8_t> bgra(std::size_t(w) * h * 4);
    test_picture::PatternState state;
    state.label = "display 0";
    state.crosshair = std::pair{w / 2, h / 2};
    test_picture::draw_pattern(bgra.data(), w, h, state);
    const auto png = automation_host::encode_png(bgra.data(), w, h);

    ASSERT_GT(png.size(), 8u);
    ASSERT_EQ(std::vector<std::uint8_t>(png.begin(), png.begin() + 8),
              (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a}));
    std::vector<std::string> types;
    std::vector<std::uint8_t> header, packed;
    for (std::size_t at = 8; at + 12 <= png.size();) {
      const std::uint32_t length = be32(&png[at]);
      ASSERT_LE(at + 12 + length, png.size());
      const std::string type(png.begin() + at + 4, png.begin() + at + 8);
      const std::uint8_t* data = &png[at + 8];
      EXPECT_EQ(be32(data + length), ::crc32(0, &png[at + 4], length + 4)) << type;
      if (type == "IHDR") header.assign(data, data + length);
      if (type == "IDAT") packed.insert(packed.end(), data, data + length);
      types.push_back(type);
      at += 12 + length;
    }
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    ASSERT_EQ(header.size(), 13u);
    EXPECT_EQ(be32(&header[0]), std::uint32_t(w));
    EXPECT_EQ(be32(&header[4]), std::uint32_t(h));
    EXPECT_EQ(header[8], 8);  // bits per sample
    EXPECT_EQ(header[9], 6);  // RGBA

    std::vector<std::uint8_t> rows(std::size_t(h) * (std::size_t(w) * 4 + 1));
    uLongf size = rows.size();
    ASSERT_EQ(::uncompress(rows.data(), &size, packed.data(), packed.size()), Z_OK);
    ASSERT_EQ(size, rows.size());
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* row = &rows[std::size_t(y) * (std::size_t(w) * 4 + 1)];
      ASSERT_EQ(row[0], 0) << "filter of row " << y;
      for (int x = 0; x < w; ++x) {
        const auto want = test_picture::pixel_at(bgra.data(), w, x, y);
        const std::uint8_t* got = row + 1 + x * 4;
        ASSERT_EQ((test_picture::Bgra{got[2], got[1], got[0], got[3]}), want) << x << "," << y;
      }
    }

    if (quillon_testing::have_program("file")) {
      quillon_testing::TempDir dir;
      const auto path = dir.path() / "shot.png";
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
      auto r = quillon_testing::run_command({"file", "-b", path.string()});
      EXPECT_NE(r.out.find("PNG image data, " + std::to_string(w) + " x " + std::to_string(h)),
                std::string::npos)
          << r.out;
    }
  }
}

using nlohmann::json;

// Desktop input reaches the platform's input side: a host of its own whose lease uses a
// simulator over a recording sink, and one 1920x1080 display.
class RemoteDesktopInput : public automation_host::testing::HostTest {
 protected:
  using EventType = macos::EventType;
  macos::RecordingInputSink sink;
  macos::FixedKeyboardLayouts layouts;
  macos::VirtualClock clock;
  macos::SharedInputSimulator input{{}, macos::InputSimulator(sink, layouts, clock)};
  macos::InMemoryDisplays displays;
  macos::TestPictureScreen screen{displays};
  std::unique_ptr<automation_host::RemoteAutomation> remote;
  job_store::GrantInfo grant;
  std::string session;

  void SetUp() override {
    HostTest::SetUp();
    displays.put(macos::InMemoryDisplays::Display{});
    remote = std::make_unique<automation_host::RemoteAutomation>(*host, displays, screen);
    desktop.input = &input;
    grant.id = "4f1c2b7e-0d3a-4c55-9a8e-1b2c3d4e5f60";
    auto opened = call("desktop.open", json::object());
    ASSERT_TRUE(opened) << opened.error().message;
    session = opened->result["session_id"];
  }
  void TearDown() override {
    remote.reset();
    HostTest::TearDown();
  }

  jvq_common::Result<automation_host::RemoteAnswer> call(const std::string& method, json params) {
    if (method != "desktop.open" && method != "desktop.screenshot") params["session_id"] = session;
    return remote->call(grant, method, params, {});
  }
  // A screenshot's ID; the screenshot's options as given.
  std::string shot(const json& params) {
    auto r = call("desktop.screenshot", params);
    EXPECT_TRUE(r) << (r ? "" : r.error().message);
    return r ? r->result.value("screenshot_id", "") : "";
  }
  // The posted events of these types, in order.
  std::vector<macos::MacEvent> posted(std::initializer_list<EventType> types) {
    std::vector<macos::MacEvent> out;
    for (const auto& e : sink.posted())
      if (std::find(types.begin(), types.end(), e.type) != types.end()) out.push_back(e);
    return out;
  }
  std::uint16_t code(macos::InputKeyName name) {
    return input.sim.key_to_keycode(macos::InputKey::of(name));
  }
};

TEST_F(RemoteDesktopInput, AClickPostsDownAndUpAtTheDisplayPointOfTheScreenshotPixel) {
  struct Case {
    const char* name;
    json shot;
    std::uint64_t x, y;
    macos::Point at;  // on the display
  };
  const std::vector<Case> cases = {
      {"whole display", json::object(), 300, 200, {300, 200}},
      {"scaled to half", {{"max_width", 960u}}, 100, 50, {200, 100}},
      {"region scaled",
       {{"region", {{"x", 100u}, {"y", 40u}, {"width", 800u}, {"height", 600u}}},
        {"max_width", 400u}},
       10,
       5,
       {120, 50}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sink.clear();
    const std::string id = shot(c.shot);
    auto r = call("desktop.click", {{"screenshot_id", id}, {"x", c.x}, {"y", c.y}});
    ASSERT_TRUE(r) << r.error().message;
    auto clicks = posted({EventType::LeftMouseDown, EventType::LeftMouseUp});
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[0].type, EventType::LeftMouseDown);
    EXPECT_EQ(clicks[1].type, EventType::LeftMouseUp);
    for (const auto& e : clicks) {
      EXPECT_EQ(e.location, c.at);
      EXPECT_EQ(e.field(macos::kEventSourceUserData), macos::InputSimulator::kUserData);
    }
  }

  // A right double click: two clicks of the right button, the second counted as such.
  sink.clear();
  const std::string id = shot(json::object());
  ASSERT_TRUE(
      call("desktop.click",
           {{"screenshot_id", id}, {"x", 7u}, {"y", 9u}, {"button", "right"}, {"count", 2u}}));
  auto clicks = posted({EventType::RightMouseDown, EventType::RightMouseUp});
  ASSERT_EQ(clicks.size(), 4u);
  EXPECT_EQ(clicks[3].type, EventType::RightMouseUp);
  EXPECT_EQ(clicks[3].field(macos::kMouseEventClickState), 2);
  EXPECT_EQ(clicks[3].location, (macos::Point{7, 9}));
}

// A screenshot is what the host's screen shows now, and the pointer moved by a click and
// the text typed are posted to that screen (which the stand-in draws).
TEST_F(RemoteDesktopInput, AScreenshotIsTheScreensPictureAndInputReachesTheScreen) {
  const std::string id = shot(json::object());
  ASSERT_TRUE(call("desktop.click", {{"screenshot_id", id}, {"x", 300u}, {"y", 200u}}));
  ASSERT_TRUE(call("desktop.type_text", {{"text", "hello"}}));
  // A capture the host did not ask for counts on the screen too.
  (void)screen.capture(1, 8, 8);

  auto r = call("desktop.screenshot", json::object());
  ASSERT_TRUE(r) << r.error().message;
  std::vector<std::uint8_t> want(std::size_t(1920) * 1080 * 4);
  test_picture::draw_pattern(want.data(), 1920, 1080, {3, "display 0", std::pair{300, 200}, "hello"});
  EXPECT_EQ(r->raw, automation_host::encode_png(want.data(), 1920, 1080));
}

TEST_F(RemoteDesktopInput, AKeyCombinationPostsItsKeysInOrderAndReleasesThemBackwards) {
  ASSERT_TRUE(call("desktop.key", {{"key", "CTRL+SHIFT+t"}}));
  auto keys = posted({EventType::KeyDown, EventType::KeyUp});
  const std::uint16_t t = input.sim.key_to_keycode(macos::InputKey::layout(U't'));
  const std::vector<std::pair<EventType, std::uint16_t>> want = {
      {EventType::KeyDown, code(macos::InputKeyName::Control)},
      {EventType::KeyDown, code(macos::InputKeyName::Shift)},
      {EventType::KeyDown, t},
      {EventType::KeyUp, t},
      {EventType::KeyUp, code(macos::InputKeyName::Shift)},
      {EventType::KeyUp, code(macos::InputKeyName::Control)},
  };
  ASSERT_EQ(keys.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(keys[i].type, want[i].first) << i;
    EXPECT_EQ(keys[i].keycode, want[i].second) << i;
  }
  // The letter carries both modifiers; the last release none.
  EXPECT_EQ(keys[2].flags, 0x40000u | 0x20000u);
  EXPECT_EQ(keys[5].flags, 0u);

  // A key held down stays held until the session closes, which releases it.
  sink.clear();
  ASSERT_TRUE(call("desktop.key", {{"key", "SHIFT"}, {"action", "down"}}));
  ASSERT_EQ(posted({EventType::KeyDown, EventType::KeyUp}).size(), 1u);
  ASSERT_TRUE(call("desktop.close", json::object()));
  auto released = posted({EventType::KeyUp});
  ASSERT_EQ(released.size(), 1u);
  EXPECT_EQ(released[0].keycode, code(macos::InputKeyName::Shift));
}

TEST_F(RemoteDesktopInput, TextDragButtonsAndScrollReachTheInputSide) {
  // Each character a press that carries it, whether or not the layout has its key.
  ASSERT_TRUE(call("desktop.type_text", {{"text", "aB\u00e9\U0001F600"}}));
  auto typed = posted({EventType::KeyDown, EventType::KeyUp});
  ASSERT_EQ(typed.size(), 8u);
  EXPECT_EQ(typed[0].type, EventType::KeyDown);
  EXPECT_EQ(typed[1].type, EventType::KeyUp);
  EXPECT_EQ(typed[0].keycode, input.sim.key_to_keycode(macos::InputKey::layout(U'a')));
  const std::vector<std::u16string> units = {u"a", u"B", u"\u00e9", u"\U0001F600"};
  for (std::size_t i = 0; i < units.size(); ++i) {
    EXPECT_EQ(typed[2 * i].unicode, units[i]) << i;
    EXPECT_EQ(typed[2 * i + 1].unicode, units[i]) << i;
  }

  sink.clear();
  const std::string id = shot({{"max_width", 960u}});
  ASSERT_TRUE(call("desktop.drag",
                   {{"screenshot_id", id}, {"x", 10u}, {"y", 20u}, {"to_x", 30u}, {"to_y", 40u}}));
  auto drag =
      posted({EventType::LeftMouseDown, EventType::LeftMouseDragged, EventType::LeftMouseUp});
  ASSERT_EQ(drag.size(), 3u);
  EXPECT_EQ(drag[0].location, (macos::Point{20, 40}));
  EXPECT_EQ(drag[1].location, (macos::Point{60, 80}));
  EXPECT_EQ(drag[2].type, EventType::LeftMouseUp);
  EXPECT_EQ(drag[2].location, (macos::Point{60, 80}));

  sink.clear();
  ASSERT_TRUE(call(
      "desktop.button",
      {{"screenshot_id", id}, {"x", 1u}, {"y", 2u}, {"button", "middle"}, {"action", "down"}}));
  auto down = posted({EventType::OtherMouseDown});
  ASSERT_EQ(down.size(), 1u);
  EXPECT_EQ(down[0].location, (macos::Point{2, 4}));
  EXPECT_EQ(down[0].mouse_button, 2u);

  sink.clear();
  ASSERT_TRUE(call("desktop.scroll", {{"dx", -2}, {"dy", 3}}));
  auto wheel = posted({EventType::ScrollWheel});
  ASSERT_EQ(wheel.size(), 1u);
  EXPECT_EQ(wheel[0].wheel1, -3);  // positive dy scrolls down: the wheel turns towards the user
  EXPECT_EQ(wheel[0].wheel2, 2);

  // Closing releases the middle button it still holds.
  sink.clear();
  ASSERT_TRUE(call("desktop.close", json::object()));
  EXPECT_EQ(posted({EventType::OtherMouseUp}).size(), 1u);
}

TEST_F(RemoteDesktopInput, ARefusedInputPostsNothing) {
  const std::string id = shot({{"max_width", 960u}});
  const std::vector<std::pair<const char*, json>> refused = {
      {"desktop.click", {{"screenshot_id", id}, {"x", 960u}, {"y", 1u}}},
      {"desktop.click", {{"screenshot_id", "shot-999999"}, {"x", 1u}, {"y", 1u}}},
      {"desktop.click", {{"screenshot_id", id}, {"x", 1u}, {"y", 1u}, {"button", "side"}}},
      {"desktop.drag", {{"screenshot_id", id}, {"x", 1u}, {"y", 1u}, {"to_x", 1u}, {"to_y", 540u}}},
      {"desktop.button", {{"screenshot_id", id}, {"x", 1u}, {"y", 1u}}},
      {"desktop.key", {{"key", "CTRL+NOT_A_KEY"}}},
      {"desktop.key", {{"key", "a"}, {"action", "hold"}}},
      {"desktop.scroll", {{"dy", 1.5}}},
      {"desktop.type_text", {{"text", 7}}},
  };
  sink.clear();
  for (const auto& [method, params] : refused) {
    EXPECT_FALSE(call(method, params)) << method << " " << params.dump();
    EXPECT_TRUE(sink.posted().empty()) << method << " " << params.dump();
  }
  desktop.paused = true;
  EXPECT_FALSE(call("desktop.click", {{"screenshot_id", id}, {"x", 1u}, {"y", 1u}}));
  EXPECT_TRUE(sink.posted().empty());
}

}  // namespace
