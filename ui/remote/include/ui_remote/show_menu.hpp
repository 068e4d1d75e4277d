#pragma once
// Opens a popup menu in the window of `context`: pushed on that window's navigator, drawn by
// the module's PopupMenuView over the window, at `position` (distances from the window's
// edges). The future completes with the value the menu closes with (none from its items,
// from a click outside or when it cannot open: the item has no window or the view cannot
// be made, which is logged).
#include <QFuture>
#include <QPointF>
#include <QVariant>

#include <memory>
#include <vector>

#include "ui_remote/menu_config.hpp"
#include "ui_remote/menu_entry_base.hpp"
#include "ui_remote/menu_route.hpp"

class QQuickItem;

namespace ui_remote {

QFuture<QVariant> showMenu(QQuickItem& context, PopupMenuEntries items, const RelativeRect& position,
                           MenuOptions options = {});
// Builds the entries for the navigator of the context's window with `config`, then shows them.
QFuture<QVariant> showMenu(QQuickItem& context, const MenuEntries& entries, const MenuConfig& config,
                           const RelativeRect& position, MenuOptions options = {});
// Shows the entries at a point of the context's window (scene coordinates), as the
// right-click menus open.
QFuture<QVariant> showMenuAt(QQuickItem& context, const MenuEntries& entries, const MenuConfig& config, QPointF at,
                             MenuOptions options = {});
// The route of a menu shown by showMenu in the item's window, topmost (tests and callers that
// want to close it themselves); null when none is open.
MenuRoute* openMenuOf(QQuickItem& context);

}  // namespace ui_remote
