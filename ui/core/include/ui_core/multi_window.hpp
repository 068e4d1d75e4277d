#pragma once
// The main window's registry of session windows (which window takes a new session, the
// shown and hidden sets, closing them all), its answers to the other windows' calls, and
// the close steps every tabbed window runs for itself.
#include <QFuture>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "ui_core/frames.hpp"
#include "ui_core/tabs.hpp"
#include "ui_core/timers.hpp"
#include "ui_core/windows.hpp"

namespace ui_core {

struct MultiWindowCallResult {
  std::optional<QJsonValue> result;  // none when no window was called
};

class CorvellaMultiWindowManager {
 public:
  // `own_id`: the window this manager runs in (0 in the main window).
  CorvellaMultiWindowManager(WindowSystem& windows, WindowFrames& frames, std::int64_t own_id);

  // New session windows are 1280 + 20 × id by 720 + 20 × id, no larger than the screen.
  static constexpr double kStep = 20;

  struct SessionArgs {
    QString remoteId;
    std::optional<QString> password;
    std::optional<bool> forceRelay;
    std::optional<QString> switchUuid;
    std::optional<bool> isRDP;
    std::optional<bool> isSharedPassword;
    std::optional<QString> connToken;
    // A terminal that asks for administrator rights; only this one session does.
    std::optional<bool> isTerminalAdmin;
  };
  // "open-in-tabs" comes from the option; given here so the caller reads it once.
  QFuture<MultiWindowCallResult> newSession(WindowType type, const QString& method, const SessionArgs& a,
                                            bool openInTabs);
  QFuture<MultiWindowCallResult> newRemoteDesktop(const SessionArgs& a, bool openInTabs) {
    return newSession(WindowType::RemoteDesktop, QStringLiteral("new_remote_desktop"), a, openInTabs);
  }
  // A terminal never becomes a tab of an existing terminal window: one whose selected tab
  // is the peer's comes forward, else a new window opens.
  QFuture<MultiWindowCallResult> newTerminal(const SessionArgs& a);
  // A remote-desktop or view-camera tab leaving `windowId` for a hidden or new window.
  QFuture<void> moveTabToNewWindow(std::int64_t windowId, const QString& peerId, const QString& sessionId,
                                   WindowType type);
  // A display of a peer (-1: all `displayCount`) in a window of its own, on `screenRect`
  // when given; view camera for the type index 3, else remote desktop.
  QFuture<void> openMonitorSession(std::int64_t windowId, const QString& peerId, int display, int displayCount,
                                   std::optional<QRectF> screenRect, int windowTypeIndex);
  // The coordinates records (JSON texts) of the shown remote-desktop windows but `asker`.
  QFuture<QStringList> getOtherRemoteWindowCoords(std::int64_t asker);
  std::int64_t newSessionWindow(WindowType type, const QString& remoteId, const QString& argText,
                                bool withScreenRect);
  QFuture<MultiWindowCallResult> call(WindowType type, const QString& method, const QJsonValue& arg);

  QFuture<void> registerActiveWindow(std::int64_t id);
  QFuture<void> unregisterActiveWindow(std::int64_t id);
  void addActiveWindowListener(std::function<QFuture<void>()> listener);
  void clearActiveWindowListeners() { listeners_.clear(); }

  QFuture<void> closeAllSubWindows();
  void clearWindowType(WindowType type);

  const std::set<std::int64_t>& activeWindows() const { return active_; }
  const std::set<std::int64_t>& inactiveWindows() const { return inactive_; }
  std::vector<std::int64_t> findWindowsByType(WindowType type) const;
  // The title of a new window; the tab label lookup lands with the tab bar.
  std::function<QString(const QString& remoteId, WindowType type)> windowNameWithId;

 private:
  std::vector<std::int64_t>* list_of(WindowType type);
  QFuture<MultiWindowCallResult> newSessionIn(bool openInTabs, WindowType type, const QString& method,
                                              const QString& remote, const QString& text, bool withScreenRect);
  void closeWindows(WindowType type, std::vector<QFuture<void>>& saves);

