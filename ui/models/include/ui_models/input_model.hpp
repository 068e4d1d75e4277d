#pragma once
// The input side of a session: the local user's keys, mouse, wheel and trackpad over the
// remote image turned into the core's key, mouse and pointer messages. Nothing that drives
// the peer leaves without the keyboard permission or in a camera view; key releases, the
// moves of a view-only session that shows its own cursor and the release of held modifiers
// are the exceptions. Window thread only.
#include <QJsonObject>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QFuture>

#include "ui_core/shared_state.hpp"
#include "ui_core/timers.hpp"
#include "ui_models/key_input.hpp"
#include "ui_models/touch_input.hpp"

class QQuickItem;

namespace ui_models {

class FFI;
class TouchModeInput;

// One pointer event as the regions hand it over: positions in logical pixels (in the
// window's content area and in the region), the button mask (1 primary, 2 secondary,
// 4 middle, 8 back, 16 forward), and the wheel, pan and pinch values of those kinds.
struct PointerInput {
  enum class Kind { mouse, touch, stylus, trackpad };
  Kind kind = Kind::mouse;
  QPointF position, localPosition;
  int buttons = 0;
  QPointF scrollDelta, panDelta;
  double scale = 1.0;
};

// Where the image sits in the window, as the pointer mapping reads it.
struct PointerCanvas {
  double x = 0, y = 0, scale = 1;
  double scrollX = 0, scrollY = 0;  // fractions 0 … 1 of the scrollable range
  bool scrollAuto = true;
  QSizeF size;                  // the canvas, logical pixels
  double leftToEdge = 0, topToEdge = 0;  // window border, tab bar
};

// Another session window during a drag: its canvas, its peer's displays and where it is.
struct OtherWindowCoords {
  PointerCanvas canvas;
  QRectF remoteRect, windowRect;
  QPointF relativeOffset;
  QPointF cursorOffset;  // that window's remote cursor position
};

// What the pointer side reads of the session's other models; the canvas, cursor and
// window models provide it once they land.
class PointerHost {
 public:
  virtual ~PointerHost() = default;
  virtual PointerCanvas canvas() = 0;
  // The rectangle of the shown displays in the peer's desktop; none before any is known.
  virtual std::optional<QRectF> displaysRect() = 0;
  virtual void moveDesktopMouse(double, double) {}
  virtual void edgeScrollMouse(double, double) {}
  virtual void updateLocalCursor() {}
  virtual bool useEdgeScroll() { return false; }
  // The peer's own pointer moved lately: the local one keeps off.
  virtual bool isPeerControlProtected() { return false; }
  virtual bool gotMouseControl() { return true; }
  virtual void setGotMouseControl() {}
  // This window's frame, and the other session windows appended to `others`; none when
  // the frame cannot be read.
  virtual std::optional<QRectF> fillRemoteCoordsAndGetCurFrame(std::vector<OtherWindowCoords>&) {
    return std::nullopt;
  }
};

// The relative-mouse side as the input model calls it; this base has the mode off, the
// session's own is the relative mouse model over the window's host channel.
class RelativeMouse {
 public:
  virtual ~RelativeMouse() = default;
  virtual bool isSupported() const { return false; }
  virtual bool handleKeyEvent(const KeyEvent&, bool /*alt*/, bool /*command*/, bool /*ctrl*/) {
    return false;
  }
  virtual bool handleRelativeMouseMove(QPointF) { return false; }
  virtual void sendRelativeMouseButton(const QJsonObject&) {}
  virtual void updatePointerRegionTopLeftGlobal(const PointerInput&) {}
  virtual void onEnterOrLeaveImage(bool) {}
  // Whether the request was taken; turning on completes later.
  virtual bool setRelativeMouseMode(bool) { return false; }
  virtual void onWindowFocus() {}
  virtual void onWindowBlur() {}
  virtual void updatePointerLockCenter() {}
  virtual void updateImageWidgetSize(QSizeF) {}
  virtual void dispose() {}
};

// The UI's own input source: keys go out only while it is selected.
inline constexpr const char* kInputSourceUi = "Input source 2";
// Fling: a step every 30 ms, each 0.97 of the last.
inline constexpr std::int64_t kFlingStepMs = 30;
inline constexpr double kFlingDecay = 0.97;

// Also the session side of the touch region (TouchInputSink) and, through its relative
// mouse, of relative mouse mode.
class InputModel : public QObject, public TouchInputSink {
  Q_OBJECT
 public:
  explicit InputModel(FFI& parent);
  ~InputModel() override;

