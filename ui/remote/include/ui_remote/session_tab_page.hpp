#pragma once
// The whole content of a remote-desktop or view-camera window: its tab list (one tab, and
// one page, per peer), the bar over it, the answers to other windows' calls, the per-peer
// records the tab labels read, the window-wide remote count, what the window's close
// button does and the window's asking to be closed once its last tab went. The two kinds
// differ in their page, log tag, calls and records (ConnectionTabPage, ViewCameraTabPage).
// Window thread.
#include <QFuture>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "ui_core/desktop_tab.hpp"
#include "ui_core/tabs.hpp"
#include "ui_core/timers.hpp"
#include "ui_core/window_context.hpp"
#include "ui_core/windows.hpp"
#include "ui_remote/page_base.hpp"
#include "ui_remote/tab_args.hpp"

namespace ui_models {
class FFI;
}

namespace ui_remote {

class TabLabelModel;
class ToolbarState;

class SessionTabPage : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* bar READ barObject CONSTANT)
  // The bar's relative mouse mode badge for the selected tab; none where the pages have
  // no such mode (view camera).
  Q_PROPERTY(QObject* relativeMouseHint READ relativeMouseHint CONSTANT)
 public:
  // Once the last tab went, the window is asked to close this often at most, this far apart.
  static constexpr int kCloseWindowPasses = 20;
  static constexpr std::int64_t kCloseWindowWaitMs = 100;

  // What the page reaches beyond its window; an unset hook does nothing.
  struct Hooks {
    // A new page's session container, before its session starts (links, window on top).
    std::function<void(ui_models::FFI&)> prepareFfi;
    // The window comes to the front (focus, show, and the main window told "show").
    std::function<void()> bringForward;
    // Leaves full screen (the window and the window-wide flag) when it is in it.
    std::function<void()> leaveFullscreen;
    // On the screen of `rect` in full screen; or, without one, the saved position for the
    // peer and display when the window had no tab before (`tabsBefore`).
    std::function<void(const TabArgs& args, int tabsBefore)> placeWindow;
    std::function<void()> rebuild;
    // The peer's connection-end note: true when the user cancelled the close.
    std::function<QFuture<bool>(const QString& peer)> noteCancelled;
    // The confirmation for closing all tabs: true when agreed.
    std::function<QFuture<bool>()> confirmCloseAll;
    // Asks the window to close, as the window manager's close button does; unset: the
    // window's controller is asked.
    std::function<void()> requestClose;
    // Where a new tab's page area is made before the bar places it (the window's contents).
    std::function<QQuickItem*()> areaParent;
  };

  ~SessionTabPage() override;

  // The first tab from the window's start argument (none without "id"), the call handler
  // and the removal callback. An argument refused (see read_tab_args) adds no tab: false.
  bool start(const QJsonObject& arg);

  // One call from another window; a refused argument fails with WindowCallError.
  QFuture<QJsonValue> handle(std::int64_t caller, const QString& method, const QJsonValue& arg);
  // The window's close button: true lets the window close (its tabs gone).
  QFuture<bool> handleWindowCloseButton();
  // Run by the tab list after the tab with `key` went.
  void onRemoveId(const QString& key);

  std::int64_t windowId() const { return window_id_; }
  ui_core::DesktopTabController& tabs() { return *tabs_; }
  ui_core::DesktopTab* bar() const { return bar_.get(); }
  QObject* barObject() const { return bar_.get(); }
  virtual QObject* relativeMouseHint() const { return nullptr; }
  // The page of a tab, none before it was built or after it went.
  PageBase* pageOf(const QString& key) const;
  // The tab's toolbar flags, one per tab.
  ToolbarState* toolbarOf(const QString& key) const;
  // What the bar draws as the tab's label (its connection, link badge, unread count, and
  // its menu on a right click), made at first use while the tab is there; none otherwise.
  TabLabelModel* labelOf(const QString& key);
  // The window-wide number of tabs.
  int remoteCount() const;
  // Whether the window is asking to be closed now.
  bool closingWindow() const { return close_looping_; }
  // The passes the last close loop made.
  int closePasses() const { return close_passes_; }

  // The bar's tab labels and right-click menu: a new bar, before the window's view is made.
  void setBarOptions(ui_core::DesktopTabOptions options);

 signals:
  void pagesChanged();

 protected:
  SessionTabPage(ui_core::WindowContext& w, ui_core::WindowSystem& windows, ui_core::TimerFactory& timers,
                 std::int64_t windowId, ui_core::DesktopTabType tabType, Hooks hooks);

  virtual ui_core::WindowType windowType() const = 0;
  // "[Remote Page]" or "[View Camera Page]".
  virtual QString logTag() const = 0;
  // "new_remote_desktop" or "new_view_camera".
  virtual QString newTabMethod() const = 0;
  virtual std::unique_ptr<PageBase> makePage(const QJsonObject& arg, PageOptions options) = 0;
  // Before its session moves to another window: the page lets its input go.
  virtual void releaseForHandOver(PageBase& page) { (void)page; }
  // The per-peer records a tab's removal deletes.
  virtual void removePeerRecords(const QString& peer);
  // Whether the tab labels show the link badge.
  virtual bool labelLinkBadge() const { return true; }

  ui_core::WindowSystem& windows() { return windows_; }

  ui_core::WindowContext& w_;

 private:
  // Adds the peer's tab with its page and toolbar flags, or selects the one there is
  // (building no page).
  void addTab(const TabArgs& args);
  void onSelected(const QString& key);
  void updateRemoteCount();
  // Pages and records follow the tab list: a tab gone, by whatever path, closes its page
  // and deletes its peer's records.
  void sync();
  void loopCloseWindow();
  void closePass();
  QJsonValue cachedSessionData(const QString& peer, bool close);
  QJsonValue remoteWindowCoords();
  QString sessionIdList() const;

  ui_core::WindowSystem& windows_;
  ui_core::TimerFactory& timers_;
  std::int64_t window_id_;
  Hooks hooks_;
  ui_core::DesktopTabController* tabs_ = nullptr;
  std::unique_ptr<ui_core::DesktopTab> bar_;
  std::map<QString, std::unique_ptr<PageBase>> pages_;
  std::map<QString, std::unique_ptr<QQuickItem>> areas_;
  std::map<QString, std::unique_ptr<ToolbarState>> toolbars_;
  std::map<QString, std::unique_ptr<TabLabelModel>> labels_;
  // Pages whose tab went, until their session closed.
  std::vector<std::unique_ptr<QObject>> closing_;
  std::vector<QString> keys_;
  std::unique_ptr<ui_core::Timer> close_loop_;
  std::vector<std::unique_ptr<ui_core::Timer>> soon_;
  // Tabs handed over to another window, each closed by a low-priority event of its own.
  std::vector<QString> handed_over_;
  int close_passes_ = 0;
  bool close_looping_ = false;
  bool tearing_down_ = false;

 protected:
  void customEvent(QEvent* event) override;
};

}  // namespace ui_remote
