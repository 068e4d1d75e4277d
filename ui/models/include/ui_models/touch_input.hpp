#pragma once
// What the touch region needs of its session: the input model's sends and the cursor
// model's touch-mode operations. Window thread only.
#include <QJsonObject>
#include <QPointF>
#include <QString>

#include <cstdint>
#include <optional>

namespace ui_models {

// What touch-mode input needs of the session's InputModel, named as it has them.
class TouchInputSink {
 public:
  virtual ~TouchInputSink() = default;
  // The button message ("down"/"up"; "left", "right", "wheel" or "back") with the held
  // modifier keys; InputModel drops it without the keyboard permission or in a camera view.
  virtual void sendMouse(const QString& type, const QString& button) = 0;
  // CorvellaImpl.sessionSendMouse with the JSON of the message as it stands.
  virtual void sessionSendMouse(const QJsonObject& msg) = 0;
  // CorvellaImpl.sessionSendPointer with the text.
  virtual void sessionSendPointer(const QString& text) = 0;
  // InputModel.modify: the message with the held modifier keys added.
  virtual QJsonObject modify(QJsonObject msg) const = 0;
  // InputModel.newKeyboardMode through sessionHandleUiKeyEvent with the lock modes.
  virtual void newKeyboardMode(const QString& character, int usbHid, bool down) = 0;
  // FfiModel.keyboard.
  virtual bool keyboard() const = 0;
  virtual bool isCamera() const = 0;
  virtual bool relativeMouseMode() const = 0;
  virtual bool isRelativeMouseModeSupported() const = 0;
  virtual QString peerId() const = 0;
  virtual QString peerPlatform() const = 0;
  // None when the peer told no version.
  virtual std::optional<QString> peerVersion() const = 0;
  virtual std::int64_t versionCmp(const QString& a, const QString& b) = 0;
};

// The cursor model's touch-mode operations, positions in the region's coordinates.
class TouchCursor {
 public:
  virtual ~TouchCursor() = default;
  // The cursor placed under the point (and its position sent); false when blocked or
  // outside the peer's picture.
  virtual bool move(QPointF local) = 0;
  virtual bool shouldBlock(QPointF local) const = 0;
  virtual bool isInRemoteRect(QPointF local) const = 0;
  // The one-finger drag of the cursor (touch mode).
  virtual void updatePan(QPointF delta, QPointF local) = 0;
  virtual void trySetRemoteWindowCoords() = 0;
  virtual void clearRemoteWindowCoords() = 0;
};

}  // namespace ui_models
