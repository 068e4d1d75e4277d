#include "macos/screen.hpp"

#include <algorithm>

#include "jvq_common/base/utf8.hpp"
#include "test_picture/pattern.hpp"

namespace macos {

std::vector<std::uint8_t> TestPictureScreen::capture(DisplayId id, std::size_t width,
                                                     std::size_t height) {
  const auto ids = displays_.online_displays();
  const auto place = std::find(ids.begin(), ids.end(), id);
  test_picture::PatternState state;
  state.label = "display " + std::to_string(place != ids.end()
                                                ? static_cast<std::uint64_t>(place - ids.begin())
                                                : std::uint64_t{id});
  {
    std::lock_guard lock(mu_);
    state.counter = ++captures_;
    if (pointer_ && pointer_->first == id) state.crosshair = pointer_->second;
    state.text = typed_;
  }
  std::vector<std::uint8_t> bgra(width * height * 4);
  test_picture::draw_pattern(bgra.data(), static_cast<int>(width), static_cast<int>(height),
                             state);
  return bgra;
}

void TestPictureScreen::pointer_moved(DisplayId id, int x, int y) {
  std::lock_guard lock(mu_);
  pointer_ = {id, {x, y}};
}

void TestPictureScreen::text_typed(std::string_view text) {
  const std::string_view head = text.substr(0, kShownText);
  std::lock_guard lock(mu_);
  typed_ = std::string(head.substr(0, jvq_common::utf8::valid_prefix_len(head)));
}

}  // namespace macos
