#pragma once
// The test picture the platform's stand-in screen shows on each display (and the app's
// loopback peer on its own), 4 bytes per pixel in the order blue, green, red, alpha,
// rows without gaps. Each part shows one thing a viewer can get wrong: a red block with
// an "R" in the top-left corner (blue when a viewer swaps red and blue, elsewhere when it
// flips or shifts the picture) and a white block of the same size in the bottom-right
// one (where a viewer that cuts or scales the picture wrongly does not show it), a grid (scaling), the frame counter and a bar that moves
// with it (frames that stop or repeat), the display's label, a crosshair where the
// pointer was last sent, and the last text typed.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace test_picture {

struct Bgra {
  std::uint8_t b = 0, g = 0, r = 0, a = 0;
  bool operator==(const Bgra&) const = default;
};

inline constexpr Bgra kPatternBackground{0x30, 0x30, 0x30, 0xff};
inline constexpr Bgra kPatternGrid{0x58, 0x58, 0x58, 0xff};
inline constexpr Bgra kPatternRed{0x00, 0x00, 0xff, 0xff};
inline constexpr Bgra kPatternWhite{0xff, 0xff, 0xff, 0xff};
inline constexpr Bgra kPatternBar{0x40, 0xc0, 0x40, 0xff};
inline constexpr Bgra kPatternCrosshair{0x00, 0xff, 0xff, 0xff};

struct PatternState {
  std::uint64_t counter = 0;
  std::string label;
  // In the frame's own pixels.
  std::optional<std::pair<int, int>> crosshair;
  std::string text;
};

// The red block: its left, top and edge length for a frame of that size.
struct Square {
  int x = 0, y = 0, size = 0;
};
Square red_block(int width, int height);
// The white block in the opposite corner, as far from the edges.
Square white_block(int width, int height);

// Draws the whole picture into `bgra` (width × height × 4 bytes).
void draw_pattern(std::uint8_t* bgra, int width, int height, const PatternState& state);

// Draws `text` (upper-cased; characters without a glyph as "?") at a scale, clipped to
// the frame; returns the width drawn.
int draw_text(std::uint8_t* bgra, int width, int height, int x, int y, int scale,
              const std::string& text, Bgra colour);

// Whether the picture `shot` (width × height × 4 bytes) shows `text` as its typed line:
// every pixel that line covers is drawn white.
bool shows_typed(const std::uint8_t* shot, int width, int height, const std::string& text);

inline Bgra pixel_at(const std::uint8_t* bgra, int width, int x, int y) {
  const std::uint8_t* p =
      bgra + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

}  // namespace test_picture
