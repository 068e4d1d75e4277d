#pragma once
// What the UI's view tests do to a shown window: find a visible item by name, click it,
// and save the window for a person to look at.
#include <QDir>
#include <QFileInfo>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "ui_core/dialogs.hpp"
#include "ui_core/msgbox.hpp"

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

// The window saved (as save_screenshot does) once every product-look entry has played.
inline void save_settled_screenshot(QQuickWindow* view, const QString& name) {
  process_until([&] {
    for (QQuickItem* i : all_items(view->contentItem()))
      if (i->property("grow").isValid() && i->property("shown").toDouble() < 1) return false;
    return true;
  });
  save_screenshot(view, name);
}

// A key pressed and released on the manager's one open dialog.
inline void press_dialog_key(OverlayDialogManager& m, int key) {
  ASSERT_EQ(m.tags().size(), 1);
  QPointer<Dialog> d = m.find(m.tags().front());
  d->key(key, true);
  if (d) d->key(key, false);
}

// The dialog button labelled `label` (translated) of a content model's "buttons".
inline void press_dialog_button(WindowContext& w, QObject* content, const char* label) {
  for (QObject* b : content->property("buttons").value<QList<QObject*>>())
    if (auto* d = qobject_cast<DialogButtonModel*>(b); d->label() == w.translate(label))
      return d->press();
  ADD_FAILURE() << "no button " << label;
}

}  // namespace ui_core::testing