  WindowSystem& windows_;
  WindowFrames& frames_;
  std::int64_t own_id_;
  std::set<std::int64_t> active_, inactive_;
  std::vector<std::function<QFuture<void>()>> listeners_;
  std::vector<std::int64_t> remote_, file_, camera_, forward_, terminal_;
};

// Asks the main window ("open_monitor_session") to show `display` of the peer (-1: all
// `displayCount`) in a window of its own, on the local screen `screenRect` when given.
// `ownId` and `type`: this window (remote desktop when the type is not a session's); a
// failed call is logged.
QFuture<void> openMonitorInNewTabOrWindow(WindowBus& bus, std::int64_t ownId, WindowType type, int display,
                                          const QString& peerId, int displayCount,
                                          std::optional<QRectF> screenRect = {});

// Rebuilds this window (`reloadCurrent`), then asks every sub-window to rebuild; a window
// that is gone meanwhile is no failure, any other failure is the caller's.
QFuture<void> reloadAllWindows(WindowSystem& windows, std::int64_t own_id, const std::function<void()>& reloadCurrent);

// Brings sub-window `id` forward (focus, show) and tells the main window "show", which
// counts it as shown again; nothing is awaited.
void windowOnTop(WindowSystem& windows, std::int64_t caller, std::int64_t id);

// The main window's answers to the other windows' calls.
class MainWindowHandler {
 public:
  MainWindowHandler(CorvellaMultiWindowManager& manager, WindowSystem& windows);
  // What the calls reach beyond the manager; each unset hook does nothing.
  std::function<void()> windowOnTop;
  std::function<void()> refreshCurrentUser;
  std::function<void()> rebuild;
  std::function<QFuture<void>(const QJsonObject& connect)> connect;
  std::function<QFuture<bool>(int dx, int dy)> bumpMouse;

  QFuture<QJsonValue> handle(std::int64_t caller, const QString& method, const QJsonValue& arg);
  // Installs `handle` for window 0.
  void install();

 private:
  CorvellaMultiWindowManager& manager_;
  WindowSystem& windows_;
};

// The close steps of one tabbed window. The window refuses the window manager's close
// request; this decides: a main window hides, a session window asks its page, leaves
// full screen, drops its tabs, hides and tells the main window "hide".
class TabbedWindow {
 public:
  struct Hooks {
    // Session windows: asked first; false keeps the window open.
    std::function<QFuture<bool>()> onWindowCloseButton;
    std::function<void(bool)> setFullscreenState;  // StateGlobal.setFullscreen(value, false)
    // The window-wide maximised and focused flags (StateGlobal).
    std::function<bool()> maximizedState;
    std::function<void(bool)> setMaximizedState;
    std::function<void(bool)> setFocusedState;
  };
  // The window's maximised state is read again this long after the start: a window the
  // window manager restored maximised reports it late.
  static constexpr std::int64_t kMaximizedCheckMs = 500;
  static constexpr std::int64_t kPollMs = 30;
  static constexpr int kPollLimit = 30;
  static constexpr std::int64_t kCloseDelayMs = 700;

  // `type` is the bar's; `windowType` and `windowId` a session window's start arguments.
  TabbedWindow(DesktopTabType type, WindowSystem& windows, WindowFrames& frames, TimerFactory& timers,
               CorvellaMultiWindowManager* manager, std::int64_t windowId, WindowType windowType,
               DesktopTabController* tabs, Hooks hooks);

  bool isMainWindow() const;
  // Schedules the late maximised check.
  void start();
  QFuture<void> onWindowClose();
  void onWindowFocus() { setFocused(true); }
  void onWindowBlur() { setFocused(false); }
  void onWindowMoved() { saveFrame(false); }
  void onWindowResized() { saveFrame(false); }
  QFuture<void> saveFrame(bool flush);
  // How often the exit wait's close step ran (it runs once).
  int closeSteps() const { return close_steps_; }

 private:
  void fullscreenExitWait(std::function<bool()> stillFullscreen, std::function<void()> closeStep);
  void closeSubWindow();
  void setFocused(bool on) {
    if (hooks_.setFocusedState) hooks_.setFocusedState(on);
  }

  DesktopTabType type_;
  WindowSystem& windows_;
  WindowFrames& frames_;
  TimerFactory& timers_;
  CorvellaMultiWindowManager* manager_;
  std::int64_t window_id_;
  WindowType window_type_;
  DesktopTabController* tabs_;
  Hooks hooks_;
  std::unique_ptr<Timer> poll_, delay_, maximized_check_;
  int poll_count_ = 0;
  int close_steps_ = 0;
};

}  // namespace ui_core
