#include "test_picture/pattern.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <vector>

namespace test_picture {

namespace {

struct Glyph {
  char ch;
  std::array<std::uint8_t, 7> rows;  // 5 bits each, the leftmost column in bit 4
};

// Our own 5 x 7 glyphs for the characters the picture writes.
constexpr Glyph kGlyphs[] = {
    {'0', {0b01110, 0b10001, 0b10011, 0b10101, 0b11001, 0b10001, 0b01110}},
    {'1', {0b00100, 0b01100, 0b00100, 0b00100, 0b00100, 0b00100, 0b01110}},
    {'2', {0b01110, 0b10001, 0b00001, 0b00010, 0b00100, 0b01000, 0b11111}},
    {'3', {0b11111, 0b00010, 0b00100, 0b00010, 0b00001, 0b10001, 0b01110}},
    {'4', {0b00010, 0b00110, 0b01010, 0b10010, 0b11111, 0b00010, 0b00010}},
    {'5', {0b11111, 0b10000, 0b11110, 0b00001, 0b00001, 0b10001, 0b01110}},
    {'6', {0b00110, 0b01000, 0b10000, 0b11110, 0b10001, 0b10001, 0b01110}},
    {'7', {0b11111, 0b00001, 0b00010, 0b00100, 0b01000, 0b01000, 0b01000}},
    {'8', {0b01110, 0b10001, 0b10001, 0b01110, 0b10001, 0b10001, 0b01110}},
    {'9', {0b01110, 0b10001, 0b10001, 0b01111, 0b00001, 0b00010, 0b01100}},
    {'A', {0b01110, 0b10001, 0b10001, 0b11111, 0b10001, 0b10001, 0b10001}},
    {'B', {0b11110, 0b10001, 0b10001, 0b11110, 0b10001, 0b10001, 0b11110}},
    {'C', {0b01110, 0b10001, 0b10000, 0b10000, 0b10000, 0b10001, 0b01110}},
    {'D', {0b11100, 0b10010, 0b10001, 0b10001, 0b10001, 0b10010, 0b11100}},
    {'E', {0b11111, 0b10000, 0b10000, 0b11110, 0b10000, 0b10000, 0b11111}},
    {'F', {0b11111, 0b10000, 0b10000, 0b11110, 0b10000, 0b10000, 0b10000}},
    {'G', {0b01110, 0b10001, 0b10000, 0b10111, 0b10001, 0b10001, 0b01111}},
    {'H', {0b10001, 0b10001, 0b10001, 0b11111, 0b10001, 0b10001, 0b10001}},
    {'I', {0b01110, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100, 0b01110}},
    {'J', {0b00111, 0b00010, 0b00010, 0b00010, 0b00010, 0b10010, 0b01100}},
    {'K', {0b10001, 0b10010, 0b10100, 0b11000, 0b10100, 0b10010, 0b10001}},
    {'L', {0b10000, 0b10000, 0b10000, 0b10000, 0b10000, 0b10000, 0b11111}},
    {'M', {0b10001, 0b11011, 0b10101, 0b10101, 0b10001, 0b10001, 0b10001}},
    {'N', {0b10001, 0b10001, 0b11001, 0b10101, 0b10011, 0b10001, 0b10001}},
    {'O', {0b01110, 0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01110}},
    {'P', {0b11110, 0b10001, 0b10001, 0b11110, 0b10000, 0b10000, 0b10000}},
    {'Q', {0b01110, 0b10001, 0b10001, 0b10001, 0b10101, 0b10010, 0b01101}},
    {'R', {0b11110, 0b10001, 0b10001, 0b11110, 0b10100, 0b10010, 0b10001}},
    {'S', {0b01111, 0b10000, 0b10000, 0b01110, 0b00001, 0b00001, 0b11110}},
    {'T', {0b11111, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100}},
    {'U', {0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01110}},
    {'V', {0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01010, 0b00100}},
    {'W', {0b10001, 0b10001, 0b10001, 0b10101, 0b10101, 0b10101, 0b01010}},
    {'X', {0b10001, 0b10001, 0b01010, 0b00100, 0b01010, 0b10001, 0b10001}},
    {'Y', {0b10001, 0b10001, 0b10001, 0b01010, 0b00100, 0b00100, 0b00100}},
    {'Z', {0b11111, 0b00001, 0b00010, 0b00100, 0b01000, 0b10000, 0b11111}},
    {'-', {0b00000, 0b00000, 0b00000, 0b11111, 0b00000, 0b00000, 0b00000}},
    {'.', {0b00000, 0b00000, 0b00000, 0b00000, 0b00000, 0b01100, 0b01100}},
    {':', {0b00000, 0b01100, 0b01100, 0b00000, 0b01100, 0b01100, 0b00000}},
    {',', {0b00000, 0b00000, 0b00000, 0b00000, 0b01100, 0b00100, 0b01000}},
    {'/', {0b00000, 0b00001, 0b00010, 0b00100, 0b01000, 0b10000, 0b00000}},
    {'#', {0b01010, 0b01010, 0b11111, 0b01010, 0b11111, 0b01010, 0b01010}},
    {'>', {0b01000, 0b00100, 0b00010, 0b00001, 0b00010, 0b00100, 0b01000}},
    {'<', {0b00010, 0b00100, 0b01000, 0b10000, 0b01000, 0b00100, 0b00010}},
    {'(', {0b00010, 0b00100, 0b01000, 0b01000, 0b01000, 0b00100, 0b00010}},
    {')', {0b01000, 0b00100, 0b00010, 0b00010, 0b00010, 0b00100, 0b01000}},
    {'!', {0b00100, 0b00100, 0b00100, 0b00100, 0b00100, 0b00000, 0b00100}},
    {'?', {0b01110, 0b10001, 0b00001, 0b00010, 0b00100, 0b00000, 0b00100}},
    {'_', {0b00000, 0b00000, 0b00000, 0b00000, 0b00000, 0b00000, 0b11111}},
    {'=', {0b00000, 0b00000, 0b11111, 0b00000, 0b11111, 0b00000, 0b00000}},
    {'+', {0b00000, 0b00100, 0b00100, 0b11111, 0b00100, 0b00100, 0b00000}},
    {'*', {0b00000, 0b00100, 0b10101, 0b01110, 0b10101, 0b00100, 0b00000}},
    {'@', {0b01110, 0b10001, 0b10111, 0b10101, 0b10111, 0b10000, 0b01110}},
    {'\'', {0b00100, 0b00100, 0b01000, 0b00000, 0b00000, 0b00000, 0b00000}},
};

constexpr int kGlyphWidth = 5, kGlyphHeight = 7, kGlyphAdvance = 6;

const Glyph& glyph_of(char c) {
  char up = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const Glyph* fallback = nullptr;
  for (const Glyph& g : kGlyphs) {
    if (g.ch == up) return g;
    if (g.ch == '?') fallback = &g;
  }
  return *fallback;
}

void fill_rect(std::uint8_t* bgra, int width, int height, int x, int y, int w, int h, Bgra c) {
  int x0 = std::max(0, x), y0 = std::max(0, y);
  int x1 = std::min(width, x + w), y1 = std::min(height, y + h);
  if (x0 >= x1 || y0 >= y1) return;
  const std::uint32_t px = static_cast<std::uint32_t>(c.b) | static_cast<std::uint32_t>(c.g) << 8 |
                           static_cast<std::uint32_t>(c.r) << 16 |
                           static_cast<std::uint32_t>(c.a) << 24;
  for (int row = y0; row < y1; ++row) {
    std::uint8_t* p =
        bgra + (static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + x0) * 4;
    for (int col = x0; col < x1; ++col, p += 4) std::memcpy(p, &px, 4);
  }
}

}  // namespace

Square red_block(int width, int height) {
  int edge = std::max(24, std::min(width, height) / 6);
  return {8, 8, edge};
}

Square white_block(int width, int height) {
  const Square red = red_block(width, height);
  return {width - red.x - red.size, height - red.y - red.size, red.size};
}

int draw_text(std::uint8_t* bgra, int width, int height, int x, int y, int scale,
              const std::string& text, Bgra colour) {
  int cx = x;
  for (char c : text) {
    if (cx >= width) break;
    if (c != ' ') {
      const Glyph& g = glyph_of(c);
      for (int row = 0; row < kGlyphHeight; ++row)
        for (int col = 0; col < kGlyphWidth; ++col)
          if (g.rows[row] & (1u << (kGlyphWidth - 1 - col)))
            fill_rect(bgra, width, height, cx + col * scale, y + row * scale, scale, scale, colour);
    }
    cx += kGlyphAdvance * scale;
  }
  return cx - x;
}

namespace {

int typed_scale(int height) { return std::max(1, height / 180); }

// The typed line at the foot of the picture.
void draw_typed(std::uint8_t* bgra, int width, int height, const std::string& text) {
  const int scale = typed_scale(height);
  draw_text(bgra, width, height, 8, height - (kGlyphHeight + 4) * scale, scale, "> " + text, kPatternWhite);
}

}  // namespace

bool shows_typed(const std::uint8_t* shot, int width, int height, const std::string& text) {
  if (width <= 0 || height <= 0) return false;
  std::vector<std::uint8_t> alone(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
  draw_typed(alone.data(), width, height, text);
  int covered = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (pixel_at(alone.data(), width, x, y) == kPatternWhite) {
        ++covered;
        if (!(pixel_at(shot, width, x, y) == kPatternWhite)) return false;
      }
  return covered > 0;
}

void draw_pattern(std::uint8_t* bgra, int width, int height, const PatternState& state) {
  if (width <= 0 || height <= 0) return;
  fill_rect(bgra, width, height, 0, 0, width, height, kPatternBackground);
  constexpr int kCell = 64;
  for (int x = 0; x < width; x += kCell)
    fill_rect(bgra, width, height, x, 0, 1, height, kPatternGrid);
  for (int y = 0; y < height; y += kCell)
    fill_rect(bgra, width, height, 0, y, width, 1, kPatternGrid);

  const int bar = static_cast<int>((state.counter * 12) % static_cast<std::uint64_t>(width));
  fill_rect(bgra, width, height, bar, 0, 10, height, kPatternBar);

  const Square block = red_block(width, height);
  fill_rect(bgra, width, height, block.x, block.y, block.size, block.size, kPatternRed);
  const int r_scale = std::max(1, block.size / 10);
  draw_text(bgra, width, height, block.x + (block.size - kGlyphWidth * r_scale) / 2,
            block.y + (block.size - kGlyphHeight * r_scale) / 2, r_scale, "R", kPatternWhite);

  const Square white = white_block(width, height);
  fill_rect(bgra, width, height, white.x, white.y, white.size, white.size, kPatternWhite);

  const int scale = typed_scale(height);
  const int text_x = block.x + block.size + 12;
  draw_text(bgra, width, height, text_x, block.y, scale, state.label, kPatternWhite);
  draw_text(bgra, width, height, text_x, block.y + (kGlyphHeight + 4) * scale, scale,
            "#" + std::to_string(state.counter), kPatternWhite);
  if (!state.text.empty()) draw_typed(bgra, width, height, state.text);

  if (state.crosshair) {
    const auto [cx, cy] = *state.crosshair;
    const int arm = std::max(12, height / 20);
    fill_rect(bgra, width, height, cx - arm, cy - 1, 2 * arm + 1, 3, kPatternCrosshair);
    fill_rect(bgra, width, height, cx - 1, cy - arm, 3, 2 * arm + 1, kPatternCrosshair);
  }
}

}  // namespace test_picture
