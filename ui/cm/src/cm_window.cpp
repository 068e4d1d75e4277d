/*
 * Sizes, places, shows and hides the connection-manager window through its window controller. A
 * start-up call to show or hide must come first, since it sets the ready flag that later calls
 * check. After that the window's opacity tells whether it is shown (1) or hidden (0), so a
 * repeated call returns early. Without a controller the calls do nothing.
 */
#include "ui_cm/cm_window.hpp"

#include "ui_core/windows.hpp"

namespace ui_cm {

CmWindow::CmWindow(ui_core::WindowSystem& windows, std::int64_t id, std::function<void()> hideDock)
    : windows_(windows), id_(id), hide_dock_(std::move(hideDock)) {}

void CmWindow::placeTopRight(double width) {
  ui_core::WindowController* c = windows_.controller(id_);
  if (!c) return;
  c->setSize(QSizeF(width, kCmWindowSize.height()));
  const auto screens = windows_.screens().list();
  if (screens.empty()) return;
  const QRectF area = screens.front().visibleFrame;
  // The right edge stays fixed while the width changes: on an area ending at 1920, width 700
  // starts at 1220 and width 300 at 1620.
  c->setPosition(QPointF(area.right() - width, area.top()));
}

void CmWindow::showCmWindow(bool isStartup) {
  ui_core::WindowController* c = windows_.controller(id_);
  if (!c) return;
  if (isStartup) {
    if (hide_dock_) hide_dock_();
    c->show();
    c->focus();
    c->setOpacity(1);
    placeTopRight(kCmWindowSize.width());
    ready_ = true;
    return;
  }
  if (!ready_ || c->opacity() == 1) return;
  c->setOpacity(1);
  c->focus();
  // This minimize does not last: windowOnTop below restores the window, shows it if needed and
  // focuses it.
  c->minimize();
  placeTopRight(kCmWindowSize.width());
  windowOnTop();
}

void CmWindow::hideCmWindow(bool isStartup) {
  ui_core::WindowController* c = windows_.controller(id_);
  if (!c) return;
  if (isStartup) {
    c->setSize(kCmWindowSize);
    c->setOpacity(0);
    if (hide_dock_) hide_dock_();
    c->minimize();
    c->hide();
    ready_ = true;
    return;
  }
  if (!ready_ || c->opacity() == 0) return;
  c->setOpacity(0);
  if (hide_dock_) hide_dock_();
  c->minimize();
  c->hide();
}

void CmWindow::windowOnTop() {
  ui_core::WindowController* c = windows_.controller(id_);
  if (!c) return;
  if (c->isMinimized()) c->restore();
  if (!c->isVisible()) c->show();
  c->focus();
}

}  // namespace ui_cm
