#include "macos/screen.hpp"

#include <gtest/gtest.h>

#include <tuple>

#include "test_picture/pattern.hpp"

namespace {

std::vector<std::uint8_t> screen_picture(int w, int h, const test_picture::PatternState& state) {
  std::vector<std::uint8_t> bgra(std::size_t(w) * h * 4);
  test_picture::draw_pattern(bgra.data(), w, h, state);
  return bgra;
}

// Each capture is the test picture at the size asked for, numbered by capture, labelled
// with the display's place in the online list; the pointer's crosshair shows only on the
// display it moved on, and the text typed is cut at a character's end within 64 bytes.
TEST(TestPictureScreen, ShowsEachDisplayWithThePointerAndTextPostedToIt) {
  macos::InMemoryDisplays displays;
  for (auto [id, w, h] : {std::tuple{5u, 320u, 180u}, std::tuple{9u, 200u, 100u}}) {
    macos::InMemoryDisplays::Display d;
    d.id = id;
    d.width = w;
    d.height = h;
    displays.put(d);
  }
  macos::TestPictureScreen screen(displays);

  const std::string typed = std::string(63, 'a') + "\xc3\xa9" + "tail";  // é across byte 64
  screen.text_typed(typed);
  screen.pointer_moved(9, 20, 30);
  const std::string shown(63, 'a');

  EXPECT_EQ(screen.capture(5, 320, 180), screen_picture(320, 180, {1, "display 0", std::nullopt, shown}));
  EXPECT_EQ(screen.capture(9, 200, 100), screen_picture(200, 100, {2, "display 1", std::pair{20, 30}, shown}));

  // The pointer moves to the other display; text short enough is shown whole.
  screen.pointer_moved(5, 300, 170);
  screen.text_typed("\xc3\xa9t\xc3\xa9");
  EXPECT_EQ(screen.capture(9, 200, 100), screen_picture(200, 100, {3, "display 1", std::nullopt, "\xc3\xa9t\xc3\xa9"}));
  EXPECT_EQ(screen.capture(5, 160, 90),
            screen_picture(160, 90, {4, "display 0", std::pair{300, 170}, "\xc3\xa9t\xc3\xa9"}));
}

}  // namespace