  // The session's surroundings; the defaults read the container's models.
  void setPointerHost(std::unique_ptr<PointerHost> host) { host_ = std::move(host); }
  void setRelativeMouse(std::unique_ptr<RelativeMouse> r) { relative_ = std::move(r); }
  const RelativeMouse* relativeMouse() const { return relative_.get(); }
  void setLockKeys(std::unique_ptr<LockKeys> k) { lock_keys_ = std::move(k); }

  // Keyboard.
  // The X11 state of the event's modifiers, for its lock modes; set by the region.
  bool handleKeyEvent(const KeyEvent& e, std::uint32_t nativeModifiers = 0);
  void newKeyboardMode(const QString& character, int usbHid, bool down) override;
  void inputKey(const QString& name, bool down = false, bool press = true);
  virtual void resetModifiers() { mods_.resetModifiers(); }
  virtual void updateKeyboardMode();
  virtual void exitRelativeMouseModeWithKeyRelease();
  const Modifiers& modifiers() const { return mods_; }
  QString keyboardMode;

  // Pointer.
  void onPointHoverImage(const PointerInput& e);
  void onPointMoveImage(const PointerInput& e);
  void onPointDownImage(const PointerInput& e);
  void onPointUpImage(const PointerInput& e);
  void enterOrLeave(bool enter);
  void tryMoveEdgeOnExit(QPointF position);
  // The message sent, or none.
  std::optional<QJsonObject> handleMouse(const QJsonObject& evt, QPointF position,
                                         bool edgeScroll = false, bool moveCanvas = true,
                                         bool onExit = false);
  std::optional<QJsonObject> processEventToPeer(const QJsonObject& evt, QPointF position,
                                                bool moveCanvas, bool edgeScroll = false,
                                                bool onExit = false);
  // The remote point of a local one; none outside the displays (or before they are known).
  std::optional<QPointF> handlePointerDevicePos(PointerInput::Kind kind, bool isMove,
                                                const QString& eventType, double x, double y,
                                                int buttons = 0, bool onExit = false,
                                                bool moveCanvas = true, bool edgeScroll = false);
  // With the keyboard permission and outside a camera view: the position, whole pixels.
  QFuture<void> moveMouse(double x, double y);
  // This window's frame, and the other session windows appended to `others`.
  std::optional<QRectF> fillRemoteCoordsAndGetCurFrame(std::vector<OtherWindowCoords>& others) {
    return host_->fillRemoteCoordsAndGetCurFrame(others);
  }
  // The camera region's hover: pans the canvas, sends nothing.
  void onCameraHover(const PointerInput& e);

  // Wheel and trackpad.
  void onPointerSignalImage(const PointerInput& e);
  void onPointerPanZoomStart(const PointerInput& e);
  void onPointerPanZoomUpdate(const PointerInput& e);
  void onPointerPanZoomEnd(const PointerInput& e);
  virtual void updateTrackpadSpeed();
  void cancelFling();
  int trackpadSpeed = 100;
  double trackpadSpeedFactor = 1.0;
  bool fling = false, stopFling = true;

