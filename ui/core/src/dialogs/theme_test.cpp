// The product look's rules: opacity and blends, the hairline, button faces by state, the
// components the three product themes replace, and the contrast of what is drawn on what.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ui_core/controls.hpp"
#include "ui_core/theme.hpp"

namespace ui_core {
namespace {

TEST(VqkLook, OpacityAndBlendFollowThePercentages) {
  struct Case {
    double percent;
    int alpha;
  } cases[] = {{45, 115}, {60, 153}, {50, 128}, {35, 89}, {92, 235}, {0, 0}, {100, 255}};
  for (const Case& c : cases) {
    EXPECT_EQ(qAlpha(vqk_opacity(0xFF2E7CF6, c.percent)), c.alpha) << c.percent;
    EXPECT_EQ(vqk_opacity(0xFF2E7CF6, c.percent) & 0xFFFFFF, 0x2E7CF6u);
  }
  // Replacing, not multiplying: a translucent colour takes the new alpha as it is.
  EXPECT_EQ(vqk_opacity(0x33FFFFFF, 60), 0x99FFFFFFu);
  EXPECT_EQ(vqk_blend(0xFF2E7CF6, 0xFF000000, 12), 0xFF286DD8u);
  EXPECT_EQ(vqk_blend(0xFF2E7CF6, 0xFFFFFFFF, 8), 0xFF3F86F7u);
  EXPECT_EQ(vqk_blend(0xFF000000, 0xFFFFFFFF, 100), 0xFFFFFFFFu);
}

TEST(VqkLook, HairlineIsOnePhysicalPixel) {
  struct Case {
    double dpr, hairline;
  } cases[] = {{1, 1},
               {2, 0.5},
               {1.5, 1 / 1.5},
               {0, 1},
               {-2, 1},
               {std::numeric_limits<double>::quiet_NaN(), 1},
               {std::numeric_limits<double>::infinity(), 1}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(vqk_hairline(c.dpr), c.hairline) << c.dpr;
}

TEST(VqkLook, ContrastRatiosAreTheWcagOnes) {
  EXPECT_DOUBLE_EQ(contrast_ratio(0xFF000000, 0xFFFFFFFF), 21);
  EXPECT_DOUBLE_EQ(contrast_ratio(0xFFFFFFFF, 0xFF000000), 21);
  EXPECT_DOUBLE_EQ(contrast_ratio(0xFF777777, 0xFF777777), 1);
  EXPECT_NEAR(contrast_ratio(0xFF767676, 0xFFFFFFFF), 4.54, 0.01);
  // A translucent colour counts as laid onto its background.
  EXPECT_NEAR(contrast_ratio(0x80000000, 0xFFFFFFFF), contrast_ratio(0xFF7F7F7F, 0xFFFFFFFF), 0.02);
  EXPECT_DOUBLE_EQ(contrast_ratio(0x00000000, 0xFFFFFFFF), 1);
}

// Icons and control outlines stand 3:1 from what they are drawn on, texts 4.5:1, in both
// looks and brightnesses.
TEST(VqkLook, IconsOutlinesAndTextsStandOutFromWhatTheyAreDrawnOn) {
  for (bool dark : {false, true}) {
    Theme classic(false), product(true);
    classic.setDark(dark);
    product.setDark(dark);
    const VqkColors c = VqkColors::of(dark);
    auto rgb = [](const QColor& q) { return q.rgba(); };
    auto pill = [&](bool online) { return VqkOnlinePill::of(online, dark); };
    // The pill's label on its fill laid over the bar.
    auto on_bar = [&](QRgb fill) { return vqk_blend(c.topbar, fill | 0xFF000000, qAlpha(fill) * 100 / 255.0); };
    const struct {
      const char* what;
      QRgb fg, bg;
      double least;
    } cases[] = {
        {"classic icon at rest on the home pane", rgb(classic.idleIcon()), rgb(classic.background()), 3},
        {"classic switch off on the background", rgb(classic.switchTrack(false, true)), rgb(classic.background()), 3},
        {"classic switch off on a card", rgb(classic.switchTrack(false, true)), rgb(classic.card()), 3},
        {"settings switch off on its group", vqk_desktop_theme(dark, 1).switchOutlineOff, VqkSet::groupBg(dark), 3},
        {"settings switch off on the page", vqk_desktop_theme(dark, 1).switchOutlineOff, c.content, 3},
        {"dialog switch off on the dialog", vqk_dialog_theme(dark, 1).switchOutlineOff, vqk_dialog_theme(dark, 1).dialogBg, 3},
        {"online pill's label", pill(true).label, on_bar(pill(true).fill), 4.5},
        {"offline pill's label", pill(false).label, on_bar(pill(false).fill), 4.5},
        {"product text on the page", rgb(product.text()), rgb(product.background()), 4.5},
    };
    for (const auto& k : cases)
      EXPECT_GE(contrast_ratio(k.fg, k.bg), k.least)
          << k.what << (dark ? " (dark)" : " (light)") << ": " << contrast_ratio(k.fg, k.bg);
  }
}

TEST(VqkLook, PaletteHasBothBrightnessesAndIsOpaque) {
  const VqkColors d = VqkColors::of(true), l = VqkColors::of(false);
  EXPECT_EQ(d.text, 0xFFE6E8EBu);
  EXPECT_EQ(l.text, 0xFF1D2129u);
  EXPECT_EQ(d.content, 0xFF1C1D20u);
  EXPECT_EQ(l.pageBg, 0xFFF7F8FAu);
  EXPECT_EQ(l.bannerBorder, 0xFFD3E4FCu);
  EXPECT_EQ(d.sidebarBottom, 0xFF222428u);
  for (const VqkColors& c : {d, l})
    for (QRgb v : {c.text, c.subText, c.mutedText, c.content, c.pageBg, c.hover, c.selected, c.border,
                   c.topbar, c.sidebar, c.sidebarBottom, c.bannerBg, c.bannerBorder})
      EXPECT_EQ(qAlpha(v), 255);
}

TEST(VqkLook, ButtonFacesByKindAndState) {
  using K = VqkButtonKind;
  const VqkButtonState idle{}, hover{.hovered = true}, down{.pressed = true, .hovered = true},
      off{.disabled = true, .hovered = true}, off_down{.disabled = true, .pressed = true};
  constexpr QRgb kA = kVqkIosAccentLight, kClear = 0;
  struct Case {
    const char* what;
    K kind;
    QRgb bg, fg;
    std::optional<QRgb> alt;
    VqkButtonState state;
    VqkButtonFace face;
  } cases[] = {
      {"ios idle", K::ios, kA, 0xFFFFFFFF, {}, idle, {kA, 0xFFFFFFFF}},
      // Hovered lighter, pressed darker than the accent; disabled 45 % either way.
      {"ios hovered", K::ios, kA, 0xFFFFFFFF, {}, hover, {vqk_blend(kA, 0xFFFFFFFF, 8), 0xFFFFFFFF}},
      {"ios pressed", K::ios, kA, 0xFFFFFFFF, {}, down, {vqk_blend(kA, 0xFF000000, 12), 0xFFFFFFFF}},
      {"ios disabled hovered", K::ios, kA, 0xFFFFFFFF, {}, off, {0x73007AFF, 0x73FFFFFF}},
      {"ios disabled pressed", K::ios, kA, 0xFFFFFFFF, {}, off_down, {0x73007AFF, 0x73FFFFFF}},
      {"ios text disabled", K::ios, kClear, kA, {}, off, {kClear, 0x73007AFF}},
      {"ios text pressed", K::ios, kClear, kA, {}, down, {kClear, kA}},
      {"flat hovered with hover", K::flat, 0xFFFFFFFF, 0xFF1D2129, 0xFFE5E8EE, hover, {0xFFE5E8EE, 0xFF1D2129}},
      {"flat hovered without", K::flat, 0xFFFFFFFF, 0xFF1D2129, {}, hover, {0xFFFFFFFF, 0xFF1D2129}},
      {"flat pressed is not a state", K::flat, 0xFFFFFFFF, 0xFF1D2129, {}, {.pressed = true}, {0xFFFFFFFF, 0xFF1D2129}},
      // A hovered but disabled flat button shows the disabled colours.
      {"flat disabled hovered", K::flat, 0xFFFFFFFF, 0xFF1D2129, 0xFFE5E8EE, off, {0x73FFFFFF, 0x991D2129}},
      {"flat link disabled", K::flat, kClear, kVqkLink, 0x99E5E8EE, off, {kClear, 0x992468F2}},
      {"mac pressed with down", K::mac, kVqkBlue, 0xFFFFFFFF, kVqkBlueHover, down, {kVqkBlueHover, 0xFFFFFFFF}},
      {"mac pressed without", K::mac, kVqkBlue, 0xFFFFFFFF, {}, down, {kVqkBlue, 0xFFFFFFFF}},
      {"mac hovered", K::mac, kVqkBlue, 0xFFFFFFFF, kVqkBlueHover, hover, {kVqkBlue, 0xFFFFFFFF}},
      {"mac disabled keeps its text", K::mac, kVqkBlue, 0xFFFFFFFF, kVqkBlueHover, off_down, {0x802E7CF6, 0xFFFFFFFF}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vqk_button_face(c.kind, c.bg, c.fg, c.state, c.alt), c.face) << c.what;
}

TEST(VqkLook, TheAppWideThemeReplacesItsComponents) {
  for (bool dark : {false, true}) {
    const VqkThemeValues t = vqk_ios_theme(dark);
    const QRgb accent = dark ? kVqkIosAccentDark : kVqkIosAccentLight;
    const QRgb label = dark ? 0xFFF5F5F7 : 0xFF1D1D1F, fill = dark ? 0xFF2C2C2E : 0xFFF2F2F7;
    const QRgb sep = dark ? 0x33FFFFFF : 0x1F000000;
    EXPECT_EQ(t.accent, accent);
    EXPECT_EQ(t.raised.kind, VqkButtonKind::ios);
    EXPECT_EQ(t.raised.bg, accent);
    EXPECT_EQ(t.raised.fg, 0xFFFFFFFFu);
    EXPECT_EQ(t.outlined.bg, fill);
    EXPECT_EQ(t.outlined.fg, label);
    EXPECT_EQ(t.outlined.outline, sep);
    EXPECT_EQ(t.outlined.outlineWidth, 0.5);
    EXPECT_EQ(t.text.bg, 0u);
    EXPECT_EQ(t.text.fg, accent);
    for (const VqkButtonStyle* b : {&t.raised, &t.outlined, &t.text}) {
      EXPECT_EQ(b->radius, 8);
      EXPECT_EQ(b->textSize, 13);
      EXPECT_EQ(b->weight, 600);
      EXPECT_EQ(b->padH, 14);
      EXPECT_EQ(b->padV, 8);
    }
    EXPECT_EQ(t.switchTrackOn, kVqkGreen);
    EXPECT_EQ(t.switchTrackOff, dark ? 0x52787880u : 0x29787880u);
    EXPECT_EQ(t.checkRadius, 5);
    EXPECT_EQ(t.checkOutline, dark ? 0x66FFFFFFu : 0x4D000000u);
    EXPECT_EQ(t.radioOff, dark ? 0x66FFFFFFu : 0x4D000000u);
    EXPECT_EQ(t.fieldFill, fill);
    EXPECT_EQ(t.fieldFocus, accent);
    EXPECT_EQ(t.fieldFocusWidth, 1.5);
    EXPECT_EQ(t.fieldError, kVqkError);
    EXPECT_EQ(t.menuBg, dark ? 0xFF2A2A2Du : 0xFFFBFBFDu);
    EXPECT_EQ(t.menuRadius, 14);
    EXPECT_EQ(t.dialogRadius, 16);
    EXPECT_EQ(t.tipBg, 0xE62C2C2Eu);
    EXPECT_EQ(t.tipDelayMs, 500);
    EXPECT_EQ(t.scrollThumb, dark ? 0x55FFFFFFu : 0x40000000u);
    EXPECT_EQ(t.divider, sep);
    EXPECT_EQ(t.dividerThickness, 0.5);
    EXPECT_EQ(t.card, dark ? 0xFF1C1C1Eu : 0xFFFFFFFFu);
    EXPECT_EQ(t.progressTrack, dark ? 0x33FFFFFFu : 0x1A000000u);
  }
}

TEST(VqkLook, TheShellThemeIsDenserAndDrawsHairlines) {
  for (bool dark : {false, true}) {
    for (double h : {1.0, 0.5}) {
      const VqkThemeValues t = vqk_desktop_theme(dark, h);
      const VqkColors c = VqkColors::of(dark);
      EXPECT_EQ(t.pageBg, c.pageBg);
      EXPECT_EQ(t.hoverFill, vqk_opacity(c.hover, 60));
      EXPECT_TRUE(t.compact);
      EXPECT_EQ(t.divider, c.border);
      EXPECT_EQ(t.dividerThickness, h);
      EXPECT_EQ(t.cardOutlineWidth, h);
      EXPECT_EQ(t.cardRadius, 8);
      // Raised: the flat face with a hairline side, 24 high and a slight shadow.
      EXPECT_EQ(t.raised.kind, VqkButtonKind::flat);
      EXPECT_EQ(t.raised.bg, c.content);
      EXPECT_EQ(t.raised.fg, c.text);
      EXPECT_EQ(t.raised.alt, c.hover);
      EXPECT_EQ(t.raised.outlineWidth, h);
      EXPECT_EQ(t.raised.minH, 24);
      EXPECT_EQ(t.raised.padH, 12);
      EXPECT_EQ(t.raised.weight, 400);
      EXPECT_EQ(t.raised.elevation, 0.5);
      EXPECT_EQ(t.outlined.outlineWidth, 1);
      EXPECT_EQ(t.outlined.minH, 30);
      EXPECT_EQ(t.outlined.textSize, 13.5);
      EXPECT_EQ(t.outlined.weight, 500);
      EXPECT_EQ(t.text.bg, 0u);
      EXPECT_EQ(t.text.fg, kVqkLink);
      EXPECT_EQ(t.text.alt, vqk_opacity(c.hover, 60));
      EXPECT_EQ(t.switchTrackOn, kVqkBlue);
      EXPECT_EQ(t.switchTrackOff, c.border);
      EXPECT_EQ(t.checkRadius, 4);
      EXPECT_EQ(t.checkOutline, c.mutedText);
      EXPECT_EQ(t.radioOff, c.mutedText);
      EXPECT_EQ(t.fieldRadius, 6);
      // The fill is the base theme's: the shell theme replaces borders and padding only.
      EXPECT_EQ(t.fieldFill, vqk_ios_theme(dark).fieldFill);
      EXPECT_EQ(t.fieldBorder, c.border);
      EXPECT_EQ(t.fieldFocus, kVqkBlue);
      EXPECT_EQ(t.fieldFocusWidth, 1);
      EXPECT_EQ(t.menuBg, c.content);
      EXPECT_EQ(t.menuOutline, c.border);
      EXPECT_EQ(t.menuOutlineWidth, h);
      EXPECT_EQ(t.menuPadV, 6);
      EXPECT_EQ(t.menuShadow, 0x40000000u);
      EXPECT_EQ(t.menuText, c.text);
      EXPECT_EQ(t.tipBg, vqk_opacity(0xFF2B2F36, 92));
      EXPECT_EQ(t.tipTextSize, 12.5);
      EXPECT_EQ(t.tipRadius, 6);
    }
  }
}

TEST(VqkLook, TheDialogThemeSitsOverTheShellTheme) {
  for (bool dark : {false, true}) {
    const VqkThemeValues t = vqk_dialog_theme(dark, 0.5), base = vqk_desktop_theme(dark, 0.5);
    const QRgb text = dark ? 0xFFE5E5EA : 0xFF1D1D1F;
    EXPECT_EQ(t.dialogBg, dark ? 0xFF2C2C2Eu : 0xFFFFFFFFu);
    EXPECT_EQ(t.dialogRadius, 12);
    EXPECT_EQ(t.dialogOutline, dark ? 0xFF48484Au : 0x1F000000u);
    EXPECT_EQ(t.dialogOutlineWidth, 0.5);
    EXPECT_EQ(t.dialogShadow, 0x55000000u);
    EXPECT_EQ(t.dialogText, text);
    EXPECT_EQ(t.dialogLineHeight, 1.45);
    EXPECT_EQ(t.raised.kind, VqkButtonKind::mac);
    EXPECT_EQ(t.raised.bg, kVqkBlue);
    EXPECT_EQ(t.raised.alt, kVqkBlueHover);
    EXPECT_EQ(t.raised.height, 24);
    EXPECT_EQ(t.raised.minW, 64);
    EXPECT_EQ(t.outlined.bg, dark ? 0xFF48484Au : 0xFFFFFFFFu);
    EXPECT_EQ(t.outlined.alt, dark ? 0xFF545456u : 0xFFF2F2F4u);
    EXPECT_EQ(t.outlined.outline, dark ? 0xFF5A5A5Eu : 0xFFD1D1D6u);
    EXPECT_EQ(t.outlined.outlineWidth, 0.5);
    EXPECT_EQ(t.outlined.fg, text);
    EXPECT_EQ(t.text.bg, 0u);
    EXPECT_EQ(t.text.fg, kVqkLink);
    EXPECT_EQ(t.fieldHint, vqk_opacity(text, 35));
    EXPECT_EQ(t.fieldLabel, vqk_opacity(text, 45));
    // What the dialog theme leaves alone is the shell theme's.
    EXPECT_EQ(t.fieldBorder, base.fieldBorder);
    EXPECT_EQ(t.menuBg, base.menuBg);
    EXPECT_EQ(t.switchTrackOn, base.switchTrackOn);
  }
}

TEST(VqkLook, TheWindowThemeGivesTheStyleItsFacesAndThePalette) {
  Theme t(true);
  t.setDark(true);
  EXPECT_EQ(t.vqk().value("content").value<QColor>(), QColor::fromRgba(0xFF1C1D20));
  EXPECT_EQ(t.vqk().value("blue").value<QColor>(), QColor::fromRgba(kVqkBlue));
  // The style's button face in the shell theme: a hovered raised button takes `hover`.
  const QVariantMap face = t.buttonFace("desktop", "raised", true, false, true, 0.5);
  EXPECT_EQ(face.value("bg").value<QColor>(), QColor::fromRgba(VqkColors::of(true).hover));
  const QVariantMap off = t.buttonFace("ios", "text", false, false, false);
  EXPECT_EQ(off.value("bg").value<QColor>().alpha(), 0);
  EXPECT_EQ(off.value("fg").value<QColor>(), QColor::fromRgba(vqk_opacity(kVqkIosAccentDark, 45)));
  EXPECT_DOUBLE_EQ(t.look("desktop", 0.5).value("dividerThickness").toDouble(), 0.5);
  EXPECT_EQ(t.look("ios").value("switchTrackOn").value<QColor>(), QColor::fromRgba(kVqkGreen));
  // An unknown variant or button is the app-wide theme's raised button, never empty.
  EXPECT_EQ(t.buttonFace("nonsense", "nonsense", true, false, false).value("bg").value<QColor>(),
            QColor::fromRgba(kVqkIosAccentDark));
}

}  // namespace
}  // namespace ui_core
