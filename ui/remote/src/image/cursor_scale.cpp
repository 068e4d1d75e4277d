/*
 * Computes the local cursor's scale from the platform, view style, zoom option and display scales;
 * the first rule that applies decides.
 */
#include "ui_remote/cursor_scale.hpp"

#include "ui_models/canvas_model.hpp"
#include "ui_remote/image_layout.hpp"

namespace ui_remote {

// The platforms go opposite ways: with a display scale of 2, 0.8 becomes 1.6 on Mac OS and 0.4 on
// Linux. With all displays shown it stays 0.8.
double cursorScaleForDisplay(double x, const CursorScaleInput& in) {
  if (in.currentDisplay == -1 || !in.firstDisplayScale) return x;
  const double d = displayScale(*in.firstDisplayScale);
  if (in.platform == QLatin1String("Mac OS")) return x * d;
  if (in.platform == QLatin1String("Linux")) return x / d;
  return x;
}

double desktopCursorScale(const CursorScaleInput& in) {
  const bool zoomed = in.viewStyle != QLatin1String("original");
  const double r = ui_models::usablePixelRatio(in.pixelRatio);
  const double h = displayScale(in.hoveredDisplayScale);
  if (!in.zoomCursor && in.platform == QLatin1String("Mac OS") &&
      (in.viewStyle == QLatin1String("adaptive") || in.viewStyle == QLatin1String("custom")))
    return 1;
  if (in.platform == QLatin1String("Linux") && in.currentDisplay == -1) {
    if (in.zoomCursor && zoomed) return in.scale / h;
    return 1 / h / r;
  }
  if (in.zoomCursor && zoomed) return cursorScaleForDisplay(in.scale, in);
  return cursorScaleForDisplay(1, in) / r;
}

}  // namespace ui_remote
