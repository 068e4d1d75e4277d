/*
 * Lets items take the desktop and dialog settings from their nearest ancestor that sets them, and
 * gives the hairline for the window's pixel ratio. Settings are looked up on each read and not
 * cached, so a change is announced to the attached objects below.
 */
#include <QQuickWindow>
#include <QScreen>

#include "ui_core/theme.hpp"
#include "ui_core/vqk.hpp"

namespace ui_core {

VqkTheme::VqkTheme(QObject* owner) : QObject(owner), item_(qobject_cast<QQuickItem*>(owner)) {
  if (!item_) return;
  // A moved item takes the setting of its new place and the pixels of its new window.
  connect(item_, &QQuickItem::parentChanged, this, [this] {
    // With both settings its own, nothing here or below depends on the new parent.
    if (!own_ || !own_dialog_) notify_below(item_);
  });
  connect(item_, &QQuickItem::windowChanged, this, [this](QQuickWindow* w) {
    watch_window(w);
    emit hairlineChanged();
  });
  watch_window(item_->window());
}

void VqkTheme::watch_window(QQuickWindow* w) {
  // Drops the old window's connection first, or its screen changes would still arrive here.
  disconnect(screen_);
  window_ = w;
  if (w) screen_ = connect(w, &QWindow::screenChanged, this, &VqkTheme::hairlineChanged);
}

bool VqkTheme::inherited(std::optional<bool> VqkTheme::*own) const {
  if (this->*own) return *(this->*own);
  // `false` looks without creating, so a read adds no attached objects to ancestors.
  for (QQuickItem* i = item_ ? item_->parentItem() : nullptr; i; i = i->parentItem())
    if (auto* a = qobject_cast<VqkTheme*>(qmlAttachedPropertiesObject<VqkTheme>(i, false));
        a && a->*own)
      return *(a->*own);
  return false;
}

void VqkTheme::set_own(std::optional<bool> VqkTheme::*own, std::optional<bool> value) {
  if (this->*own == value) return;
  this->*own = value;
  if (item_) notify_below(item_);
  else emit desktopChanged();
}

bool VqkTheme::desktop() const { return inherited(&VqkTheme::own_); }
void VqkTheme::setDesktop(bool on) { set_own(&VqkTheme::own_, on); }
void VqkTheme::resetDesktop() { set_own(&VqkTheme::own_, std::nullopt); }
bool VqkTheme::dialog() const { return inherited(&VqkTheme::own_dialog_); }
void VqkTheme::setDialog(bool on) { set_own(&VqkTheme::own_dialog_, on); }
void VqkTheme::resetDialog() { set_own(&VqkTheme::own_dialog_, std::nullopt); }

// desktopChanged is emitted for both settings.
void VqkTheme::notify_below(QQuickItem* item) {
  if (auto* a = qobject_cast<VqkTheme*>(qmlAttachedPropertiesObject<VqkTheme>(item, false)))
    emit a->desktopChanged();
  for (QQuickItem* c : item->childItems()) notify_below(c);
}

double VqkTheme::hairline() const {
  return vqk_hairline(window_ ? window_->effectiveDevicePixelRatio() : 1);
}

}  // namespace ui_core
