/*
 * Runs toolbar menu entries when pressed and picks the icon shown with an action. A press without
 * a callback returns false and leaves the pointer alone. Otherwise it calls dismiss on the pointer
 * before the callback, then returns true.
 */
#include "ui_remote/toolbar_menu.hpp"

#include <QJsonObject>
#include <QPointer>

#include "ui_models/input_model.hpp"
#include "ui_models/session.hpp"
#include "ui_remote/vqk_menu_icons.hpp"

namespace ui_remote {

ToolbarPointer ToolbarPointer::of(ui_models::FFI& ffi) {
  // The stored callback can outlive the session; QPointer turns null once that is destroyed, and
  // the move is then dropped.
  QPointer<ui_models::FFI> weak(&ffi);
  return ToolbarPointer([weak](QPointF position) {
    if (!weak || !weak->inputModel()) return;
    (void)weak->inputModel()->handleMouse(QJsonObject{{"buttons", 0}, {"type", "mousemove"}}, position);
  });
}

std::optional<QString> ToolbarMenuButton::icon(bool product) const {
  if (trailingIcon) return trailingIcon;
  if (!product) return std::nullopt;
  const std::optional<VqkIcon> found = vqkMenuIconFor(label);
  return found ? std::optional<QString>(vqkIconName(*found)) : std::nullopt;
}

double ToolbarMenuButton::iconSize(bool product) const {
  if (trailingIcon || !product) return 16;
  const std::optional<VqkIcon> found = vqkMenuIconFor(label);
  return found ? vqkMenuIconSize(*found) : 16;
}

bool ToolbarMenuButton::press(const ToolbarPointer& pointer) const {
  if (!onPressed) return false;
  pointer.dismiss();
  onPressed();
  return true;
}

bool ToolbarCheckButton::press(const ToolbarPointer& pointer) const {
  if (!onChanged) return false;
  pointer.dismiss();
  // Passes on the flipped value; the entry's own stays as it was.
  onChanged(!value);
  return true;
}

}  // namespace ui_remote
