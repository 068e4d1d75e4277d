#pragma once
// Window frames: a window reopens where the user left it. A frame is saved as a small JSON
// record in the core's UI-only store (and per peer for remote-desktop and view-camera
// windows) and restored with corrections for frames that no longer fit the screens.
#include <QFuture>
#include <QJsonObject>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "ui_core/timers.hpp"
#include "ui_core/windows.hpp"

namespace bridge {
class CorvellaImpl;
}

namespace ui_core {

struct LastWindowPosition {
  std::optional<double> width, height, offsetWidth, offsetHeight;
  std::optional<bool> isMaximized, isFullscreen;

  // Members in order, missing ones null, numbers as reals ("1280.0").
  QString toString() const;
  // None for an empty text or any fault: not JSON, not an object, a member of another
  // kind, an integer where a real belongs (logged).
  static std::optional<LastWindowPosition> loadFromString(const QString& text);
  bool operator==(const LastWindowPosition&) const = default;
};

// The stores and build flags frames use; the bridge in the app, a map in the tables.
class FrameStore {
 public:
  virtual ~FrameStore() = default;
  virtual QString localUiOption(const QString& key) = 0;
  virtual QFuture<void> setLocalUiOption(const QString& key, const QString& value) = 0;
  virtual QString peerUiOption(const QString& peer, const QString& key) = 0;
  virtual void setPeerUiOption(const QString& peer, const QString& key, const QString& value) = 0;
  virtual QString env(const QString& name) = 0;
  virtual bool incomingOnly() = 0;
  virtual bool outgoingOnly() = 0;
};

class BridgeFrameStore : public FrameStore {
 public:
  explicit BridgeFrameStore(bridge::CorvellaImpl& impl) : impl_(impl) {}
  QString localUiOption(const QString& key) override;
  QFuture<void> setLocalUiOption(const QString& key, const QString& value) override;
  QString peerUiOption(const QString& peer, const QString& key) override;
  void setPeerUiOption(const QString& peer, const QString& key, const QString& value) override;
  QString env(const QString& name) override;
  bool incomingOnly() override;
  bool outgoingOnly() override;

 private:
  bridge::CorvellaImpl& impl_;
};

// "wm_" (with "incoming_" or "outgoing_" in those builds) and the kind's name.
QString window_frame_key(WindowType type, FrameStore& store);

// The corrected size and offset of a stored frame.
QSizeF adjust_restore_size(const LastWindowPosition& p);
std::optional<QPointF> adjust_restore_offset(const LastWindowPosition& p, QSizeF size,
                                             const std::vector<ScreenInfo>& screens);

// The screens in the core's display list ("x", "y", "w", "h" each); a display without an
// area (w or h not above 0) is left out, and a list that cannot be read gives the screens
// read before the fault (logged).
std::vector<QRectF> screen_rects_from_displays(const QString& displays);

// The rectangle of a start or call argument's "screen_rect" ({"l", "t", "r", "b"}, reals);
// none without one.
std::optional<QRectF> parseParamScreenRect(const QJsonObject& args);
// A rectangle as calls between windows carry it: {"l", "t", "r", "b"}, reals.
QJsonObject screenRectJson(const QRectF& r);

// A rectangle whose four sides are finite and whose width and height are above 0.
bool isUsableRect(const QRectF& r);
// The screen frames of the main window's "get_screen_list" answer; a screen whose frame is
// not usable is left out, and an answer that cannot be read gives the screens read before
// the fault (logged).
std::vector<QRectF> screen_rects_from_screen_list(const QString& text);
// The frames of the local screens: listed in the main window (`ownId` 0), asked of it with
// "get_screen_list" elsewhere; a failed call gives none (logged).
QFuture<std::vector<QRectF>> getScreenRectList(WindowSystem& windows, std::int64_t ownId);

// A window's title: the app's display name after the kind's words ("Remote Desktop - ").
QString getWindowName(const QString& displayName, WindowType type);
// A session window's title: its tab's label (the peer's ID), " - ", then `getWindowName`.
QString getWindowNameWithId(const QString& tabLabel, const QString& displayName, WindowType type);

// One window's saving and restoring of frames. Each (kind, window id) has its own
// last-frame slot and debouncer, so frames of two windows saved in a burst are both kept.
class WindowFrames {
 public:
  // `fullscreen` and `set_fullscreen`: this window's own full-screen state.
  WindowFrames(WindowSystem& windows, FrameStore& store, TimerFactory& timers, std::int64_t own_id,
               std::function<bool()> fullscreen, std::function<void(bool)> set_fullscreen);

  static constexpr std::int64_t kDebounceMs = 1000;
  static constexpr std::int64_t kDeferredMs = 300;
  static constexpr double kCascade = 30;

  QFuture<void> saveWindowPosition(WindowType type, std::optional<std::int64_t> windowId = {},
                                   bool flush = false);
  QFuture<void> restoreWindowPosition(WindowType type, std::optional<std::int64_t> windowId = {},
                                      const QString& peerId = {}, std::optional<int> display = {});
  bool pending(WindowType type, std::optional<std::int64_t> windowId) const;
  // A new session in a window: onto `screenRect` in full screen when given, else the
  // stored frame when the window had no tab before; otherwise it stays where it is.
  QFuture<void> setNewConnectWindowFrame(std::int64_t windowId, const QString& peerId, int tabsBefore,
                                         WindowType type, std::optional<int> display = {},
                                         std::optional<QRectF> screenRect = {});
  // This window onto the screen of `screenRect` (30 inside its corner, 600 × 400), full
  // screen 300 ms later; nothing when it is there in full screen already.
  QFuture<void> tryMoveToScreenAndSetFullscreen(std::optional<QRectF> screenRect);

 private:
  using SlotKey = std::pair<int, std::int64_t>;
  struct Slot {
    std::optional<LastWindowPosition> last;
    std::unique_ptr<Timer> debounce;
  };
  QFuture<void> write(WindowType type, std::optional<std::int64_t> windowId);

  WindowSystem& windows_;
  FrameStore& store_;
  TimerFactory& timers_;
  std::int64_t own_id_;
  std::function<bool()> fullscreen_;
  std::function<void(bool)> set_fullscreen_;
  std::map<SlotKey, Slot> slots_;
  std::vector<std::unique_ptr<Timer>> deferred_;
};

}  // namespace ui_core
