#pragma once
// The test picture the loopback peer draws into the frames it lends: the one the
// platform's stand-in screen shows (test_picture/pattern.hpp), under this library's names.
#include "test_picture/pattern.hpp"

namespace core_frames {

using test_picture::Bgra;
using test_picture::draw_pattern;
using test_picture::draw_text;
using test_picture::kPatternBackground;
using test_picture::kPatternBar;
using test_picture::kPatternCrosshair;
using test_picture::kPatternGrid;
using test_picture::kPatternRed;
using test_picture::kPatternWhite;
using test_picture::PatternState;
using test_picture::pixel_at;
using test_picture::red_block;
using test_picture::shows_typed;
using test_picture::Square;
using test_picture::white_block;

}  // namespace core_frames
