#include "ui_remote/tab_menu.hpp"

#include <QJsonValue>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/session_dialogs.hpp"
#include "ui_core/shared_state.hpp"
#include "ui_core/tabs.hpp"
#include "ui_core/window_context.hpp"
#include "ui_core/windows.hpp"
#include "ui_models/session.hpp"
#include "ui_models/tab_close.hpp"
#include "ui_remote/menu_entry_button.hpp"
#include "ui_remote/menu_entry_divider.hpp"
#include "ui_remote/menu_route.hpp"
#include "ui_remote/page_base.hpp"
#include "ui_remote/toolbar_state.hpp"

namespace ui_remote {

namespace {

bool allowed(const QHash<QString, bool>& permissions, const QString& name) {
  return permissions.value(name, true);
}

std::function<QString()> translated(ui_core::WindowContext& w, const char* key) {
  QPointer<ui_core::WindowContext> win(&w);
  const QString k = QString::fromLatin1(key);
  return [win, k] { return win ? win->translate(k) : k; };
}

// Runs `call` on the window's bridge (not awaited, a failure logged), then `dismiss`.
TabMenuEntry keyEntry(ui_core::WindowContext& w, TabMenuAction action, const char* text, const QUuid& session,
                      std::function<void()> dismiss, QFuture<void> (bridge::CorvellaImpl::*call)(const QUuid&)) {
  QPointer<ui_core::WindowContext> win(&w);
  return {action, translated(w, text), [win, session, dismiss = std::move(dismiss), call, text](std::function<void()> close) {
            close();
            if (auto* impl = win ? win->ffi().impl() : nullptr)
              (impl->*call)(session).onFailed([text](const std::exception& e) {
                JVQ_WARN(kLogTarget, "{}: {}", text, e.what());
              });
            if (dismiss) dismiss();
          }};
}

}  // namespace

std::vector<TabMenuAction> tabMenuActions(const TabMenuFacts& f) {
  using A = TabMenuAction;
  std::vector<A> out{A::toggleToolbar};
  if (f.tabCount > 1 && moveTabArgument(0, f.key, f.session, f.kind)) out.push_back(A::moveToNewWindow);
  if (f.kind == PageKind::remoteDesktop && allowed(f.permissions, QStringLiteral("restart")) &&
      (f.platform == QLatin1String("Linux") || f.platform == QLatin1String("Windows") ||
       f.platform == QLatin1String("Mac OS")))
    out.push_back(A::restart);
  if (f.kind == PageKind::remoteDesktop && allowed(f.permissions, QStringLiteral("keyboard")) && !f.viewOnly) {
    out.push_back(A::insertLock);
    if (f.platform == QLatin1String("Linux") || f.sasEnabled) out.push_back(A::insertCtrlAltDel);
  }
  out.insert(out.end(), {A::divider, A::copyFingerprint, A::close});
  return out;
}

std::optional<QString> moveTabArgument(std::int64_t window, const QString& key, const QUuid& session, PageKind kind) {
  const QString id = session.toString(QUuid::WithoutBraces);
  if (key.contains(QLatin1Char(',')) || id.contains(QLatin1Char(','))) return std::nullopt;
  const QString windowKind = kind == PageKind::viewCamera ? QStringLiteral("ViewCamera") : QStringLiteral("RemoteDesktop");
  return QStringList{QString::number(window), key, id, windowKind}.join(QLatin1Char(','));
}

namespace RemoteMenuEntry {
TabMenuEntry insertLock(ui_core::WindowContext& w, const QUuid& session, std::function<void()> dismiss) {
  return keyEntry(w, TabMenuAction::insertLock, "Insert Lock", session, std::move(dismiss),
                  &bridge::CorvellaImpl::sessionLockScreen);
}
TabMenuEntry insertCtrlAltDel(ui_core::WindowContext& w, const QUuid& session, std::function<void()> dismiss) {
  return keyEntry(w, TabMenuAction::insertCtrlAltDel, "Insert Ctrl + Alt + Del", session, std::move(dismiss),
                  &bridge::CorvellaImpl::sessionCtrlAltDel);
}
}  // namespace RemoteMenuEntry

std::vector<TabMenuEntry> tabMenuEntries(const TabMenuTarget& t, const QString& key) {
  const auto& tabs = t.tabs.tabs();
  if (std::none_of(tabs.begin(), tabs.end(), [&](const ui_core::TabInfo& tab) { return tab.key == key; })) return {};
  ui_models::FFI& ffi = t.page.ffi();
  const ui_models::FfiModel& model = *ffi.ffiModel();
  const TabMenuFacts facts{t.tabs.length(),     key,           ffi.session(),     model.pi.platform,
                           model.pi.sasEnabled, model.viewOnly, model.permissions, t.page.kind()};
  QPointer<ui_core::WindowContext> win(&t.w);
  QPointer<ui_core::DesktopTabController> tabList(&t.tabs);
  QPointer<ui_core::WindowBus> bus(&t.bus);
  QPointer<PageBase> page(&t.page);
  QPointer<ToolbarState> toolbar(t.toolbar);
  const QUuid session = facts.session;

  std::vector<TabMenuEntry> out;
  for (TabMenuAction a : tabMenuActions(facts)) {
    switch (a) {
      case TabMenuAction::toggleToolbar:
        out.push_back({a,
                       [win, toolbar] {
                         const QString k = toolbar && toolbar->hide() ? QStringLiteral("Show Toolbar")
                                                                      : QStringLiteral("Hide Toolbar");
                         return win ? win->translate(k) : k;
                       },
                       [toolbar, session](std::function<void()> close) {
                         if (toolbar) toolbar->switchHide(session);
                         close();
                       }});
        break;
      case TabMenuAction::moveToNewWindow:
        out.push_back({a, translated(t.w, "Move tab to new window"),
                       [win, bus, key, session, kind = facts.kind](std::function<void()> close) {
                         if (!win || !bus) return close();
                         const auto arg = moveTabArgument(win->windowId(), key, session, kind);
                         bus->call(win->windowId(), 0, QStringLiteral("move_tab_to_new_window"), QJsonValue(*arg))
                             .then(win.data(), [close](const QJsonValue&) { close(); })
                             .onFailed(win.data(), [close](const std::exception& e) {
                               JVQ_WARN(kLogTarget, "move_tab_to_new_window: {}", e.what());
                               close();
                             });
                       }});
        break;
      case TabMenuAction::restart:
        out.push_back({a, translated(t.w, "Restart remote device"),
                       [win, page, key, session](std::function<void()> close) {
                         close();
                         if (!win || !page) return;
                         const ui_models::PeerInfo& pi = page->ffi().ffiModel()->pi;
                         ui_core::showRestartRemoteDevice(*win, {pi.username, pi.hostname}, key, session,
                                                          page->ffi().dialogs());
                       }});
        break;
      case TabMenuAction::insertLock:
        out.push_back(RemoteMenuEntry::insertLock(t.w, session, {}));
        break;
      case TabMenuAction::insertCtrlAltDel:
        out.push_back(RemoteMenuEntry::insertCtrlAltDel(t.w, session, {}));
        break;
      case TabMenuAction::divider:
        out.push_back({a, [] { return QString(); }, [](std::function<void()>) {}});
        break;
      case TabMenuAction::copyFingerprint:
        out.push_back({a, translated(t.w, "Copy Fingerprint"), [win, key](std::function<void()> close) {
                         close();
                         if (!win) return;
                         auto fp = ui_core::FingerprintState.find(win->registry(), key);
                         win->onCopyFingerprint(fp ? (*fp)->value() : QString());
                       }});
        break;
      case TabMenuAction::close:
        out.push_back({a, translated(t.w, "Close"), [win, tabList, key](std::function<void()> close) {
                         if (!win || !tabList) return;
                         ui_models::desktopTryShowTabAuditDialogCloseCancelled(*win, key, *tabList)
                             .then(win.data(), [tabList, key, close](bool cancelled) {
                               if (cancelled || !tabList) return;
                               tabList->closeBy(key);
                               close();
                             });
                       }});
        break;
    }
  }
  return out;
}

MenuConfig tabMenuConfig(ui_core::WindowContext& w) { return MenuConfig{12, std::nullopt, w.product()}; }

MenuEntries tabMenuBuilder(const TabMenuTarget& target, const QString& key, std::function<void()> cancel) {
  MenuEntries out;
  for (TabMenuEntry& e : tabMenuEntries(target, key)) {
    if (e.divider()) {
      out.push_back(std::make_shared<MenuEntryDivider>());
      continue;
    }
    // Each entry's tap closes the menu itself (a cancelled close keeps it open).
    out.push_back(std::make_shared<MenuEntryButton>(
        [text = e.text](const MenuTextStyle& style) { return MenuContent::plain(text(), style); },
        [tap = e.tap, cancel] { tap(cancel); }));
  }
  return out;
}

QFuture<QVariant> openTabMenu(QQuickItem& context, const TabMenuTarget& target, const QString& key, QPointF position) {
  auto route = std::make_shared<QPointer<MenuRoute>>();
  MenuEntries entries = tabMenuBuilder(target, key, [route] {
    if (*route) (*route)->close();
  });
  if (entries.empty() || !context.window()) return QtFuture::makeReadyFuture(QVariant());
  const QSizeF window = context.window()->size();
  QFuture<QVariant> closed =
      showMenu(context, entries, tabMenuConfig(target.w), RelativeRect::fromRect(QRectF(position, QSizeF()), window),
               target.w.product() ? productMenuOptions(target.w.theme().dark()) : classicMenuOptions());
  *route = openMenuOf(context);
  return closed;
}

std::function<void(QPointF)> tabMenuOpener(ui_core::WindowContext& w, ui_core::DesktopTabController& tabs,
                                           ui_core::WindowBus& bus, QQuickItem& context,
                                           std::function<ToolbarState*()> toolbar, const QString& key) {
  QPointer<ui_core::WindowContext> win(&w);
  QPointer<ui_core::DesktopTabController> tabList(&tabs);
  QPointer<ui_core::WindowBus> windows(&bus);
  QPointer<QQuickItem> item(&context);
  return [win, tabList, windows, item, toolbar = std::move(toolbar), key](QPointF position) {
    if (!win || !tabList || !windows || !item) return;
    auto* page = qobject_cast<PageBase*>(tabList->widget(key));
    if (!page) return;
    openTabMenu(*item, TabMenuTarget{*win, *tabList, *windows, *page, toolbar ? toolbar() : nullptr}, key, position);
  };
}

std::vector<ui_core::MenuEntry> tabRightMenuEntries(const TabMenuTarget& target, const QString& key,
                                                    std::function<void()> close) {
  std::vector<ui_core::MenuEntry> out;
  for (TabMenuEntry& e : tabMenuEntries(target, key))
    if (!e.divider()) out.push_back({e.text(), [tap = e.tap, close] { tap(close); }, true});
  return out;
}

}  // namespace ui_remote
