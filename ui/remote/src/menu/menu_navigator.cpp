#include "ui_remote/menu_navigator.hpp"

#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

#include "ui_remote/menu_route.hpp"

namespace ui_remote {

MenuNavigator& MenuNavigator::of(QQuickWindow& window) {
  auto* found = window.findChild<MenuNavigator*>(QString(), Qt::FindDirectChildrenOnly);
  return found ? *found : *new MenuNavigator(&window);
}

MenuNavigator* MenuNavigator::of(QQuickItem& item) { return item.window() ? &of(*item.window()) : nullptr; }

void MenuNavigator::pop() {
  if (MenuRoute* route = top()) route->close();
}

void MenuNavigator::pushed(MenuRoute& route) {
  routes_.emplace_back(&route);
  emit changed();
}

void MenuNavigator::removed(MenuRoute& route) {
  std::erase_if(routes_, [&](const QPointer<MenuRoute>& r) { return !r || r.data() == &route; });
  emit changed();
}

}  // namespace ui_remote
