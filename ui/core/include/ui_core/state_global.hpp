#pragma once
// Window-wide state that many views read (full screen, maximised, focus, edge sizes, the
// server status, the update URL, the input source, resolution choices), the keep-awake
// keys of a window, and the host app's channel.
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <map>
#include <optional>

#include "ui_core/services.hpp"

namespace ui_core {

inline constexpr double kWindowBorderWidth = 1.0;

class StateGlobal : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool fullscreen READ fullscreen NOTIFY changed)
  Q_PROPERTY(bool isMaximized READ isMaximized NOTIFY changed)
  Q_PROPERTY(bool showTabBar READ showTabBar NOTIFY changed)
  Q_PROPERTY(double resizeEdgeSize READ resizeEdgeSize NOTIFY changed)
  Q_PROPERTY(double windowBorderWidth READ windowBorderWidth NOTIFY changed)
  Q_PROPERTY(double tabBarHeight READ tabBarHeight NOTIFY changed)
  Q_PROPERTY(int svcStatus READ svcStatus WRITE setSvcStatus NOTIFY changed)
  Q_PROPERTY(int videoConnCount READ videoConnCount WRITE setVideoConnCount NOTIFY changed)
  Q_PROPERTY(bool isFocused READ isFocused WRITE setFocused NOTIFY changed)
  Q_PROPERTY(bool isPortrait READ isPortrait WRITE setPortrait NOTIFY changed)
  Q_PROPERTY(QString updateUrl READ updateUrl WRITE setUpdateUrl NOTIFY changed)
 public:
  enum SvcStatus { notReady, connecting, ready };
  Q_ENUM(SvcStatus)

  // `set_window_fullscreen`: the window controller's full-screen request (not awaited).
  explicit StateGlobal(std::int64_t window_id, std::function<void(bool)> set_window_fullscreen = {})
      : windowId(window_id), set_window_fullscreen_(std::move(set_window_fullscreen)) {}

  const std::int64_t windowId;
  bool isMinimized = false;

  bool fullscreen() const { return fullscreen_; }
  bool isMaximized() const { return maximized_; }
  bool showTabBar() const { return show_tab_bar_; }
  double resizeEdgeSize() const { return resize_edge_; }
  double windowBorderWidth() const { return border_; }
  double tabBarHeight() const { return fullscreen_ ? 0 : 28; }
  int svcStatus() const { return svc_status_; }
  int videoConnCount() const { return video_conn_count_; }
  bool isFocused() const { return focused_; }
  bool isPortrait() const { return portrait_; }
  const QString& updateUrl() const { return update_url_; }

  void setFullscreen(bool value, bool procWnd = true);
  void procFullscreenNative(bool procWnd);
  double refreshResizeEdgeSize();
  void setMaximized(bool value);
  void setSvcStatus(int s) { set(svc_status_, s); }
  void setVideoConnCount(int n) { set(video_conn_count_, n); }
  void setFocused(bool f) { set(focused_, f); }
  void setPortrait(bool p) { set(portrait_, p); }
  void setUpdateUrl(const QString& u) { set(update_url_, u); }

  // The input source: the cached name unless forced or empty.
  QString getInputSource(const std::function<QString()>& read_core, bool force = false);
  void cacheInputSource(const QString& name) { input_source_ = name; }

  void setLastResolutionGroupValue(const QString& peer, int display, std::optional<QString> value);
  std::optional<QString> getLastResolutionGroupValue(const QString& peer, int display) const;
  void resetLastResolutionGroupValues(const QString& peer);

  // Relative mouse mode per peer; its readers hear `relativeMouseModeChanged`.
  const QHash<QString, bool>& relativeMouseModeState() const { return relative_mouse_; }
  void setRelativeMouseMode(const QString& peer, bool on) {
    auto it = relative_mouse_.constFind(peer);
    if (it != relative_mouse_.constEnd() && *it == on) return;
    relative_mouse_.insert(peer, on);
    emit relativeMouseModeChanged(peer);
  }
  void removeRelativeMouseMode(const QString& peer) {
    if (relative_mouse_.remove(peer)) emit relativeMouseModeChanged(peer);
  }

 signals:
  void changed();
  void relativeMouseModeChanged(const QString& peer);

 private:
  template <class T>
  void set(T& field, const T& v) {
    if (field == v) return;
    field = v;
    emit changed();
  }
  std::function<void(bool)> set_window_fullscreen_;
  bool fullscreen_ = false, maximized_ = false, show_tab_bar_ = true;
  double resize_edge_ = 5.0, border_ = kWindowBorderWidth;
  int svc_status_ = notReady, video_conn_count_ = 0;
  bool focused_ = false, portrait_ = false;
  QString update_url_;
  std::optional<QString> input_source_;
  std::map<QString, std::map<int, std::optional<QString>>> resolutions_;
  QHash<QString, bool> relative_mouse_;
};

// Keep-awake keys of one window (one per session page). The lock itself is the process's:
// this window's last key releases only this window's hold.
class WakelockManager {
 public:
  // `option_on`: the local option "keep-awake-during-outgoing-sessions" read as a bool.
  WakelockManager(ProcessKeepAwake& lock, std::function<bool()> option_on)
      : lock_(lock), option_on_(std::move(option_on)) {}
  ~WakelockManager();
  void enable(const void* key);
  void disable(const void* key);
  bool wakelockEnabled() const { return enabled_; }

 private:
  ProcessKeepAwake& lock_;
  std::function<bool()> option_on_;
  QSet<const void*> keys_;
  bool enabled_ = false;
};

enum class SystemWindowTheme { light, dark };

// The host app's channel "org.corvella.corvella/host".
class DiReroveduDeraduv {
 public:
  explicit DiReroveduDeraduv(HostChannel& channel) : channel_(channel) {}
  void terminate();
  void changeSystemWindowTheme(SystemWindowTheme theme);
  // The host's answer; false when it answers nothing.
  QFuture<bool> bumpMouse(int dx, int dy);

 private:
  HostChannel& channel_;
};

}  // namespace ui_core
