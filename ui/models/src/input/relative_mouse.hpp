#pragma once
// Relative mouse mode of one session: the host app captures the pointer and reports each
// motion as an integer delta, which goes to the peer as a relative move. At most one
// session of a window holds the host's native mode (the window's NativeRelativeMouseOwner).
// Window thread only.
#include <QFuture>
#include <QJsonObject>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "ui_core/services.hpp"
#include "ui_core/shared_state.hpp"
#include "ui_core/timers.hpp"

namespace ui_models {

class RelativeMouseModel;

// A host delta beyond this, in either axis, is no pointer motion and is dropped.
inline constexpr int kMaxRelativeMouseDelta = 10'000;

// What the mode needs of its session; the session's InputModel implements it.
class RelativeMouseHost {
 public:
  virtual ~RelativeMouseHost() = default;
  // FfiModel.keyboard of the session.
  virtual bool keyboard() const = 0;
  virtual bool isCamera() const = 0;
  virtual QString peerVersion() const = 0;
  virtual std::optional<QString> peerPlatform() const = 0;
  // InputModel.modify: the message with the held modifier keys added.
  virtual QJsonObject modify(QJsonObject msg) const = 0;
  virtual bool pointerLockEngaged() const = 0;
  virtual void setPointerLockEngaged(bool engaged) = 0;
  // CorvellaImpl.sessionSendMouse with the message's JSON; a failure is a failed future.
  virtual QFuture<void> sessionSendMouse(const QString& msg) = 0;
  // CorvellaImpl.mainSetCursorPosition: whether the system cursor moved.
  virtual bool mainSetCursorPosition(int x, int y) = 0;
  // The translated toast of a key; `middle` puts it in the middle of the window.
  virtual void showToast(const QString& key, bool middle) = 0;
  virtual std::int64_t versionCmp(const QString& a, const QString& b) = 0;
  // A point of the pointer region in screen coordinates; none while the region is in no
  // window.
  virtual std::optional<QPointF> mapToGlobal(QPointF region_point) const = 0;
};

// The window's side of the host channel: its handler of the host's calls, set up at the
// first enable, and the one model whose native mode the host confirmed.
class NativeRelativeMouseOwner {
 public:
  explicit NativeRelativeMouseOwner(ui_core::HostChannel& host) : host_(host) {}
  ~NativeRelativeMouseOwner();
  NativeRelativeMouseOwner(const NativeRelativeMouseOwner&) = delete;
  NativeRelativeMouseOwner& operator=(const NativeRelativeMouseOwner&) = delete;

  // True once the host confirmed; false when another model holds it or the host answered
  // anything but true. `centre`: where the host is to hold the pointer, on the screen.
  QFuture<bool> enable(RelativeMouseModel* model, std::optional<QPointF> centre);
  // Asks the host to release when `model` holds the mode; the owner is cleared in any case.
  void disable(RelativeMouseModel* model);
  // The host confirmed `model`'s enable: it becomes the owner unless another model is.
  bool claim(RelativeMouseModel* model);
  // The host confirmed an enable nobody wants any more: it releases the pointer, unless a
  // model holds the mode.
  void releaseUnclaimed();
  RelativeMouseModel* nativeOwner() const { return owner_; }

 private:
  void onHostCall(const QString& method, const QVariantMap& args);
  void askHostToRelease();
  ui_core::HostChannel& host_;
  bool set_up_ = false;
  RelativeMouseModel* owner_ = nullptr;
};

class RelativeMouseModel {
 public:
  // `enabled` is InputModel.relativeMouseMode; all of them outlive the model.
  RelativeMouseModel(QUuid sessionId, ui_core::ObservableBool& enabled, RelativeMouseHost& host,
                     NativeRelativeMouseOwner& native, ui_core::TimerFactory& timers);
  ~RelativeMouseModel();
  RelativeMouseModel(const RelativeMouseModel&) = delete;
  RelativeMouseModel& operator=(const RelativeMouseModel&) = delete;

  bool isSupported() const;
  // Whether the request was taken; turning on completes when the host confirms.
  bool setRelativeMouseMode(bool on);
  // The exit shortcut (Command+G press): true when it used the event up.
  bool handleKeyEvent(int key, bool press, bool repeat, bool alt, bool command, bool ctrl);
  // True when the move belongs to relative mode, so the caller sends no absolute move.
  bool handleRelativeMouseMove(QPointF local) const;
  // A map with "type" "mousedown"/"mouseup" and the integer button mask "buttons".
  QFuture<void> sendRelativeMouseButton(const QJsonObject& event);
  // The event's position in the window minus its position in the region.
  void updatePointerRegionTopLeftGlobal(QPointF window_pos, QPointF local_pos);
  void updateImageWidgetSize(QSizeF size);
  void updatePointerLockCenter();
  void onEnterOrLeaveImage(bool enter);
  void onWindowFocus();
  void onWindowBlur();
  void dispose();

  // A host delta for this model (the owner checked it is one).
  void onMouseDelta(int dx, int dy);

  QUuid sessionId;
  ui_core::ObservableBool& enabled;
  std::function<void()> onDisabled;
  std::optional<QSizeF> imageWidgetSize;
  std::optional<QPointF> pointerRegionTopLeftGlobal, pointerLockCenterLocal,
      pointerLockCenterScreen;
  bool recentering = false;
  std::int64_t enableGeneration = 0;
  bool disposed = false;

 private:
  void completeEnable();
  void disableWithCleanup();
  void sendDisableMarker();
  void resetState();
  QFuture<bool> sendMouseMessage(QJsonObject msg, bool bypass_keyboard_perm = false,
                                 bool disable_relative_on_error = true);
  void ensurePointerLockEngaged();
  void recenterMouse();
  void recenterAttempt(int attempt);
  void endRecentering();

  RelativeMouseHost& host_;
  NativeRelativeMouseOwner& native_;
  ui_core::TimerFactory& timers_;
  std::unique_ptr<ui_core::Timer> recenter_wait_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ui_models
