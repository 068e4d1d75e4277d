#include "ui_remote/show_menu.hpp"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "remote_items.hpp"
#include "ui_remote/menu_entry_base.hpp"
#include "ui_remote/menu_navigator.hpp"

namespace ui_remote {

namespace {

QFuture<QVariant> nothing() { return QtFuture::makeReadyFuture(QVariant()); }

}  // namespace

QFuture<QVariant> showMenu(QQuickItem& context, PopupMenuEntries items, const RelativeRect& position,
                           MenuOptions options) {
  QQuickWindow* window = context.window();
  QQmlEngine* engine = qmlEngine(&context);
  if (!window || !engine) {
    JVQ_WARN(kLogTarget, "no popup menu: its item is in no window");
    return nothing();
  }
  auto* route = new MenuRoute(MenuNavigator::of(*window), std::move(items), position, std::move(options));
  QQuickItem* view = make_remote_item(*engine, "PopupMenuView.qml",
                                      {{QStringLiteral("route"), QVariant::fromValue(static_cast<QObject*>(route))}})
                         .release();
  if (!view) {
    JVQ_WARN(kLogTarget, "no popup menu: its view could not be made");
    route->close();
    delete route;
    return nothing();
  }
  // The view lies over the whole window; the route goes with it once closed.
  view->setParentItem(window->contentItem());
  view->setParent(window->contentItem());
  route->setParent(view);
  QFuture<QVariant> future = route->future();
  QObject::connect(route, &MenuRoute::openChanged, view, [route, view] {
    if (!route->isOpen()) view->deleteLater();
  });
  route->open();
  QMetaObject::invokeMethod(view, "openMenu");
  return future;
}

QFuture<QVariant> showMenu(QQuickItem& context, const MenuEntries& entries, const MenuConfig& config,
                           const RelativeRect& position, MenuOptions options) {
  MenuNavigator* navigator = MenuNavigator::of(context);
  if (!navigator) {
    JVQ_WARN(kLogTarget, "no popup menu: its item is in no window");
    return nothing();
  }
  return showMenu(context, buildMenuEntries(entries, *navigator, config), position, std::move(options));
}

QFuture<QVariant> showMenuAt(QQuickItem& context, const MenuEntries& entries, const MenuConfig& config, QPointF at,
                             MenuOptions options) {
  const QSizeF window = context.window() ? QSizeF(context.window()->size()) : QSizeF();
  return showMenu(context, entries, config, RelativeRect::fromRect(QRectF(at, QSizeF(0, 0)), window), std::move(options));
}

MenuRoute* openMenuOf(QQuickItem& context) {
  MenuNavigator* navigator = MenuNavigator::of(context);
  return navigator ? navigator->top() : nullptr;
}

}  // namespace ui_remote
