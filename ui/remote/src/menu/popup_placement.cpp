#include "ui_remote/popup_placement.hpp"

#include <algorithm>
#include <cmath>

namespace ui_remote {

RelativeRect RelativeRect::fromRect(const QRectF& r, const QSizeF& window) {
  return {r.left(), r.top(), window.width() - r.right(), window.height() - r.bottom()};
}

QRectF RelativeRect::toRect(const QSizeF& window) const {
  return QRectF(QPointF(left, top), QPointF(window.width() - right, window.height() - bottom));
}

std::vector<QRectF> popupSubScreens(const QSizeF& window, const std::vector<QRectF>& features) {
  std::vector<QRectF> screens{QRectF(QPointF(0, 0), window)};
  for (const QRectF& f : features) {
    std::vector<QRectF> next;
    // A feature taller than wide is a vertical hinge: it splits left and right; it is
    // taken as crossing the whole window.
    const bool vertical = f.height() >= f.width();
    for (const QRectF& s : screens) {
      if (vertical ? (f.right() <= s.left() || f.left() >= s.right()) : (f.bottom() <= s.top() || f.top() >= s.bottom())) {
        next.push_back(s);
        continue;
      }
      if (vertical) {
        const QRectF left(QPointF(s.left(), s.top()), QPointF(std::max(s.left(), f.left()), s.bottom()));
        const QRectF right(QPointF(std::min(s.right(), f.right()), s.top()), QPointF(s.right(), s.bottom()));
        if (left.width() > 0) next.push_back(left);
        if (right.width() > 0) next.push_back(right);
      } else {
        const QRectF top(QPointF(s.left(), s.top()), QPointF(s.right(), std::max(s.top(), f.top())));
        const QRectF bottom(QPointF(s.left(), std::min(s.bottom(), f.bottom())), QPointF(s.right(), s.bottom()));
        if (top.height() > 0) next.push_back(top);
        if (bottom.height() > 0) next.push_back(bottom);
      }
    }
    screens = std::move(next);
  }
  return screens;
}

QPointF popupMenuPosition(const PopupPlacementInput& in) {
  const double cw = in.card.width(), ch = in.card.height();
  double y = in.position.top;
  double x = in.rightToLeft ? in.window.width() - in.position.right - cw : in.position.left;

  const std::vector<QRectF> screens = popupSubScreens(in.window, in.displayFeatures);
  // The centre of the asked rectangle, taken inside the window.
  const QRectF asked = in.position.toRect(in.window).normalized();
  const QPointF centre(std::clamp(asked.center().x(), 0.0, std::max(0.0, in.window.width())),
                       std::clamp(asked.center().y(), 0.0, std::max(0.0, in.window.height())));
  QRectF screen = screens.empty() ? QRectF(QPointF(0, 0), in.window) : screens.front();
  double best = INFINITY;
  for (const QRectF& s : screens) {
    const double d = std::hypot(s.center().x() - centre.x(), s.center().y() - centre.y());
    if (d < best) {
      best = d;
      screen = s;
    }
  }

  if (x < screen.left() + in.padding.left)
    x = screen.left() + in.padding.left;
  else if (x + cw > screen.right() - in.padding.right)
    x = screen.right() - in.padding.right - cw;
  if (y < screen.top() + in.padding.top)
    y = screen.top() + in.padding.top;
  else if (y + ch > screen.bottom() - in.padding.bottom)
    y = screen.bottom() - in.padding.bottom - ch;
  return {x, y};
}

QSizeF popupMenuMaxSize(const QSizeF& window, const Insets& padding) {
  return {std::max(0.0, window.width() - padding.left - padding.right),
          std::max(0.0, window.height() - padding.top - padding.bottom)};
}

}  // namespace ui_remote
