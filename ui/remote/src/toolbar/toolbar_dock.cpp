/*
 * Works out where a toolbar docked to one edge of a view sits, and turns edges and fractions to
 * and from text. A position is an edge plus a fraction along it, running from 0 at the left or top
 * end to 1 at the right or bottom end. The functions share no state. For a drag, nearestEdge
 * yields an edge, from which grabOffsetForEdge and fractionBoundsForEdge give the grab and limits
 * that fractionForAlignedDrag takes.
 */
#include "ui_remote/toolbar_dock.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "jvq_common/json/writer.hpp"

namespace ui_remote::toolbar_dock {

QString edgeText(ToolbarEdge edge) {
  switch (edge) {
    case ToolbarEdge::Right: return QStringLiteral("right");
    case ToolbarEdge::Bottom: return QStringLiteral("bottom");
    case ToolbarEdge::Left: return QStringLiteral("left");
    case ToolbarEdge::Top: break;
  }
  return QStringLiteral("top");
}

ToolbarEdge parseEdge(QStringView text) {
  if (text == u"right") return ToolbarEdge::Right;
  if (text == u"bottom") return ToolbarEdge::Bottom;
  if (text == u"left") return ToolbarEdge::Left;
  return ToolbarEdge::Top;
}

bool isHorizontal(ToolbarEdge edge) { return edge == ToolbarEdge::Top || edge == ToolbarEdge::Bottom; }

// Stretches 0..1 to -1..1, with 0 as the centre: fraction 0.25 on the right edge gives (1, -0.5).
QPointF alignmentForEdge(ToolbarEdge edge, double fraction) {
  const double a = fraction * 2 - 1;
  switch (edge) {
    case ToolbarEdge::Right: return {1, a};
    case ToolbarEdge::Bottom: return {a, 1};
    case ToolbarEdge::Left: return {-1, a};
    case ToolbarEdge::Top: break;
  }
  return {a, -1};
}

// The measured box may still lie the other way round, so its sides are sorted first: 40x400
// becomes 400x40 on a horizontal edge.
QSizeF sizeForEdge(ToolbarEdge edge, const std::optional<QSizeF>& measured) {
  const double longer = measured ? std::max(measured->width(), measured->height()) : 360;
  const double shorter = measured ? std::min(measured->width(), measured->height()) : 40;
  return isHorizontal(edge) ? QSizeF(longer, shorter) : QSizeF(shorter, longer);
}

QPointF offsetForEdge(ToolbarEdge edge, QSizeF view, QSizeF box, double fraction) {
  const double dx = view.width() - box.width(), dy = view.height() - box.height();
  switch (edge) {
    case ToolbarEdge::Right: return {dx, dy * fraction};
    case ToolbarEdge::Bottom: return {dx * fraction, dy};
    case ToolbarEdge::Left: return {0, dy * fraction};
    case ToolbarEdge::Top: break;
  }
  return {dx * fraction, 0};
}

std::pair<double, double> fractionBoundsForEdge(ToolbarEdge edge, double left, double right) {
  return isHorizontal(edge) ? std::pair{left, right} : std::pair{0.0, 1.0};
}

double fractionForAlignedDrag(double position, double grab, double lower, double viewExtent, double upper,
                              double boxExtent) {
  const double room = viewExtent - boxExtent;
  // With no room to move, dividing would fail or flip the sign, so the middle is used, still
  // subject to the bounds.
  double f = room <= 0 ? 0.5 : (position - grab) / room;
  if (f < lower) f = lower;
  // Checked last, so the upper bound wins when the bounds are crossed; std::clamp would be
  // undefined there.
  if (f > upper) f = upper;
  return f;
}

double grabOffsetForEdge(ToolbarEdge edge, QSizeF box, std::optional<double> grabAlongEdge) {
  const double extent = isHorizontal(edge) ? box.width() : box.height();
  // The inner max keeps clamp's limits in order when the extent is negative, as in a default
  // QSizeF.
  return std::clamp(grabAlongEdge.value_or(0), 0.0, std::max(0.0, extent));
}

ToolbarEdge nearestEdge(QPointF p, QSizeF view, bool multiEdge, ToolbarEdge current,
                        std::optional<ToolbarEdge> preview) {
  if (!multiEdge) return current;
  const std::pair<ToolbarEdge, double> distances[] = {{ToolbarEdge::Top, p.y()},
                                                      {ToolbarEdge::Right, view.width() - p.x()},
                                                      {ToolbarEdge::Bottom, view.height() - p.y()},
                                                      {ToolbarEdge::Left, p.x()}};
  ToolbarEdge best = current;
  double bestDistance = std::numeric_limits<double>::infinity();
  for (auto [edge, distance] : distances) {
    // Another edge must be more than kEdgeStickiness closer to take over from the preview, which
    // stops flicker near corners.
    if (preview && edge == *preview) distance -= kEdgeStickiness;
    // Strictly less, so a tie goes to the edge listed first.
    if (distance < bestDistance) {
      best = edge;
      bestDistance = distance;
    }
  }
  return best;
}

QString rawFraction(ToolbarEdge edge, const QString& dragX, bool multiEdge, const QString& frac) {
  if (multiEdge) {
    if (!frac.isEmpty()) return frac;
    // Without a stored frac, dragX is used for the top edge alone; the other edges start centred.
    if (edge != ToolbarEdge::Top) return QStringLiteral("0.5");
  }
  return dragX.isEmpty() ? QStringLiteral("0.5") : dragX;
}

std::optional<double> finiteNumber(QStringView text) {
  bool ok = false;
  const double v = text.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(v)) return std::nullopt;
  return v;
}

QString fractionText(double fraction) {
  jvq_common::json::Writer w;
  w.real(std::isfinite(fraction) ? fraction : 0.5);
  return QString::fromStdString(w.take());
}

std::pair<double, double> storedBounds(const QString& left, const QString& right) {
  const double l = finiteNumber(left).value_or(0), r = finiteNumber(right).value_or(1);
  // A crossed pair is dropped whole. Defaults count too: "1.5" with an empty right side crosses 1
  // and gives 0 to 1.
  if (l > r) return {0, 1};
  return {l, r};
}

}  // namespace ui_remote::toolbar_dock
