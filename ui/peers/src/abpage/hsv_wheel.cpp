#include "ui_peers/hsv_wheel.hpp"

#include <QConicalGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ui_peers {

HsvWheel::HsvWheel(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void HsvWheel::setColor(const QColor& c) {
  if (!c.isValid() || c == color_) return;
  color_ = c;
  emit colorChanged();
  update();
}

QColor HsvWheel::colorAt(QPointF p) const {
  const double r = radius();
  if (r <= 0) return color_;
  const QPointF d = p - centre();
  // Angles counter-clockwise from the positive x axis, as the gradient draws the hues.
  double hue = std::atan2(-d.y(), d.x()) / (2 * std::numbers::pi);
  if (hue < 0) hue += 1;
  const double sat = std::clamp(std::hypot(d.x(), d.y()) / r, 0.0, 1.0);
  if (hue >= 1) hue = 0;
  const double value = std::max(color_.valueF(), 0.0f);
  return QColor::fromHsvF(static_cast<float>(hue), static_cast<float>(sat), static_cast<float>(value), 1.0f);
}

QPointF HsvWheel::pointOf(const QColor& c) const {
  const double hue = std::max(c.hsvHueF(), 0.0f);
  const double angle = hue * 2 * std::numbers::pi;
  const double dist = c.hsvSaturationF() * radius();
  return centre() + QPointF(std::cos(angle) * dist, -std::sin(angle) * dist);
}

void HsvWheel::paint(QPainter* painter) {
  const double r = radius();
  if (r <= 0) return;
  const QPointF c = centre();
  const QRectF disc(c.x() - r, c.y() - r, 2 * r, 2 * r);
  painter->setPen(Qt::NoPen);
  QConicalGradient hues(c, 0);
  for (int i = 0; i <= 6; ++i) hues.setColorAt(i / 6.0, QColor::fromHsvF(static_cast<float>(i % 6) / 6.0f, 1, 1));
  painter->setBrush(hues);
  painter->drawEllipse(disc);
  QRadialGradient white(c, r);
  white.setColorAt(0, Qt::white);
  white.setColorAt(1, QColor(255, 255, 255, 0));
  painter->setBrush(white);
  painter->drawEllipse(disc);
  // The value darkens the whole wheel.
  painter->setBrush(QColor::fromRgbF(0, 0, 0, 1.0f - std::max(color_.valueF(), 0.0f)));
  painter->drawEllipse(disc);
  const QPointF at = pointOf(color_);
  painter->setBrush(Qt::NoBrush);
  painter->setPen(QPen(Qt::white, 2));
  painter->drawEllipse(at, 6, 6);
  painter->setPen(QPen(QColor(0, 0, 0, 120), 1));
  painter->drawEllipse(at, 7.5, 7.5);
}

}  // namespace ui_peers
