#pragma once
// A position is a place only when both its coordinates are finite numbers.
#include <QPointF>

#include <cmath>

namespace ui_models {

inline bool finite(const QPointF& p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

}  // namespace ui_models
