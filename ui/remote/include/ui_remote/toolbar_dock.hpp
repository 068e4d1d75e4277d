#pragma once
// Where a session's toolbar is docked: the edge of the window and the fraction along it
// (0 at the left or top end, 1 at the right or bottom end), the geometry of a docked box,
// the drag's fraction and nearest edge, and the stored texts of edges, fractions and
// bounds. Pure functions; sizes and points in the window's logical units.
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStringView>

#include <optional>
#include <utility>

namespace ui_remote {

// In the order of the nearest-edge search.
enum class ToolbarEdge { Top = 0, Right = 1, Bottom = 2, Left = 3 };

namespace toolbar_dock {

// The stored forms: peer options of the session, local options of the window.
inline constexpr const char* kMultiEdgeOption = "allow-multi-edge-toolbar-dock";
inline constexpr const char* kDragLeftOption = "remote-menubar-drag-left";
inline constexpr const char* kDragRightOption = "remote-menubar-drag-right";
inline constexpr const char* kEdgeOption = "remote-menubar-edge";
inline constexpr const char* kFracOption = "remote-menubar-frac";
inline constexpr const char* kDragXOption = "remote-menubar-drag-x";

// A preview leaves its edge only for another edge this much closer.
inline constexpr double kEdgeStickiness = 50;

QString edgeText(ToolbarEdge edge);
// "right", "bottom", "left"; anything else is top.
ToolbarEdge parseEdge(QStringView text);
bool isHorizontal(ToolbarEdge edge);

// The relative point (-1 left or top side, +1 right or bottom side) of a docked box that
// meets the same point of the window: flush with the edge, at the fraction along it.
QPointF alignmentForEdge(ToolbarEdge edge, double fraction);
// The box as docked on `edge`: a size measured on another edge turned; none: 360 x 40.
QSizeF sizeForEdge(ToolbarEdge edge, const std::optional<QSizeF>& measured);
// The top-left corner of a `box` docked at `fraction` in a window of size `view`.
QPointF offsetForEdge(ToolbarEdge edge, QSizeF view, QSizeF box, double fraction);
// The local bounds hold along the top and bottom edges; the sides always use 0 ... 1.
std::pair<double, double> fractionBoundsForEdge(ToolbarEdge edge, double left, double right);
// The fraction that keeps the pointer at `grab` into the box: 0.5 when the box does not
// fit; raised to `lower`, then lowered to `upper` (the upper bound wins when they cross).
double fractionForAlignedDrag(double position, double grab, double lower, double viewExtent, double upper,
                              double boxExtent);
// The grab's offset along the edge, within the box.
double grabOffsetForEdge(ToolbarEdge edge, QSizeF box, std::optional<double> grabAlongEdge);
// The edge a preview at `p` goes to: `current` in single-edge mode; else the closest one,
// the preview's own edge counting 50 closer, earlier edges winning ties.
ToolbarEdge nearestEdge(QPointF p, QSizeF view, bool multiEdge, ToolbarEdge current,
                        std::optional<ToolbarEdge> preview);
// The fraction text a sync starts from: multi-edge mode prefers "remote-menubar-frac"
// (0.5 off the top edge), otherwise and on the top edge "remote-menubar-drag-x" (or 0.5).
QString rawFraction(ToolbarEdge edge, const QString& dragX, bool multiEdge, const QString& frac);

// A stored number: the whole text a finite decimal number ("nan", "inf" and the like do
// not count).
std::optional<double> finiteNumber(QStringView text);
// A fraction as stored: reads back to the same double, whole numbers with ".0".
QString fractionText(double fraction);

// The local drag bounds from their texts: 0 and 1 where not a finite number, and 0 and 1
// for a pair whose left lies beyond its right.
std::pair<double, double> storedBounds(const QString& left, const QString& right);

}  // namespace toolbar_dock
}  // namespace ui_remote
