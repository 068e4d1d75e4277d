#pragma once
// The terminal window: one tab per remote terminal, all tabs of a peer on one shared
// session. It makes and closes tabs (keeping a persistent peer's terminals running when
// their last tab or the window goes), restores the terminals a peer kept, takes the
// window's shortcuts before the focused terminal does, draws its bar in the terminal's
// colours, and asks the user before a remote program's clipboard write goes through.
// Window thread only; answers that come after the window went do nothing.
#include <QColor>
#include <QFuture>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "ui_core/desktop_tab.hpp"
#include "ui_core/tab_pages.hpp"
#include "ui_core/tabs.hpp"
#include "ui_core/theme.hpp"
#include "ui_core/widgets.hpp"
#include "ui_remote/menu_entry_base.hpp"
#include "ui_terminal/terminal_clipboard.hpp"
#include "ui_terminal/terminal_page.hpp"

class QKeyEvent;

namespace ui_core {
class Timer;
class WindowBus;
class WindowContext;
}  // namespace ui_core
namespace ui_models {
class FFI;
}

namespace ui_terminal {

// A tab's key: the peer id, "_" and the terminal id; split at its last "_".
struct TerminalTabKey {
  QString peerId;
  int terminalId = 0;
  bool operator==(const TerminalTabKey&) const = default;
};
QString terminalTabKey(const QString& peer, int terminalId);
// None (and logged) when the key has no "_" past its first character or its tail is no
// terminal id.
std::optional<TerminalTabKey> parseTerminalTabKey(const QString& key);

// The window's shortcuts. "Command" is Ctrl+Shift here: Ctrl+T, Ctrl+W and Ctrl+V belong
// to the shell.
enum class TerminalShortcut { none, newTab, closeTab, previousTab, nextTab, selectTab };
struct TerminalShortcutKey {
  TerminalShortcut action = TerminalShortcut::none;
  int index = -1;  // selectTab: 0 to 8
  bool operator==(const TerminalShortcutKey&) const = default;
};
// The shortcut of a key press (`key` as Qt names it; Shift turns the digits into their
// symbols on most layouts, so those count as the digits too).
TerminalShortcutKey terminalShortcutOf(int key, Qt::KeyboardModifiers modifiers);

// The window's chrome: the dark theme's colours replaced by the terminal's, its bar's ten
// colours in their order, and the window's frame.
struct TerminalChromeTheme {
  QRgb scaffold, card, canvas, divider, hover;
  ui_core::TabbarTheme tabbar;
  QRgb border, selectedTabBorder;
};
TerminalChromeTheme vqkTerminalChromeTheme();

class TerminalTabPage : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* bar READ barObject CONSTANT)
  Q_PROPERTY(QVariantMap chrome READ chrome CONSTANT)
 public:
  // The restored terminals of a peer are added this far apart.
  static constexpr std::int64_t kRestoreStepMs = 300;
  // Closing every tab waits this long at most for the remote terminals' closes.
  static constexpr std::int64_t kCloseAllWaitMs = 4000;
  // The clipboard option and its values ("Y" allowed, "N" refused, empty: not decided).
  static inline const QString kClipboardOption = QStringLiteral("allow-terminal-clipboard-write");
  static inline const QString kPersistentOption = QStringLiteral("terminal-persistent");

  // What the window reaches beyond itself; an unset hook does nothing.
  struct Hooks {
    // Where the terminals ask this window to restore the ones their peer kept.
    ui_core::WindowBus* bus = nullptr;
    // A peer's new shared session, before its first page uses it.
    std::function<void(ui_models::FFI&)> prepareFfi;
    std::function<void()> bringForward;
    std::function<void()> rebuild;
    // Closes this window (the multi-window controller).
    std::function<void()> closeWindow;
  };

  // The window's tab controller (made here, set on `w`) with the first tab from the window
  // arguments ("id", "terminalId", "password", "isSharedPassword", "forceRelay",
  // "connToken"); arguments without a text "id" give no tab.
  TerminalTabPage(ui_core::WindowContext& w, std::int64_t windowId, const QJsonObject& args, Hooks hooks,
                  QObject* parent = nullptr);
  ~TerminalTabPage() override;

  std::int64_t windowId() const { return window_id_; }
  ui_core::DesktopTabController& tabs() { return *tabs_; }
  ui_core::DesktopTab* bar() const { return bar_.get(); }
  QObject* barObject() const { return bar_.get(); }
  QVariantMap chrome() const;
  int nextTerminalId() const { return next_terminal_id_; }
  TerminalPage* page(const QString& key) const;
  QQuickItem* viewOf(const QString& key) const;
  TerminalClipboardNoticeCoordinator& noticeCoordinator() { return coordinator_; }
  // The clipboard notice on screen, null when none.
  ui_core::ToastModel* notice() const { return notice_; }

  // The window's view (its root item): the key filter goes on its window, menus open in it.
  Q_INVOKABLE void attachView(QQuickItem* root);

  // A tab from window arguments ("new_terminal"); false when they name no peer.
  bool addFromArgs(const QJsonObject& args);
  // A tab for the peer with the connection values of its first tab; none when the peer has
  // no tab here. The id is `terminalId`, or the next one (then counted on).
  void addNewTerminal(const QString& peer, std::optional<int> terminalId = std::nullopt);
  Q_INVOKABLE void addNewTerminalForCurrentPeer();
  QFuture<void> closeTab(const QString& key);
  QFuture<void> closeTerminalSessionIfNeeded(const QString& key, std::optional<int> peerTabCount = std::nullopt,
                                             bool persistAll = false);
  QFuture<void> closeAllTabs();
  QFuture<void> closeWindowFromConnection();
  // The window's close button: whether the window may close (its tabs closed then).
  QFuture<bool> handleWindowCloseButton();
  // {"peer_id", "persistent_sessions"} as JSON text: the kept terminals not shown yet, in
  // ascending order, kRestoreStepMs apart.
  void restoreSessions(const QJsonValue& arg);
  // A key press of the window: true when it was a shortcut of the window (consumed).
  bool handleKeyEvent(const QKeyEvent& event);
  // The tab's menu: "New tab", a divider, "Keep terminal sessions on disconnect".
  ui_remote::MenuEntries tabMenuEntries(const QString& key);
  void openTabMenu(const QString& key, QPointF position);

  // The clipboard consent.
  bool canConfigureTerminalClipboardPermission();
  bool canHandleTerminalClipboardWriteRequest();
  bool canWriteTerminalClipboard(const TerminalClipboardSource& source);
  void handleTerminalClipboardWriteBlocked(const TerminalClipboardSource& source, const QString& text);
  void handleTerminalClipboardWriteSucceeded(const TerminalClipboardSource& source);
  void positiveNoticeAction();
  void negativeNoticeAction();
  void closeTerminalClipboardNotice();

 signals:
  // A remote terminal's close that a tab's close waited for ended (tests follow it).
  void sessionCleanupDone(const QString& key);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The connection values a tab's peer's later tabs copy.
  struct Connection {
    std::optional<QString> password;
    std::optional<bool> isSharedPassword, forceRelay;
    std::optional<QString> connToken;
  };
  using Pages = ui_core::TabPages<TerminalPage, Connection>;
  ui_core::TabInfo createTerminalTab(const std::optional<QString>& connToken, std::optional<bool> forceRelay,
                                     std::optional<bool> isSharedPassword, const std::optional<QString>& password,
                                     const QString& peer, int terminalId);
  QQuickItem* makeView(TerminalPage& page);
  void showLater(const QString& key);
  void setTerminalAdmin(const QString& value);
  void sync();
  void onRemoved(const QString& key);
  int peerTabCount(const QString& peer) const;
  bool persistent(ui_models::FFI& session);
  void showTerminalClipboardNotice(const TerminalClipboardNoticeRequest& request);
  void updateNotice();
  void handleTerminalClipboardNoticeClosed();
  void completeTerminalClipboardWrite(const TerminalClipboardNoticeRequest& request);
  void declineTerminalClipboardWrite();
  void restoreNext(const QString& peer, std::vector<int> ids);

  ui_core::WindowContext& w_;
  std::int64_t window_id_;
  Hooks hooks_;
  ui_core::DesktopTabController* tabs_ = nullptr;
  std::unique_ptr<ui_core::DesktopTab> bar_;
  Pages pages_;
  QPointer<QQuickItem> root_;
  QPointer<QWindow> filtered_;

  int next_terminal_id_ = 1;
  std::set<QString> closing_tabs_;
  bool closing_all_ = false;
  std::function<void()> close_notice_;
  QPointer<ui_core::ToastModel> notice_;
  TerminalClipboardNoticeCoordinator coordinator_;
  std::vector<std::unique_ptr<ui_core::Timer>> restore_steps_, first_frames_;
  std::unique_ptr<ui_core::Timer> close_all_wait_;
};

}  // namespace ui_terminal
