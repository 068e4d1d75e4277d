#pragma once
// Where a session page's pictures go: from the canvas model's offset, scale and styles
// and the peer's displays, whether the picture fits the page or lies in scroll views,
// whether it is drawn from the decoded picture of one display or from every shown
// display's texture, and each picture's rectangle and smoothing. Pure: the image view
// applies the result to its items.
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

#include "ui_models/canvas_model.hpp"

namespace ui_remote {

// How a picture is smoothed when it is scaled, from none to the best.
enum class Sampling { none, low, medium, high };
// A decoded picture painted at `scale`: none within 0.001 of 1, high above 10, medium
// between.
Sampling paintSampling(double scale);
// A display's scale as the rules use it: above 1 as it is, anything else (not finite
// too) 1.
double displayScale(double scale);

struct ImageDisplay {
  int index = 0;
  double x = 0, y = 0, width = 0, height = 0, scale = 1;
};

struct ImageLayoutInput {
  QSizeF area;  // the page's view area
  double x = 0, y = 0, scale = 1;
  QString viewStyle;  // "original", "adaptive", "custom"
  ui_models::ScrollStyle scrollStyle = ui_models::ScrollStyle::scrollauto;
  bool imageOverflow = false;
  // The shown displays' extent, 1080 × 720 while none is known.
  double displayWidth = 1080, displayHeight = 720;
  std::optional<QRectF> rect;                // the shown displays' bounding rectangle
  std::vector<ImageDisplay> shown;           // in the peer's order
  int displayCount = 0, currentDisplay = 0;  // -1: all displays
  QString platform;
  bool useTextureRender = false;
  std::optional<QSizeF> image;  // the decoded picture of the current display
  bool camera = false;          // a camera view: no rules for a Linux peer's display scales
};

struct PlacedImage {
  int display = 0;  // whose picture
  int control = 0;  // the texture control it follows
  QRectF rect;      // in the box
  Sampling sampling = Sampling::none;
  bool operator==(const PlacedImage&) const = default;
};

struct ImageLayout {
  bool empty = true;  // nothing painted
  bool scrollView = false;
  bool texture = false;
  // The painted pictures' box: the view area when the picture fits, else the scroll
  // content, placed after whole-pixel blanks that centre a side that fits.
  QSizeF box;
  QPointF blank;
  bool horizontalBar = false, verticalBar = false;
  std::vector<PlacedImage> images;
};

ImageLayout imageLayout(const ImageLayoutInput& in);

}  // namespace ui_remote
