#pragma once
// The right-click menu of a session tab: show or hide the toolbar, move the tab to a new
// window (with more than one tab), restart the peer, the lock and Ctrl+Alt+Del keys where
// the peer allows them (remote-desktop tabs alone), copy the fingerprint, close the tab. Which entries show is
// decided once, when the menu is built, from the tab's session; each entry's text is live.
// Window thread.
#include <QFuture>
#include <QHash>
#include <QPointF>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "ui_core/desktop_tab.hpp"
#include "ui_remote/menu_config.hpp"
#include "ui_remote/remote_pages.hpp"
#include "ui_remote/show_menu.hpp"

class QQuickItem;

namespace ui_core {
class DesktopTabController;
class WindowBus;
class WindowContext;
}  // namespace ui_core

namespace ui_remote {

class PageBase;
class ToolbarState;

enum class TabMenuAction {
  toggleToolbar,
  moveToNewWindow,
  restart,
  insertLock,
  insertCtrlAltDel,
  divider,
  copyFingerprint,
  close,
};

// What the entries shown depend on, read from the tab's session when the menu is built.
struct TabMenuFacts {
  int tabCount = 1;
  QString key;
  QUuid session;
  QString platform;
  bool sasEnabled = false;
  bool viewOnly = false;
  QHash<QString, bool> permissions;
  // A view-camera tab offers neither the keys nor a restart.
  PageKind kind = PageKind::remoteDesktop;
};

// The entries shown, in order.
std::vector<TabMenuAction> tabMenuActions(const TabMenuFacts& facts);
// The argument of the main window's "move_tab_to_new_window": this window's ID, the tab
// key, the session ID and the window kind ("RemoteDesktop" or "ViewCamera"), comma-joined;
// none when the key holds a comma (the main window could not split it back).
std::optional<QString> moveTabArgument(std::int64_t window, const QString& key, const QUuid& session,
                                       PageKind kind = PageKind::remoteDesktop);

// One entry: its translated text (read again while the menu is open), the divider, and
// its tap. A tap gets the function that closes the menu and calls it when the menu is to
// close (a cancelled close leaves it open).
struct TabMenuEntry {
  TabMenuAction action = TabMenuAction::divider;
  std::function<QString()> text;
  std::function<void(std::function<void()> close)> tap;
  bool divider() const { return action == TabMenuAction::divider; }
};

// The two key entries other menus share: the bridge call for the session, then `dismiss`.
namespace RemoteMenuEntry {
TabMenuEntry insertLock(ui_core::WindowContext& w, const QUuid& session, std::function<void()> dismiss);
TabMenuEntry insertCtrlAltDel(ui_core::WindowContext& w, const QUuid& session, std::function<void()> dismiss);
}  // namespace RemoteMenuEntry

// Where the menu's actions go: the window, its tab list, the bus to the main window
// (window 0), the tab's page and its toolbar's state (none: the toolbar entry does
// nothing).
struct TabMenuTarget {
  ui_core::WindowContext& w;
  ui_core::DesktopTabController& tabs;
  ui_core::WindowBus& bus;
  PageBase& page;
  ToolbarState* toolbar = nullptr;
};

// The entries for the tab with `key`; none when the window has no such tab.
std::vector<TabMenuEntry> tabMenuEntries(const TabMenuTarget& target, const QString& key);

// The tab menu's config: dividers 12 high, the window's look.
MenuConfig tabMenuConfig(ui_core::WindowContext& w);
// The tab's menu as popup-menu entries; `cancel` closes the open menu.
MenuEntries tabMenuBuilder(const TabMenuTarget& target, const QString& key, std::function<void()> cancel);
// Opens the tab's menu at a window position in the window of `context`; completes when it
// closes (at once when the window has no such tab).
QFuture<QVariant> openTabMenu(QQuickItem& context, const TabMenuTarget& target, const QString& key, QPointF position);
// What a tab's label calls on a right click (TabLabelModel::Options::openMenu): the menu of
// the tab with `key`, for its page in `tabs` (a PageBase) and the toolbar state `toolbar`
// gives, in the window of `context`; nothing once the tab, its page or the context went.
std::function<void(QPointF)> tabMenuOpener(ui_core::WindowContext& w, ui_core::DesktopTabController& tabs,
                                           ui_core::WindowBus& bus, QQuickItem& context,
                                           std::function<ToolbarState*()> toolbar, const QString& key);
// The same entries for the window's attached menu (ui_core::showRightMenu, the bar's
// `tabMenuBuilder`), which closes before it runs an entry; dividers are left out.
std::vector<ui_core::MenuEntry> tabRightMenuEntries(const TabMenuTarget& target, const QString& key,
                                                    std::function<void()> close);

}  // namespace ui_remote
