#pragma once
// What a shown window draws where it should not: a text that something drawn after it
// covers, an item drawn outside the area it belongs to.
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>

#include <algorithm>

#include "window_fixture.hpp"

namespace ui_core::testing {

// The part of an item that is drawn, in scene coordinates: its rectangle cut by the
// rectangle of every ancestor that clips.
inline QRectF drawn_rect(QQuickItem* i) {
  QRectF r = i->mapRectToScene(QRectF(0, 0, i->width(), i->height()));
  for (QQuickItem* p = i->parentItem(); p; p = p->parentItem())
    if (p->clip()) r &= p->mapRectToScene(QRectF(0, 0, p->width(), p->height()));
  return r;
}

// Shown: the item and its ancestors visible and not transparent.
inline bool is_shown(QQuickItem* i) {
  for (QQuickItem* p = i; p; p = p->parentItem())
    if (!p->isVisible() || p->opacity() <= 0) return false;
  return i->width() > 0 && i->height() > 0;
}

// What draws something: a text, an image, a rectangle that is not (nearly) transparent.
inline bool draws(QQuickItem* i) {
  if (!(i->flags() & QQuickItem::ItemHasContents)) return false;
  if (i->inherits("QQuickRectangle")) {
    const QColor fill = i->property("color").value<QColor>();
    return fill.alphaF() >= 0.5;
  }
  return true;
}

inline QString item_text(QQuickItem* i) {
  const bool text_item = i->inherits("QQuickText") || i->inherits("QQuickTextInput") || i->inherits("QQuickTextEdit");
  return text_item ? i->property("text").toString() : QString();
}

inline QString item_label(QQuickItem* i) {
  if (const QString t = item_text(i); !t.isEmpty()) return '"' + t + '"';
  return i->objectName().isEmpty() ? QString::fromLatin1(i->metaObject()->className()) : i->objectName();
}

// Items below `area` drawn outside it: a page that scrolls over its neighbours.
inline QStringList drawn_outside(QQuickItem* area) {
  QStringList out;
  const QRectF bounds = area->mapRectToScene(QRectF(0, 0, area->width(), area->height())).adjusted(-0.5, -0.5, 0.5, 0.5);
  for (QQuickItem* i : all_items(area)) {
    if (!is_shown(i) || !draws(i)) continue;
    const QRectF r = drawn_rect(i);
    if (!r.isEmpty() && !bounds.contains(r)) out << item_label(i);
  }
  return out;
}

// Texts of the window's page (popups aside: a menu covers what it opens over) that
// something drawn after them covers: "text under what".
inline QStringList covered_texts(QQuickWindow* window) {
  QStringList out;
  QList<QQuickItem*> drawn;
  for (QQuickItem* i : all_items(window->contentItem())) {
    bool in_popup = false;
    for (QQuickItem* p = i; p && !in_popup; p = p->parentItem()) in_popup = p->inherits("QQuickOverlay");
    if (!in_popup && is_shown(i) && draws(i)) drawn << i;
  }
  auto related = [](QQuickItem* a, QQuickItem* b) {
    for (QQuickItem* p = b; p; p = p->parentItem())
      if (p == a) return true;
    for (QQuickItem* p = a; p; p = p->parentItem())
      if (p == b) return true;
    return false;
  };
  for (qsizetype t = 0; t < drawn.size(); ++t) {
    QQuickItem* text = drawn[t];
    if (item_text(text).trimmed().isEmpty()) continue;
    // The glyphs' own box, not the item's (a text may be wider than what it paints).
    const QRectF mine = text->mapRectToScene(QRectF(0, 0, std::min(text->width(), text->property("paintedWidth").toReal()),
                                                    std::min(text->height(), text->property("paintedHeight").toReal())))
                            .adjusted(1, 1, -1, -1) & drawn_rect(text);
    if (mine.isEmpty()) continue;
    for (qsizetype o = t + 1; o < drawn.size(); ++o) {
      QQuickItem* other = drawn[o];
      if (related(text, other) || other->z() < text->z()) continue;
      if (drawn_rect(other).intersects(mine)) {
        out << item_label(text) + " under " + item_label(other);
        break;
      }
    }
  }
  return out;
}

}  // namespace ui_core::testing
