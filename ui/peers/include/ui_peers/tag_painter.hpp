#pragma once
// A peer's tag colours as a short row of overlapping dots: the first colour leftmost and
// whole, each later one r + 1 further right and partly behind its left neighbour, drawn as
// a disc with a concave bite on its left. The dots lie left of the painter's origin, which
// is the item's right edge; they touch the top.
#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <utility>
#include <vector>

namespace ui_peers {

// The dots of `count` colours of radius `r`, in the order they are painted (the last given
// first), each with the index of its colour as given; x relative to the origin.
std::vector<std::pair<int, QPainterPath>> tagDotPaths(int count, double r);

class TagPainter : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QList<QColor> colors READ colors WRITE setColors NOTIFY changed)
  Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY changed)
 public:
  explicit TagPainter(QQuickItem* parent = nullptr);
  // In display order, the first one leftmost.
  QList<QColor> colors() const { return colors_; }
  void setColors(const QList<QColor>& colors);
  double radius() const { return radius_; }
  void setRadius(double radius);
  void paint(QPainter* painter) override;

 signals:
  void changed();

 private:
  void resize();
  QList<QColor> colors_;
  double radius_ = 4;
};

}  // namespace ui_peers