  // Relative mouse mode; the same observable is the relative mouse's own flag, and the
  // window's per-peer map follows it.
  ui_core::ObservableBool relativeMouseModeState;
  bool relativeMouseMode() const override { return relativeMouseModeState.value(); }
  void setRelativeMouseModeFlag(bool on) { relativeMouseModeState.set(on); }
  bool isRelativeMouseModeSupported() const override;
  bool setRelativeMouseMode(bool on);
  void onWindowFocus();
  void onWindowBlur();
  void updatePointerLockCenter();
  void updateImageWidgetSize(QSizeF size);
  virtual void disposeRelativeMouseMode();
  // Run when relative mode is turned off; set by the remote page.
  std::function<void()> onRelativeMouseDisabled;
  // The pointer region over the image: relative mode holds the pointer at its centre.
  void setPointerRegionItem(QQuickItem* item);
  QQuickItem* pointerRegionItem() const;

  // Touch mode (the touch region's session side).
  void sendMouse(const QString& type, const QString& button) override;
  void sessionSendMouse(const QJsonObject& msg) override;
  void sessionSendPointer(const QString& text) override;
  QJsonObject modify(QJsonObject msg) const override;
  bool keyboard() const override { return keyboardAllowed(); }
  bool isCamera() const override { return cameraView(); }
  QString peerId() const override;
  QString peerPlatform() const override;
  std::optional<QString> peerVersion() const override;
  std::int64_t versionCmp(const QString& a, const QString& b) override;
  // The input model's touch operations (taps, wheel steps, relative moves, mobile keys)
  // and the cursor model's touch operations, over this session.
  TouchModeInput& touchInput() { return *touch_input_; }
  TouchCursor& touchCursor() { return *touch_cursor_; }

  bool isPhysicalMouse = false, pointerLockEngaged = false;
  // Cleared while a Wayland peer's keyboard consent is asked for, set once it is given.
  bool keyboardInputAllowed = true;

 private:
  KeyboardHooks makeHooks();
  void sendKeyEvent(const QString& character, int usbHid, int lockModes, bool down);
  bool inputSourceUi() const;
  bool forwardsKeys() const;
  bool keyboardAllowed() const;
  bool cameraView() const;
  bool viewOnlyGate() const;  // true: a mouse handler does nothing
  int buildLockModes(std::uint32_t nativeModifiers) const;
  QJsonObject getMouseEvent(const PointerInput& e, const QString& type);
  void sendButton(const PointerInput& e, const QString& type);
  bool checkPeerControlProtected(double x, double y);
  std::optional<QPointF> mapToRemote(PointerInput::Kind kind, const PointerCanvas& canvas,
                                     const QRectF& rect, const QString& eventType, int buttons,
                                     double x, double y, bool onExit);
  void sendMouseText(const QString& text);
  void sendPointerText(const QString& text);
  void sendTrackpad(int x, int y);
  void sendScale(int value);
  void handlePointerEvent(const QString& type, QPointF position);
  void scheduleFling(double dx, double dy);
  void flingStep();
  void waitLastFlingDone();
  QPointF filterTrackpadDeltaAxis(QPointF d) const;

  QPointer<FFI> parent_;
  QUuid session_;
  Modifiers mods_;
  std::unique_ptr<PointerHost> host_;
  std::unique_ptr<RelativeMouse> relative_;
  std::unique_ptr<LockKeys> lock_keys_;
  KeyboardHooks hooks_;
  std::unique_ptr<TouchModeInput> touch_input_;
  std::unique_ptr<TouchCursor> touch_cursor_;
  QPointer<QQuickItem> pointer_region_;
  std::uint32_t native_modifiers_ = 0;

  QPointF lastMousePos_;
  int lastButtons_ = 0;
  // The last move the peer was sent, until anything else moved or pressed its pointer: a
  // move that says the same again (Qt hovers the picture anew whenever the scene changes
  // under a resting pointer) is not sent.
  QString lastMoveSent_;
  bool pointerMovedAfterEnter_ = false;
  bool fetchWindowCoordsOnMove_ = false;
  std::optional<QRectF> currentWindowFrame_;
  std::vector<OtherWindowCoords> otherWindowCoords_;

  double lastScale_ = 1.0;
  QPointF trackpadLastDelta_, trackpadRemainder_;
  std::unique_ptr<ui_core::Timer> flingTimer_;
  QPointF flingDelta_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ui_models
