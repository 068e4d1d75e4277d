#include "ui_remote/toolbar_submenu_button.hpp"

#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>

#include "ui_core/window_context.hpp"
#include "ui_remote/menu_route.hpp"
#include "ui_remote/show_menu.hpp"
#include "ui_remote/toolbar_theme.hpp"

namespace ui_remote {

// Scope.

void ToolbarMenuScope::opened(QObject* owner, std::function<void()> close) {
  if (owner_ != owner && close_) {
    // The other one's closing reports back through closed(), which must not end this one.
    auto previous = std::exchange(close_, {});
    owner_ = nullptr;
    previous();
  }
  owner_ = owner;
  close_ = std::move(close);
  emit changed();
}

void ToolbarMenuScope::closed(QObject* owner) {
  if (owner != owner_ || !close_) return;
  owner_ = nullptr;
  close_ = {};
  emit changed();
}

void ToolbarMenuScope::closeAll() {
  if (!close_) return;
  auto close = std::exchange(close_, {});
  owner_ = nullptr;
  close();
  emit changed();
}

// Plain button.

ToolbarButtonModel::ToolbarButtonModel(ToolbarButtonLook look, std::function<void()> onPressed)
    : look_(std::move(look)), onPressed_(std::move(onPressed)) {}

void ToolbarButtonModel::setLook(const ToolbarButtonLook& look) {
  if (look == look_) return;
  look_ = look;
  emit changed();
}

void ToolbarButtonModel::press(QQuickItem*) {
  if (onPressed_) onPressed_();
}

// Submenu button.

namespace {

MenuOptions toolbarMenuOptions(ui_core::WindowContext& w) {
  const bool dark = w.theme().dark();
  if (w.product()) return productMenuOptions(dark);
  MenuOptions o = classicMenuOptions();
  o.shape = MenuShape{toolbar_look::kMenuBorderRadius, QColor::fromRgba(toolbar_look::border(dark)), 1};
  return o;
}

}  // namespace

ToolbarSubmenuButton::ToolbarSubmenuButton(ui_core::WindowContext& w, ToolbarMenuScope& scope, ToolbarPointer pointer,
                                           Options options)
    : ToolbarButtonModel(ToolbarButtonLook{true, options.icon, options.tooltip, QColor::fromRgba(kBlue),
                                           QColor::fromRgba(kHoverBlue)}),
      w_(w),
      scope_(scope),
      pointer_(std::move(pointer)),
      rows_(std::move(options.rows)) {}

ToolbarSubmenuButton::~ToolbarSubmenuButton() {
  close();
  scope_.closed(this);
}

bool ToolbarSubmenuButton::menuOpen() const {
  for (const auto& r : routes_)
    if (r && r->isOpen()) return true;
  return false;
}

MenuRoute* ToolbarSubmenuButton::openRoute() const {
  for (auto it = routes_.rbegin(); it != routes_.rend(); ++it)
    if (*it && (*it)->isOpen()) return it->data();
  return nullptr;
}

ToolbarMenuHooks ToolbarSubmenuButton::hooks() {
  QPointer<ToolbarSubmenuButton> self(this);
  ToolbarMenuHooks h;
  h.dismiss = [self] {
    if (!self) return;
    self->pointer_.dismiss();
    self->close();
  };
  h.rebuild = [self] {
    if (self) self->rebuild();
  };
  h.openSubmenu = [self](ToolbarRowsBuilder rows) {
    if (!self || !self->button_ || self->routes_.empty()) return;
    MenuRoute* parent = self->openRoute();
    // The open card's width as its view lays it out (PopupMenuView.qml).
    double shift = 0;
    if (parent && parent->body()) {
      shift = std::max(parent->body()->widest() + parent->padLeft() + parent->padRight(), parent->minWidth());
      if (parent->maxWidth() >= 0) shift = std::min(shift, parent->maxWidth());
      shift = std::ceil(shift);
    }
    self->openAt(*self->button_, std::move(rows), shift);
  };
  h.track = [self](QPointF at) {
    if (self) self->pointer_.track(at);
  };
  return h;
}

void ToolbarSubmenuButton::press(QQuickItem* button) {
  if (menuOpen()) {
    close();
    return;
  }
  const std::int64_t now = w_.timers().steady_ms();
  if (dismissedAt_ && now - *dismissedAt_ < kReopenGuardMs) {
    dismissedAt_.reset();
    return;
  }
  if (button) open(*button);
}

void ToolbarSubmenuButton::open(QQuickItem& button) {
  close();
  button_ = &button;
  QPointer<ToolbarSubmenuButton> self(this);
  scope_.opened(this, [self] {
    if (self) self->close();
  });
  openAt(button, rows_, 0);
  if (!menuOpen()) scope_.closed(this);
  emit menuOpenChanged();
}

void ToolbarSubmenuButton::openAt(QQuickItem& button, ToolbarRowsBuilder rows, double shift) {
  QQuickWindow* window = button.window();
  if (!window) return;
  // Under the button, its left edge at the button's (a nested menu beside the one open).
  const QPointF corner = button.mapToScene(QPointF(shift, button.height()));
  const MenuEntries entries = rows ? rows(hooks()) : MenuEntries{};
  const MenuConfig config{12, std::nullopt, w_.product()};
  showMenu(button, entries, config, RelativeRect::fromRect(QRectF(corner, QSizeF()), window->size()),
           toolbarMenuOptions(w_));
  MenuRoute* route = openMenuOf(button);
  if (!route || !route->isOpen()) return;
  routes_.push_back(route);
  connect(route, &MenuRoute::openChanged, this, [this, route] {
    if (!route->isOpen()) routeClosed();
  });
  // The rows' pointer is re-sent where it last moved over them.
  connect(route, &MenuRoute::hovered, this, [this](QPointF at) { pointer_.track(at); });
}

void ToolbarSubmenuButton::routeClosed() {
  if (closing_) return;
  // A click outside closes only the topmost; the button's drop-down is gone when its first is.
  std::erase_if(routes_, [](const QPointer<MenuRoute>& r) { return !r || !r->isOpen(); });
  if (!routes_.empty()) return;
  dismissedAt_ = w_.timers().steady_ms();
  scope_.closed(this);
  emit menuOpenChanged();
}

void ToolbarSubmenuButton::rebuild() {
  if (!button_ || routes_.empty()) return;
  QPointer<QQuickItem> button = button_;
  closing_ = true;
  for (auto it = routes_.rbegin(); it != routes_.rend(); ++it)
    if (*it) (*it)->close();
  routes_.clear();
  closing_ = false;
  openAt(*button, rows_, 0);
  if (routes_.empty()) {
    scope_.closed(this);
    emit menuOpenChanged();
  }
}

void ToolbarSubmenuButton::close() {
  if (routes_.empty()) return;
  closing_ = true;
  auto routes = std::exchange(routes_, {});
  for (auto it = routes.rbegin(); it != routes.rend(); ++it)
    if (*it) (*it)->close();
  closing_ = false;
  scope_.closed(this);
  emit menuOpenChanged();
}

}  // namespace ui_remote
