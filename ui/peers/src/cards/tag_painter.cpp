#include "ui_peers/tag_painter.hpp"

#include <QPainter>

#include <cmath>

namespace ui_peers {

namespace {

// Angles as the painter takes them: counter-clockwise on screen. The dots' rule measures
// them clockwise (y down), so each is negated.
QPainterPath crescent(double cx, double r) {
  QPainterPath p;
  p.setFillRule(Qt::OddEvenFill);
  const QRectF own(cx - r, 0, 2 * r, 2 * r);
  p.arcMoveTo(own, -240);
  p.arcTo(own, -240, -240);
  p.closeSubpath();
  // The circle one radius further left bites into it.
  const QRectF left(cx - 2 * r, 0, 2 * r, 2 * r);
  p.arcMoveTo(left, -300);
  p.arcTo(left, -300, -120);
  p.closeSubpath();
  return p;
}

}  // namespace

std::vector<std::pair<int, QPainterPath>> tagDotPaths(int count, double r) {
  std::vector<std::pair<int, QPainterPath>> out;
  if (count <= 0 || !(r > 0) || !std::isfinite(r)) return out;
  double x = 0;
  // Stored in the reverse of the given order: the last colour given is painted first.
  for (int i = count - 1; i >= 0; --i) {
    x -= r + 1;
    if (i == 0) {
      QPainterPath disc;
      disc.addEllipse(QPointF(x, r), r, r);
      out.emplace_back(i, disc);
    } else {
      out.emplace_back(i, crescent(x, r));
    }
  }
  return out;
}

TagPainter::TagPainter(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  resize();
}

void TagPainter::setColors(const QList<QColor>& colors) {
  if (colors == colors_) return;
  colors_ = colors;
  resize();
  update();
  emit changed();
}

void TagPainter::setRadius(double radius) {
  if (radius == radius_) return;
  radius_ = radius;
  resize();
  update();
  emit changed();
}

void TagPainter::resize() {
  const bool any = !colors_.isEmpty() && radius_ > 0 && std::isfinite(radius_);
  setImplicitWidth(any ? colors_.size() * (radius_ + 1) + radius_ : 0);
  setImplicitHeight(any ? 2 * radius_ : 0);
}

void TagPainter::paint(QPainter* painter) {
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(Qt::NoPen);
  painter->translate(width(), 0);
  for (const auto& [index, path] : tagDotPaths(static_cast<int>(colors_.size()), radius_)) {
    painter->setBrush(colors_[index]);
    painter->drawPath(path);
  }
}

}  // namespace ui_peers
