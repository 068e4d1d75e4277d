#pragma once
// Where a popup menu's card goes in its window: pure geometry. The card opens at the top of
// the asked rectangle, on its left (right-to-left text: growing leftwards from its right),
// then is pushed inside the sub-screen nearest to that rectangle, short of the window's
// safe-area padding and with no other margin.
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <vector>

namespace ui_remote {

// Distances from the four edges of the window.
struct RelativeRect {
  double left = 0, top = 0, right = 0, bottom = 0;
  // The rectangle `r` of a window of size `window`.
  static RelativeRect fromRect(const QRectF& r, const QSizeF& window);
  QRectF toRect(const QSizeF& window) const;
  bool operator==(const RelativeRect&) const = default;
};

struct Insets {
  double left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const Insets&) const = default;
};

struct PopupPlacementInput {
  QSizeF window;
  QSizeF card;
  RelativeRect position;
  bool rightToLeft = false;
  Insets padding;                       // the window's safe area
  std::vector<QRectF> displayFeatures;  // hinges and folds, window coordinates
  bool operator==(const PopupPlacementInput&) const = default;
};

// The window split by the display features (each cuts along its longer side); the whole
// window when there are none.
std::vector<QRectF> popupSubScreens(const QSizeF& window, const std::vector<QRectF>& features);
// The top-left corner of the card.
QPointF popupMenuPosition(const PopupPlacementInput& in);
// The largest card: the window less the padding, never negative.
QSizeF popupMenuMaxSize(const QSizeF& window, const Insets& padding);

}  // namespace ui_remote
