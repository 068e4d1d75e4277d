#pragma once
// The scale the local mouse cursor takes over a session's picture when it wears the
// peer's cursor shape or the forbidden sign: with the picture when the session zooms the
// cursor, against the window's pixel ratio when it does not, and with the display scale
// of peers whose cursor images are in logical (macOS) or physical (Linux) pixels. Pure.
#include <QString>

#include <optional>

namespace ui_remote {

struct CursorScaleInput {
  bool zoomCursor = false;
  QString viewStyle;       // "original", "adaptive", "custom"
  QString platform;        // the peer's
  int currentDisplay = 0;  // -1: all displays
  double scale = 1;        // the canvas model's
  double pixelRatio = 1;   // the window's; not finite or not positive counts as 1
  // The scale of the display under the pointer (all displays shown); of the first shown
  // display, none when none is shown. Not above 1 (or not finite) counts as 1.
  double hoveredDisplayScale = 1;
  std::optional<double> firstDisplayScale;
};

double desktopCursorScale(const CursorScaleInput& in);
// `x` adjusted for the first shown display's scale on the peer's platform.
double cursorScaleForDisplay(double x, const CursorScaleInput& in);

}  // namespace ui_remote
