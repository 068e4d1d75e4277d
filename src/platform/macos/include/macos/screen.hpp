#pragma once
// What the displays show, as a screenshot reads it. `TestPictureScreen` is this
// platform's stand-in: the test picture (test_picture/pattern.hpp) at each display's
// size, numbered by capture, labelled with the display's place in the online list, with
// a crosshair where the pointer was last moved on it and the last text typed.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "macos/displays.hpp"

namespace macos {

class ScreenSource {
 public:
  virtual ~ScreenSource() = default;
  // Display `id`'s picture now at `width` x `height` pixels: 4 bytes a pixel in the order
  // blue, green, red, alpha, rows without gaps.
  virtual std::vector<std::uint8_t> capture(DisplayId id, std::size_t width,
                                            std::size_t height) = 0;
  // Input posted to the displays: the pointer's new place on a display (in its pixels)
  // and text typed. The system's screen shows their effect by itself; a stand-in draws it.
  virtual void pointer_moved(DisplayId id, int x, int y) {
    (void)id, (void)x, (void)y;
  }
  virtual void text_typed(std::string_view text) { (void)text; }
};

class TestPictureScreen final : public ScreenSource {
 public:
  // The longest text shown, in bytes (cut at a character's end).
  static constexpr std::size_t kShownText = 64;

  explicit TestPictureScreen(DisplaySystem& displays) : displays_(displays) {}

  std::vector<std::uint8_t> capture(DisplayId id, std::size_t width, std::size_t height) override;
  void pointer_moved(DisplayId id, int x, int y) override;
  void text_typed(std::string_view text) override;

 private:
  DisplaySystem& displays_;
  std::mutex mu_;
  std::uint64_t captures_ = 0;
  std::optional<std::pair<DisplayId, std::pair<int, int>>> pointer_;
  std::string typed_;
};

}  // namespace macos
