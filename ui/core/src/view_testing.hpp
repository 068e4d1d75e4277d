#pragma once
// What the UI's view tests do to a shown window: find a visible item by name, click it,
// and save the window for a person to look at.
#include <QDir>
#include <QFileInfo>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "window_fixture.hpp"

namespace ui_core::testing {

// The first visible item called `name` below `root`; null when there is none.
inline QQuickItem* shown_item(QQuickItem* root, const QString& name) {
  for (QQuickItem* i : all_items(root))
    if (i->objectName() == name && i->isVisible()) return i;
  return nullptr;
}
inline QQuickItem* shown_item(QQuickWindow* view, const QString& name) {
  return shown_item(view->contentItem(), name);
}

// A left click at the item's centre.
inline void click_item(QQuickWindow* view, QQuickItem* item) {
  QTest::mouseClick(view, Qt::LeftButton, {},
                    item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

// With QUILLON_UI_SCREENSHOTS=dir, the window is saved there as `name`.png (`name` may
// hold a subdirectory).
inline void save_screenshot(QQuickWindow* view, const QString& name) {
  const QString dir = QString::fromLocal8Bit(qgetenv("QUILLON_UI_SCREENSHOTS"));
  if (dir.isEmpty()) return;
  QDir().mkpath(QFileInfo(dir + "/" + name).path());
  view->grabWindow().save(dir + "/" + name + ".png");
}

}  // namespace ui_core::testing
