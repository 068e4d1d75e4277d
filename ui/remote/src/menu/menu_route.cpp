#include "ui_remote/menu_route.hpp"

#include "ui_core/controls.hpp"
#include "ui_remote/menu_navigator.hpp"

namespace ui_remote {

MenuOptions productMenuOptions(bool dark) {
  using ui_core::VqkPopupMenuStyle;
  MenuOptions o;
  o.elevation = 16;
  o.color = QColor::fromRgba(VqkPopupMenuStyle::bg(dark));
  o.shape = MenuShape{VqkPopupMenuStyle::kRadius, QColor::fromRgba(VqkPopupMenuStyle::border(dark)),
                      VqkPopupMenuStyle::kBorderWidth};
  o.constraints = MenuConstraints{200, -1, 0, -1};
  o.menuPadding = Insets{6, 6, 6, 6};
  return o;
}

MenuOptions classicMenuOptions(double elevation) {
  MenuOptions o;
  o.elevation = elevation;
  return o;
}

MenuRoute::MenuRoute(MenuNavigator& navigator, PopupMenuEntries items, RelativeRect position, MenuOptions options)
    : navigator_(&navigator), body_(new PopupMenu(std::move(items), this)), position_(position), options_(std::move(options)) {
  promise_.start();
}

MenuRoute::~MenuRoute() {
  close();
}

void MenuRoute::open() {
  if (open_ || done_ || !navigator_) return;
  open_ = true;
  navigator_->pushed(*this);
  emit openChanged();
}

QPointF MenuRoute::place(const QSizeF& window, const QSizeF& card, bool rightToLeft) const {
  PopupPlacementInput in;
  in.window = window;
  in.card = card;
  in.position = position_;
  in.rightToLeft = rightToLeft;
  return popupMenuPosition(in);
}

bool MenuRoute::key(int key) {
  switch (key) {
    case Qt::Key_Up:
      body_->moveCurrent(false);
      return true;
    case Qt::Key_Down:
      body_->moveCurrent(true);
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      body_->useCurrent();
      return true;
    case Qt::Key_Escape:
      dismiss();
      return true;
    default:
      return false;
  }
}

void MenuRoute::close(const QVariant& value) {
  if (done_) return;
  done_ = true;
  const bool was_open = open_;
  open_ = false;
  if (navigator_) navigator_->removed(*this);
  body_->closed();
  promise_.addResult(value);
  promise_.finish();
  if (was_open) emit openChanged();
}

}  // namespace ui_remote
