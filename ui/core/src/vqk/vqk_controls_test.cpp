// The rules of the settings rows, the common controls and the control-centre tiles, as
// tables of the cases that matter; and their interaction states.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ui_core/controls.hpp"
#include "ui_core/theme.hpp"
#include "ui_core/vqk.hpp"

namespace ui_core {
namespace {

// Passed in as input. It could not serve as an expected value, since NaN never equals itself.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Checks the properties an animation relies on, exact ends and held values outside 0..1, and then
// the shape of the curves.
TEST(VqkRules, CurvesStartAtZeroEndAtOneAndTheSpringsOvershoot) {
  for (VqkCurve c : {VqkCurve::easeOut, VqkCurve::easeIn, VqkCurve::easeOutCubic, VqkCurve::easeInCubic,
                     VqkCurve::dialogSpring, VqkCurve::elasticOut}) {
    // For elasticOut the formula also gives 0 here, as sin(-π/2) + 1.
    EXPECT_NEAR(vqk_curve(c, 0), 0, 1e-9) << static_cast<int>(c);
    // This pins the early return at 1: elasticOut's formula alone gives about 1.001 there, far
    // outside the tolerance.
    EXPECT_NEAR(vqk_curve(c, 1), 1, 1e-9) << static_cast<int>(c);
    // Out of range is held at the ends.
    EXPECT_NEAR(vqk_curve(c, 2), 1, 1e-9);
    // Without the lower guard elasticOut would be evaluated at -1, where 2^(-10 t) is 1024.
    EXPECT_NEAR(vqk_curve(c, -1), 0, 1e-9);
  }
  // Ease-out is ahead of linear, ease-in behind; at the middle of the standard curves.
  EXPECT_NEAR(vqk_curve(VqkCurve::easeOut, 0.5), 0.6847, 1e-3);
  // The two values add up to 1 because the curves mirror each other: easeOut's control point x of
  // 0.58 is 1 - 0.42, with the y values swapped to match.
  EXPECT_NEAR(vqk_curve(VqkCurve::easeIn, 0.5), 0.3153, 1e-3);
  // The cubic pair is only bounded, which is enough to catch swapped or mistyped control points
  // that change the side of the line.
  EXPECT_GT(vqk_curve(VqkCurve::easeOutCubic, 0.3), 0.5);
  EXPECT_LT(vqk_curve(VqkCurve::easeInCubic, 0.5), 0.2);
  double spring_max = 0, elastic_max = 0;
  // Steps of 0.01 include t = 0.2, where elasticOut is 1.25, so the 1.2 bound below does not
  // depend on hitting the true peak.
  for (int i = 0; i <= 100; ++i) {
    spring_max = std::max(spring_max, vqk_curve(VqkCurve::dialogSpring, i / 100.0));
    elastic_max = std::max(elastic_max, vqk_curve(VqkCurve::elasticOut, i / 100.0));
  }
  EXPECT_GT(spring_max, 1.0);
  EXPECT_GT(elastic_max, 1.2);
  // 2^(-10 t) sin((t - 0.1) 2π / 0.4) + 1 at t = 0.2: 0.25 · sin(π/2) + 1.
  EXPECT_NEAR(vqk_curve(VqkCurve::elasticOut, 0.2), 1.25, 1e-9);
}

// Covers both row layouts, then the limits at which a padded child, a top line and the field
// padding change.
TEST(VqkRules, RowsAlonePaddedAndSeparatedNestedOnesNot) {
  const VqkRowMetrics alone = vqk_row_metrics(false), nested = vqk_row_metrics(true);
  EXPECT_EQ(alone.minHeight, 44);
  EXPECT_EQ(alone.padH, 16);
  EXPECT_EQ(alone.padV, 8);
  EXPECT_TRUE(alone.separator);
  EXPECT_EQ(nested.minHeight, 32);
  EXPECT_EQ(nested.padH, 0);
  EXPECT_EQ(nested.padV, 2);
  EXPECT_FALSE(nested.separator);
  struct Case {
    double child, height;
  } cases[] = {{0, 0}, {0.5, 0}, {0.51, 44}, {20, 44}, {32, 44}, {40, 52}, {kNaN, 0}};
  // Padding and floor meet at 32, where 32 + 12 is just 44; from there on the height grows with
  // the child, as 40 to 52 shows. 0.5 still counts as hidden and 0.51 does not. NaN counts as
  // hidden too.
  for (const Case& c : cases) EXPECT_EQ(vqk_pad_if_visible_height(c.child), c.height) << c.child;
  EXPECT_FALSE(vqk_top_line_drawn(0));
  // The limit of 2 is inclusive, so the value just below it is tried as well.
  EXPECT_FALSE(vqk_top_line_drawn(1.99));
  EXPECT_TRUE(vqk_top_line_drawn(2));
  EXPECT_EQ(vqk_field_padding(true), std::pair(8.0, 6.0));
  EXPECT_EQ(vqk_field_padding(false), std::pair(12.0, 12.0));
}

// Whole faces are compared, in the order fill, content, border, opacity, so a state that alters a
// colour it should leave alone fails too.
TEST(VqkRules, ButtonAndMarkFacesByState) {
  struct Case {
    const char* what;
    VqkFace got, want;
  } cases[] = {
      {"push light idle", vqk_push_button_face(false, false, false, true), {0xFFFFFFFF, 0xFF1D1D1F, 0xFFD1D1D6, 1}},
      {"push light hovered", vqk_push_button_face(false, true, false, true), {0xFFF2F2F4, 0xFF1D1D1F, 0xFFD1D1D6, 1}},
      {"push dark pressed", vqk_push_button_face(true, false, true, true), {0xFF545456, 0xFFE5E5EA, 0xFF5A5A5E, 1}},
      // Without an action: 45 %, never pressed, hover still changes the face.
      {"push off pressed", vqk_push_button_face(true, false, true, false), {0xFF48484A, 0xFFE5E5EA, 0xFF5A5A5E, 0.45}},
      {"push off hovered", vqk_push_button_face(false, true, false, false), {0xFFF2F2F4, 0xFF1D1D1F, 0xFFD1D1D6, 0.45}},
      {"check on", vqk_check_face(false, true, true), {kVqkBlue, 0xFFFFFFFF, 0, 1}},
      {"check off dark", vqk_check_face(true, false, true), {0xFF2C2C2E, 0, 0xFFB8B8BD, 1}},
      {"check on without handler", vqk_check_face(false, true, false), {kVqkBlue, 0xFFFFFFFF, 0, 0.45}},
      // The primary button changes on hover and has no disabled look.
      {"primary", vqk_primary_button_face(false), {kVqkBlue, 0xFFFFFFFF, 0, 1}},
      {"primary hovered", vqk_primary_button_face(true), {kVqkBlueHover, 0xFFFFFFFF, 0, 1}},
      {"pill hovered", vqk_pill_button_face(false, true, true), {kVqkBlueHover, 0xFFFFFFFF, 0, 1}},
      // A disabled pill keeps the field colour however it is hovered.
      {"pill off hovered", vqk_pill_button_face(true, false, true), {0xFF3A3A3C, 0xFF98989D, 0, 1}},
      {"pill off light", vqk_pill_button_face(false, false, false), {0xFFEFEFF2, 0xFF86868B, 0, 1}},
      {"tool hovered", vqk_tool_button_face(false, true, true, std::nullopt), {0xFFE9E9ED, 0xFF1D1D1F, 0, 1}},
      {"tool own colour", vqk_tool_button_face(true, true, false, 0xFFFF0000), {0, 0xFFFF0000, 0, 1}},
      {"tool off hovered", vqk_tool_button_face(true, false, true, 0xFFFF0000), {0, 0xFF5E5E62, 0, 1}},
  };
  // The label tells which row failed, as the faces alone do not name their state.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// Covers the numeric rules, with input that is out of range, not a number or zero beside the
// ordinary cases.
TEST(VqkRules, ProgressIconSizesAndTheGrid) {
  struct Fraction {
    double in, out;
  } fractions[] = {{0.3, 0.3}, {1.7, 1}, {-0.2, 0}, {kNaN, 0}, {std::numeric_limits<double>::infinity(), 1}};
  // Exact equality is fine here: a fraction in range is returned untouched, and the others become
  // exactly 0 or 1.
  for (const Fraction& f : fractions) EXPECT_EQ(vqk_progress_fraction(f.in), f.out) << f.in;
  struct Icon {
    double size, ratio;
    int glyph;
  } icons[] = {{22, 0.64, 14}, {24, 0.62, 15}, {25, 0.62, 16}, {12.5, 0.64, 8}, {0, 0.64, 0}};
  // 24 × 0.62 = 14.88 rounds up to 15 and 22 × 0.64 = 14.08 down to 14, so neither truncating nor
  // always rounding up would pass.
  for (const Icon& i : icons) EXPECT_EQ(vqk_icon_glyph_size(i.size, i.ratio), i.glyph) << i.size;
  const auto [top, bottom] = vqk_settings_icon_gradient(0xFF2E7CF6);
  // Expected values come from vqk_blend itself, so this pins the amounts and which end is lighter,
  // not the blending arithmetic.
  EXPECT_EQ(top, vqk_blend(0xFF2E7CF6, 0xFFFFFFFF, 18));
  EXPECT_EQ(bottom, vqk_blend(0xFF2E7CF6, 0xFF000000, 8));
  struct Grid {
    double width;
    int columns;
    double tile;
  } grids[] = {{400, 3, 128}, {400, 2, 196}, {401, 2, 196}, {100, 1, 100}, {10, 3, 0}, {400, 0, 400}};
  // 401 in two columns is 196.5 before flooring. 10 in three is (10 - 16) / 3, negative, and is
  // held at 0. Zero columns behave as one, so the full 400 comes back.
  for (const Grid& g : grids) EXPECT_EQ(vqk_cc_grid_tile_width(g.width, g.columns), g.tile) << g.width << " " << g.columns;
}

// Covers the tile colours in each brightness, then the scale through a press and its release.
TEST(VqkRules, ControlCentreTilesByBrightnessStateAndPress) {
  // An accent that is neither black nor white, so a swap of fill and content shows up in the "on"
  // rows.
  constexpr QRgb kAccent = 0xFF34C759;
  struct Case {
    const char* what;
    VqkFace got, want;
  } cases[] = {
      {"on light", vqk_cc_tile_face(false, true, false, kAccent), {kAccent, 0xFFFFFFFF, vqk_opacity(kAccent, 35), 1}},
      {"on dark", vqk_cc_tile_face(true, true, true, kAccent), {0xFFFFFFFF, kAccent, vqk_opacity(kAccent, 35), 1}},
      {"off light", vqk_cc_tile_face(false, false, false, kAccent), {0x0E000000, 0xFF1D1D1F, 0, 1}},
      {"off light hovered", vqk_cc_tile_face(false, false, true, kAccent), {0x16000000, 0xFF1D1D1F, 0, 1}},
      {"off dark", vqk_cc_tile_face(true, false, false, kAccent), {0x19FFFFFF, 0xFFFFFFFF, 0, 1}},
      {"off dark hovered", vqk_cc_tile_face(true, false, true, kAccent), {0x28FFFFFF, 0xFFFFFFFF, 0, 1}},
  };
  // The "off" alphas are 14, 22, 25 and 40 in hex: 0E, 16, 19 and 28. The dark "on" row is hovered
  // and still expects the plain "on" face.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  // The whole value is compared: the circle is fully transparent but its colour channels stay
  // white.
  EXPECT_EQ(vqk_cc_icon_circle(true, true), 0x00FFFFFFu);
  EXPECT_EQ(vqk_cc_icon_circle(false, true), vqk_opacity(0xFFFFFFFF, 22));
  EXPECT_EQ(vqk_cc_icon_circle(true, false), 0x1FFFFFFFu);
  EXPECT_EQ(vqk_cc_icon_circle(false, false), 0x0F000000u);
  EXPECT_EQ(vqk_cc_section_title(true), 0x99FFFFFFu);
  EXPECT_EQ(vqk_cc_section_title(false), 0x8C000000u);
  // Scale: 1 at rest, 0.94 fully pressed either way, exactly 1 once released.
  EXPECT_EQ(vqk_cc_tile_scale(0, false), 1);
  // A tolerance is needed because 1 - 0.06 need not give the same double as 0.94.
  EXPECT_NEAR(vqk_cc_tile_scale(1, false), 0.94, 1e-12);
  EXPECT_NEAR(vqk_cc_tile_scale(1, true), 0.94, 1e-12);
  EXPECT_EQ(vqk_cc_tile_scale(0, true), 1);
  double over = 0;
  // Here the loop variable is the remaining press, so the release runs from 100 down to 0; for a
  // maximum the order does not matter. At 80 the scale is 1.015.
  for (int i = 0; i <= 100; ++i) over = std::max(over, vqk_cc_tile_scale(i / 100.0, true));
  EXPECT_GT(over, 1.0);  // the release springs past its rest
  // NaN counts as at rest, so a bad animation value cannot reach the tile's scale.
  EXPECT_EQ(vqk_cc_tile_scale(kNaN, false), 1);
}

// Uses the tile state because it adds a ripple and a tap position to the common flags, and a
// refused press or tap must leave those alone too.
TEST(VqkStates, WithoutAnActionNothingPressesOrTapsButHoverFollows) {
  VqkTileState s;
  int taps = 0;
  QObject::connect(&s, &VqkControlState::tapped, [&] { ++taps; });
  // Hover is checked while the control has no action, since it must not depend on one.
  s.enter();
  EXPECT_TRUE(s.hovered());
  s.press(5, 6);
  EXPECT_FALSE(s.pressed());
  s.tap();
  EXPECT_EQ(taps, 0);
  EXPECT_EQ(s.ripple(), 0);
  // The refused press at (5, 6) must not be remembered, or a later ripple could start from it.
  EXPECT_EQ(s.tapPosition(), QPointF(0, 0));
  s.exit();
  EXPECT_FALSE(s.hovered());
  // With one: the press, then a completed tap restarts the ripple from the latest press.
  s.setActionable(true);
  // Same point as the refused press; now it is accepted.
  s.press(5, 6);
  EXPECT_TRUE(s.pressed());
  s.release();
  s.tap();
  // A second point, different from the first, shows that the position follows the latest press and
  // is not kept from the first.
  s.press(30, 12);
  s.release();
  s.tap();
  EXPECT_EQ(taps, 2);
  EXPECT_EQ(s.ripple(), 2);
  EXPECT_EQ(s.tapPosition(), QPointF(30, 12));
  // Losing the action while pressed lets go.
  s.press(1, 1);
  // No release is sent: setActionable itself has to clear the press.
  s.setActionable(false);
  EXPECT_FALSE(s.pressed());
  s.press(2, 2);
  // Cancelling when the press was refused must leave the state unpressed.
  s.cancel();
  EXPECT_FALSE(s.pressed());
}

// Unlike the other states, a disclosure is actionable from construction, so no setActionable call
// comes first.
TEST(VqkStates, TheDisclosureTogglesOnEveryHeaderTap) {
  VqkDisclosureState d;
  EXPECT_FALSE(d.open());
  EXPECT_TRUE(d.actionable());
  int changes = 0;
  QObject::connect(&d, &VqkDisclosureState::openChanged, [&] { ++changes; });
  d.tap();
  EXPECT_TRUE(d.open());
  d.tap();
  EXPECT_FALSE(d.open());
  // Already closed, so this emits nothing and the count stays at the two taps.
  d.setOpen(false);
  EXPECT_EQ(changes, 2);
}

// The table holds the token functions themselves, so each is called with both brightness values
// and a swapped pair fails.
TEST(VqkFileLook, TokensPickTheirBrightness) {
  struct Case {
    QRgb (*token)(bool);
    QRgb dark, light;
  } cases[] = {{VqkFt::page, 0xFF1C1C1E, 0xFFF2F2F7},     {VqkFt::stripe, 0xFF313133, 0xFFF7F7F9},
               {VqkFt::disabled, 0xFF5E5E62, 0xFFC0C0C6}, {VqkFt::hover, 0xFF3D3D40, 0xFFE9E9ED},
               {VqkFt::field, 0xFF3A3A3C, 0xFFEFEFF2}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.token(true), c.dark);
    EXPECT_EQ(c.token(false), c.light);
  }
}

TEST(VqkFileLook, TheLastExtensionInLowerCaseChoosesTheGlyph) {
  struct Case {
    const char* name;
    VqkFileGlyph glyph;
  } cases[] = {{"Photo.JPG", VqkFileGlyph::photo},    {"a.tiff", VqkFileGlyph::photo},
               {"clip.WebM", VqkFileGlyph::film},     {"song.flac", VqkFileGlyph::music},
               {"archive.tar.gz", VqkFileGlyph::archive}, {"image.iso", VqkFileGlyph::archive},
               {"notes.md", VqkFileGlyph::text},      {"report.DOCX", VqkFileGlyph::text},
               {"gz.txt.exe", VqkFileGlyph::plain},   {".profile", VqkFileGlyph::plain},
               {"Makefile", VqkFileGlyph::plain},     {"trailing.", VqkFileGlyph::plain},
               {"", VqkFileGlyph::plain},             {".png", VqkFileGlyph::photo}};
  // ".png" and ".profile" take the same path: the leading dot is the last one, so the rest is the
  // extension, and only "png" is in a set. "gz.txt.exe" shows that earlier parts are ignored even
  // when they are known.
  for (const Case& c : cases) EXPECT_EQ(vqk_file_glyph(QString::fromUtf8(c.name)), c.glyph) << c.name;
}

// Runs in both brightnesses, taking the expected secondary colour from the token so that one set
// of checks serves both.
TEST(VqkFileLook, EntryIconsAndRowFillsFollowKindAndSelection) {
  for (const bool dark : {false, true}) {
    const QRgb secondary = VqkSet::secondary(dark);
    EXPECT_EQ(vqk_entry_icon(dark, true, false, "C:", false), (VqkEntryIconLook{"monitor", secondary}));
    EXPECT_EQ(vqk_entry_icon(dark, false, true, "a.png", false), (VqkEntryIconLook{"ft-photo", secondary}));
    // An extension in no set falls back to the document icon.
    EXPECT_EQ(vqk_entry_icon(dark, false, true, "a.bin", false), (VqkEntryIconLook{"ft-doc", secondary}));
    // With both flags false the entry is a folder, and its image-like name must not matter.
    EXPECT_EQ(vqk_entry_icon(dark, false, false, "x.png", false), (VqkEntryIconLook{"folder", VqkFt::kFolder}));
    // Selected: white whatever the kind.
    EXPECT_EQ(vqk_entry_icon(dark, false, false, "docs", true), (VqkEntryIconLook{"folder", 0xFFFFFFFF}));
    EXPECT_EQ(vqk_entry_icon(dark, true, false, "C:", true).colour, 0xFFFFFFFFu);
    // Selected and hovered at once: selection wins.
    EXPECT_EQ(vqk_file_row_fill(dark, true, true), kVqkBlue);
    EXPECT_EQ(vqk_file_row_fill(dark, true, false), kVqkBlue);
    EXPECT_EQ(vqk_file_row_fill(dark, false, true), VqkFt::hover(dark));
    // Only the alpha is checked, since the colour of a fully transparent fill cannot be seen.
    EXPECT_EQ(qAlpha(vqk_file_row_fill(dark, false, false)), 0);
  }
}

}  // namespace
}  // namespace ui_core
