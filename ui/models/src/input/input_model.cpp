#include "finite_point.hpp"
#include "ui_models/input_model.hpp"

#include <QJsonDocument>
#include <QQuickItem>

#include <algorithm>
#include <cmath>
#include <limits>

#include "bridge/guarded.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "session/steps.hpp"
#include "session_relative_mouse.hpp"
#include "touch_cursor.hpp"
#include "ui_core/event_loop.hpp"
#include "ui_models/session.hpp"
#include "ui_models/touch_region.hpp"

namespace ui_models {

using ui_abi::Op;

namespace {

// Peer-control: a local pointer within 12 px of where it was dropped stays dropped.
constexpr double kPeerControlDistance = 12;
constexpr double kEdgeSnap = 5;
constexpr double kSmallScaleEdgeBand = 3;
constexpr double kLinuxTrackpadFactor = 0.06;
constexpr double kWindowsTrackpadFactor = 2.5;
constexpr double kPinchUnit = 1000;
constexpr double kAxisDeadZone = 0.2, kAxisDominance = 1.6;
constexpr int kMinTrackpadSpeed = 10, kMaxTrackpadSpeed = 1000, kDefaultTrackpadSpeed = 100;

// A double as an int, truncated toward zero; values beyond an int are clamped first
// (converting them is undefined), non-finite ones have no value.
std::optional<int> whole(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  constexpr double lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
  return static_cast<int>(std::trunc(std::clamp(v, lo, hi)));
}


QString button_name(int mask) {
  switch (mask) {
    case 1: return QStringLiteral("left");
    case 2: return QStringLiteral("right");
    case 4: return QStringLiteral("wheel");
    case 8: return QStringLiteral("back");
    case 16: return QStringLiteral("forward");
    default: return QString();
  }
}

QString compact(const QJsonObject& o) {
  return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

int sign_step(int v) { return v > 0 ? -1 : v < 0 ? 1 : 0; }

// The session's own models as the pointer reads them, until the canvas and cursor models
// provide more: the canvas offset and scale, the shown display at the desktop's origin.
class ContainerPointerHost : public PointerHost {
 public:
  explicit ContainerPointerHost(FFI& f) : ffi_(&f) {}
  PointerCanvas canvas() override {
    PointerCanvas c;
    if (!ffi_) return c;
    const CanvasModel* m = ffi_->canvasModel();
    c.x = m->x;
    c.y = m->y;
    c.scale = m->scale;
    c.scrollX = m->scrollX;
    c.scrollY = m->scrollY;
    c.scrollAuto = m->scrollStyle == ScrollStyle::scrollauto;
    c.leftToEdge = m->viewOrigin.x();
    c.topToEdge = m->viewOrigin.y();
    c.size = m->getSize();
    return c;
  }
  std::optional<QRectF> displaysRect() override {
    if (!ffi_) return std::nullopt;
    // The displays shown (the current one, or all of them), as the peer reported them.
    return ffi_->ffiModel()->displaysRect();
  }

 private:
  QPointer<FFI> ffi_;
};

}  // namespace

InputModel::InputModel(FFI& parent)
    : parent_(&parent),
      session_(parent.session()),
      host_(std::make_unique<ContainerPointerHost>(parent)),
      lock_keys_(std::make_unique<X11LockKeys>()),
      hooks_(makeHooks()) {
  relative_ = make_session_relative_mouse(*this, parent);
  touch_input_ = std::make_unique<TouchModeInput>(*this, parent.window().timers());
  touch_cursor_ = make_session_touch_cursor(*this, parent);
  // The tab bar's hint follows the mode of every peer's session.
  connect(&relativeMouseModeState, &ui_core::ObservableBool::changed, this, [this] {
    if (parent_ && !parent_->id.isEmpty())
      parent_->window().state().setRelativeMouseMode(parent_->id, relativeMouseMode());
  });
}

InputModel::~InputModel() {
  // Its last words go through this model.
  relative_.reset();
  *alive_ = false;
}

bool InputModel::keyboardAllowed() const { return parent_ && parent_->ffiModel()->keyboard(); }
bool InputModel::cameraView() const { return !parent_ || parent_->connType == ConnType::viewCamera; }
bool InputModel::viewOnlyGate() const {
  return !parent_ || (parent_->ffiModel()->viewOnly && !parent_->ffiModel()->showMyCursor);
}
QString InputModel::peerPlatform() const { return parent_ ? parent_->ffiModel()->pi.platform : QString(); }

// A core that offers no choice of input source names none: the UI's own is the only one.
bool InputModel::inputSourceUi() const {
  if (!parent_) return false;
  const QString source = parent_->window().getInputSource();
  return source.isEmpty() || source == QLatin1String(kInputSourceUi);
}

bool InputModel::forwardsKeys() const {
  if (!parent_ || parent_->ffiModel()->viewOnly || cameraView()) return false;
  return inputSourceUi();
}

int InputModel::buildLockModes(std::uint32_t nativeModifiers) const {
  return lock_modes(nativeModifiers, lock_keys_ && lock_keys_->scrollLock());
}

// ---- keyboard ----------------------------------------------------------------------

// Made once: a key costs no allocation of its own on the way to the core.
KeyboardHooks InputModel::makeHooks() {
  return KeyboardHooks{
      .forwards = [this] { return forwardsKeys(); },
      .relativeExit =
          [this](const KeyEvent& k, bool alt, bool command, bool ctrl) {
            return relative_ && relative_->handleKeyEvent(k, alt, command, ctrl);
          },
      .lockModes = [this] { return buildLockModes(native_modifiers_); },
      .sendKey = [this](const QString& character, int usbHid, int lockModes, bool down) {
        sendKeyEvent(character, usbHid, lockModes, down);
      },
  };
}

bool InputModel::handleKeyEvent(const KeyEvent& e, std::uint32_t nativeModifiers) {
  native_modifiers_ = nativeModifiers;
  return handle_key_event(mods_, hooks_, e);
}

void InputModel::newKeyboardMode(const QString& character, int usbHid, bool down) {
  sendKeyEvent(character, usbHid, buildLockModes(native_modifiers_), down);
}

void InputModel::sendKeyEvent(const QString& character, int usbHid, int lockModes, bool down) {
  // A press drives the peer: it needs the permission. A release never does harm and frees
  // a key the peer may still hold.
  if (!parent_ || (down && !keyboardAllowed())) return;
  bridge::CorvellaImpl& impl = parent_->impl();
  (void)bridge::call_guarded(Op::sessionHandleUiKeyEvent, [&] {
    return impl.sessionHandleUiKeyEvent(session_, character, usbHid, lockModes, down);
  });
}

void InputModel::inputKey(const QString& name, bool down, bool press) {
  if (!keyboardAllowed() || cameraView()) return;
  bridge::CorvellaImpl& impl = parent_->impl();
  (void)bridge::call_guarded(Op::sessionInputKey, [&] {
    return impl.sessionInputKey(session_, name, down, press, mods_.alt, mods_.ctrl, mods_.shift,
                                mods_.command);
  });
}

void InputModel::updateKeyboardMode() {
  if (!parent_) return;
  bridge::CorvellaImpl& impl = parent_->impl();
  QFuture<std::optional<QString>> mode = bridge::call_guarded(
      Op::sessionGetKeyboardMode, [&] { return impl.sessionGetKeyboardMode(session_); });
  // Dropped with the model; a failed call counts as no answer.
  ui_core::after(
      QFuture<void>(mode), this,
      [this, mode] {
        keyboardMode = mode.resultCount() > 0 ? mode.result().value_or(QStringLiteral("legacy"))
                                              : QStringLiteral("legacy");
      },
      [this](const QString&) { keyboardMode = QStringLiteral("legacy"); });
}

void InputModel::exitRelativeMouseModeWithKeyRelease() {
  if (!relativeMouseMode() || !parent_) return;
  bridge::CorvellaImpl& impl = parent_->impl();
  for (const char* name :
       {"Control_L", "Control_R", "Alt_L", "Alt_R", "Shift_L", "Shift_R", "Meta_L", "Meta_R"})
    (void)bridge::call_guarded(Op::sessionInputKey, [&] {
      return impl.sessionInputKey(session_, QString::fromLatin1(name), false, false, false, false,
                                  false, false);
    });
  resetModifiers();
  relativeMouseModeState.set(false);
  if (relative_) relative_->setRelativeMouseMode(false);
}

// ---- relative mouse ----------------------------------------------------------------

bool InputModel::isRelativeMouseModeSupported() const { return relative_ && relative_->isSupported(); }
bool InputModel::setRelativeMouseMode(bool on) { return relative_ && relative_->setRelativeMouseMode(on); }
void InputModel::onWindowFocus() {
  if (relative_) relative_->onWindowFocus();
}
void InputModel::onWindowBlur() {
  if (relative_) relative_->onWindowBlur();
}
void InputModel::updatePointerLockCenter() {
  if (relative_) relative_->updatePointerLockCenter();
}
void InputModel::updateImageWidgetSize(QSizeF size) {
  if (relative_) relative_->updateImageWidgetSize(size);
}

void InputModel::disposeRelativeMouseMode() {
  if (relative_) relative_->dispose();
  onRelativeMouseDisabled = nullptr;
  disconnect(&relativeMouseModeState, nullptr, this, nullptr);
  if (parent_ && !parent_->id.isEmpty()) parent_->window().state().removeRelativeMouseMode(parent_->id);
}

void InputModel::setPointerRegionItem(QQuickItem* item) { pointer_region_ = item; }
QQuickItem* InputModel::pointerRegionItem() const { return pointer_region_.data(); }

// ---- touch mode --------------------------------------------------------------------

void InputModel::sendMouse(const QString& type, const QString& button) {
  if (!keyboardAllowed() || cameraView()) return;
  sendMouseText(compact(modify(QJsonObject{{"type", type}, {"buttons", button}})));
}

// The touch region's wheel steps and relative moves drive the peer like any other.
void InputModel::sessionSendMouse(const QJsonObject& msg) {
  if (!keyboardAllowed() || cameraView()) return;
  sendMouseText(compact(msg));
}

void InputModel::sessionSendPointer(const QString& text) {
  if (!keyboardAllowed() || cameraView()) return;
  sendPointerText(text);
}

QString InputModel::peerId() const { return parent_ ? parent_->id : QString(); }

std::optional<QString> InputModel::peerVersion() const {
  if (!parent_ || parent_->ffiModel()->pi.version.isEmpty()) return std::nullopt;
  return parent_->ffiModel()->pi.version;
}

std::int64_t InputModel::versionCmp(const QString& a, const QString& b) {
  return parent_ ? parent_->window().versionCmp(a, b) : 0;
}

// ---- pointer -----------------------------------------------------------------------

QJsonObject InputModel::modify(QJsonObject m) const {
  // Only held modifiers, in this order; an absent key means not held.
  const std::pair<const char*, bool> flags[] = {
      {"ctrl", mods_.ctrl}, {"shift", mods_.shift}, {"alt", mods_.alt}, {"command", mods_.command}};
  for (auto [k, on] : flags)
    if (on) m.insert(QLatin1String(k), QStringLiteral("true"));
  return m;
}

void InputModel::sendMouseText(const QString& text) {
  lastMoveSent_.clear();
  if (!parent_) return;
  bridge::CorvellaImpl& impl = parent_->impl();
  (void)bridge::call_guarded(Op::sessionSendMouse,
                             [&] { return impl.sessionSendMouse(session_, text); });
}

void InputModel::sendPointerText(const QString& text) {
  lastMoveSent_.clear();
  if (!parent_) return;
  bridge::CorvellaImpl& impl = parent_->impl();
  (void)bridge::call_guarded(Op::sessionSendPointer,
                             [&] { return impl.sessionSendPointer(session_, text); });
}

QJsonObject InputModel::getMouseEvent(const PointerInput& e, const QString& type) {
  QJsonObject out{{"buttons", lastButtons_}, {"type", type}};
  if ((type == QLatin1String("mousedown") || type == QLatin1String("mouseup")) && e.buttons != 0)
    out["buttons"] = e.buttons;
  if (type == QLatin1String("mouseup") && e.buttons == lastButtons_)
    lastButtons_ = 0;
  else
    lastButtons_ = e.buttons;
  return out;
}

void InputModel::onPointHoverImage(const PointerInput& e) {
  stopFling = true;
  if (viewOnlyGate() || e.kind != PointerInput::Kind::mouse) return;
  if (relativeMouseMode()) relative_->updatePointerRegionTopLeftGlobal(e);
  isPhysicalMouse = true;
  if (relative_->handleRelativeMouseMove(e.localPosition)) {
    lastMoveSent_.clear();
    return;
  }
  // A hover holds no button: a mask left from a press released outside is cleared.
  lastButtons_ = 0;
  handleMouse(QJsonObject{{"buttons", 0}, {"type", "mousemove"}}, e.position,
              host_->useEdgeScroll());
}

void InputModel::onPointMoveImage(const PointerInput& e) {
  if (viewOnlyGate() || cameraView() || e.kind != PointerInput::Kind::mouse) return;
  if (relativeMouseMode()) relative_->updatePointerRegionTopLeftGlobal(e);
  if (fetchWindowCoordsOnMove_) {
    fetchWindowCoordsOnMove_ = false;
    std::weak_ptr<bool> alive = alive_;
    QMetaObject::invokeMethod(
        this,
        [this, alive] {
          if (alive.expired()) return;
          currentWindowFrame_ = host_->fillRemoteCoordsAndGetCurFrame(otherWindowCoords_);
        },
        Qt::QueuedConnection);
  }
  if (!isPhysicalMouse) return;
  if (relative_->handleRelativeMouseMove(e.localPosition)) {
    lastMoveSent_.clear();
    return;
  }
  // Buttons change by bits: every released bit is its own "up", every new one its own
  // "down", so a mask 1 → 2 in one event is never read as a press of the first button.
  const int before = lastButtons_, now = e.buttons;
  if (before == now) {
    handleMouse(QJsonObject{{"buttons", now}, {"type", "mousemove"}}, e.position,
                host_->useEdgeScroll());
    return;
  }
  lastButtons_ = now;
  for (int bit = 1; bit <= 16; bit <<= 1)
    if ((before & bit) && !(now & bit))
      handleMouse(QJsonObject{{"buttons", bit}, {"type", "mouseup"}}, e.position);
  for (int bit = 1; bit <= 16; bit <<= 1)
    if (!(before & bit) && (now & bit))
      handleMouse(QJsonObject{{"buttons", bit}, {"type", "mousedown"}}, e.position);
}

void InputModel::onPointDownImage(const PointerInput& e) {
  static constexpr const char* kKinds[] = {"mouse", "touch", "stylus", "trackpad"};
  JVQ_DEBUG(kLogTarget, "[InputModel] onPointDownImage {}", kKinds[static_cast<int>(e.kind)]);
  stopFling = true;
  fetchWindowCoordsOnMove_ = true;
  otherWindowCoords_.clear();
  currentWindowFrame_.reset();
  if (viewOnlyGate() || cameraView()) return;
  if (e.kind == PointerInput::Kind::mouse) {
    isPhysicalMouse = true;
    if (relativeMouseMode()) relative_->updatePointerRegionTopLeftGlobal(e);
  } else {
    isPhysicalMouse = false;
  }
  if (isPhysicalMouse) sendButton(e, QStringLiteral("mousedown"));
}

void InputModel::onPointUpImage(const PointerInput& e) {
  fetchWindowCoordsOnMove_ = false;
  if (viewOnlyGate() || cameraView()) return;
  if (relativeMouseMode()) relative_->updatePointerRegionTopLeftGlobal(e);
  if (e.kind == PointerInput::Kind::mouse && isPhysicalMouse) sendButton(e, QStringLiteral("mouseup"));
}

void InputModel::sendButton(const PointerInput& e, const QString& type) {
  const QJsonObject evt = getMouseEvent(e, type);
  if (relativeMouseMode())
    relative_->sendRelativeMouseButton(evt);
  else
    handleMouse(evt, e.position);
}

void InputModel::onCameraHover(const PointerInput& e) {
  if (!finite(e.position)) return;
  handlePointerDevicePos(PointerInput::Kind::mouse, true, QString(), e.position.x(),
                         std::max(e.position.y(), 0.0));
}

std::optional<QJsonObject> InputModel::handleMouse(const QJsonObject& evt, QPointF position,
                                                   bool edgeScroll, bool moveCanvas,
                                                   bool onExit) {
  auto msg = processEventToPeer(evt, position, moveCanvas, edgeScroll, onExit);
  if (!msg) return std::nullopt;
  const QString text = compact(modify(*msg));
  const bool move = msg->value("type").toString().isEmpty();
  // The peer's pointer is there already, with these buttons held.
  if (move && text == lastMoveSent_) return std::nullopt;
  // A press or release leaves the pointer where the last move put it.
  const QString kept = lastMoveSent_;
  sendMouseText(text);
  lastMoveSent_ = move ? text : kept;
  return msg;
}

std::optional<QJsonObject> InputModel::processEventToPeer(const QJsonObject& evt, QPointF position,
                                                          bool moveCanvas, bool edgeScroll,
                                                          bool onExit) {
  if (cameraView() || !finite(position)) return std::nullopt;
  // What drives the peer's pointer needs the permission; a view-only session that shows
  // its own cursor moves it without.
  const bool showsOwnCursor = parent_->ffiModel()->viewOnly && parent_->ffiModel()->showMyCursor;
  if (!showsOwnCursor && !keyboardAllowed()) return std::nullopt;
  const double x = position.x(), y = std::max(position.y(), 0.0);
  if (checkPeerControlProtected(x, y)) return std::nullopt;
  const QString type = evt.value("type").toString();
  QString peerType;
  if (type == QLatin1String("mousedown"))
    peerType = QStringLiteral("down");
  else if (type == QLatin1String("mouseup"))
    peerType = QStringLiteral("up");
  else if (type == QLatin1String("mousemove"))
    pointerMovedAfterEnter_ = true;
  else
    return std::nullopt;
  if (peerType == QLatin1String("down") && !pointerMovedAfterEnter_) {
    // The peer's pointer goes to the press first.
    lastMousePos_ = QPointF(x, y);
    handleMouse(QJsonObject{{"buttons", 0}, {"type", "mousemove"}}, lastMousePos_,
                host_->useEdgeScroll());
  }
  const QJsonValue buttonsValue = evt.value("buttons");
  const int buttons = buttonsValue.isDouble() ? buttonsValue.toInt() : 0;
  auto point = handlePointerDevicePos(PointerInput::Kind::mouse, peerType.isEmpty(), peerType, x,
                                      y, buttons, onExit, moveCanvas, edgeScroll);
  if (!point) return std::nullopt;
  QJsonObject out;
  if (peerType.isEmpty()) {
    auto px = whole(point->x()), py = whole(point->y());
    if (!px || !py) return std::nullopt;
    out["x"] = QString::number(*px);
    out["y"] = QString::number(*py);
  } else {
    out["x"] = QStringLiteral("0");
    out["y"] = QStringLiteral("0");
  }
  out["type"] = peerType;
  if (!buttonsValue.isDouble()) {
    JVQ_WARN(kLogTarget, "[InputModel] processEventToPeer: unexpected buttons type");
    out["buttons"] = QString();
  } else {
    out["buttons"] = button_name(buttons);
  }
  return out;
}

bool InputModel::checkPeerControlProtected(double x, double y) {
  const FfiModel& m = *parent_->ffiModel();
  if (m.viewOnly && m.showMyCursor) {
    lastMousePos_ = QPointF(x, y);
    return false;
  }
  if (host_->isPeerControlProtected()) {
    lastMousePos_ = QPointF(x, y);
    return true;
  }
  if (!host_->gotMouseControl()) {
    if (std::abs(x - lastMousePos_.x()) <= kPeerControlDistance &&
        std::abs(y - lastMousePos_.y()) <= kPeerControlDistance) {
      lastMousePos_ = QPointF(x, y);
      return true;
    }
    host_->setGotMouseControl();
  }
  lastMousePos_ = QPointF(x, y);
  return false;
}

std::optional<QPointF> InputModel::handlePointerDevicePos(PointerInput::Kind kind, bool isMove,
                                                          const QString& eventType, double x,
                                                          double y, int buttons, bool onExit,
                                                          bool moveCanvas, bool edgeScroll) {
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  PointerCanvas canvas = host_->canvas();
  std::optional<QRectF> rect = host_->displaysRect();
  // A drag that left this window goes on in the session window under the pointer.
  if (isMove && !otherWindowCoords_.empty() && currentWindowFrame_ &&
      !(x >= 0 && x <= currentWindowFrame_->width() && y >= 0 &&
        y <= currentWindowFrame_->height())) {
    for (const OtherWindowCoords& c : otherWindowCoords_) {
      const QPointF o = c.relativeOffset;
      if (o.x() <= x && x <= o.x() + c.windowRect.width() && o.y() <= y &&
          y <= o.y() + c.windowRect.height()) {
        canvas = c.canvas;
        rect = c.remoteRect;
        x -= o.x();
        y -= o.y();
        isMove = false;
        break;
      }
    }
  }
  x -= canvas.leftToEdge;
  y -= canvas.topToEdge;
  if (isMove) {
    if (edgeScroll)
      host_->edgeScrollMouse(x, y);
    else if (moveCanvas)
      host_->moveDesktopMouse(x, y);
    host_->updateLocalCursor();
  }
  if (!rect) return std::nullopt;
  return mapToRemote(kind, canvas, *rect, eventType, buttons, x, y, onExit);
}

std::optional<QPointF> InputModel::mapToRemote(PointerInput::Kind kind, const PointerCanvas& canvas,
                                               const QRectF& rect, const QString& eventType,
                                               int buttons, double x, double y, bool onExit) {
  const double scale = canvas.scale;
  if (!std::isfinite(scale) || scale <= 0) return std::nullopt;
  double px, py;
  if (canvas.scrollAuto) {
    px = x - canvas.x;
    py = y - canvas.y;
  } else {
    const double sw = rect.width() * scale, sh = rect.height() * scale;
    px = x + sw * canvas.scrollX;
    if (canvas.size.width() > sw) px -= (canvas.size.width() - sw) / 2;
    py = y + sh * canvas.scrollY;
    if (canvas.size.height() > sh) py -= (canvas.size.height() - sh) / 2;
  }
  px /= scale;
  py /= scale;
  if (scale < 1) {
    // At a small scale the last remote column and row fall between local pixels.
    if (canvas.size.width() - x < kSmallScaleEdgeBand) px += 1 / scale - 1;
    if (canvas.size.height() - y < kSmallScaleEdgeBand) py += 1 / scale - 1;
  }
  px += rect.left();
  py += rect.top();
  const double left = rect.left(), top = rect.top();
  const double right = rect.left() + rect.width(), bottom = rect.top() + rect.height();
  if (onExit) {
    const double dl = px - left, dr = (right - 1) - px, dt = py - top, db = (bottom - 1) - py;
    if (dl < dr && dl < dt && dl < db) px = left;
    if (dr < dl && dr < dt && dr < db) px = right - 1;
    if (dt < dl && dt < dr && dt < db) py = top;
    if (db < dl && db < dr && db < dt) py = bottom - 1;
  }
  // A Windows peer reaches its right and bottom edge coordinate itself.
  const bool windows = peerPlatform() == QLatin1String("Windows");
  const double maxX = windows ? right : right - 1, maxY = windows ? bottom : bottom - 1;
  if (left - kEdgeSnap <= px && px < left) px = left;
  if (maxX < px && px <= maxX + kEdgeSnap) px = maxX;
  if (top - kEdgeSnap <= py && py < top) py = top;
  if (maxY < py && py <= maxY + kEdgeSnap) py = maxY;
  const bool inside = px >= left && px <= maxX && py >= top && py <= maxY;
  if (kind == PointerInput::Kind::mouse && !inside &&
      !(buttons == 1 && eventType == QLatin1String("up")))
    return std::nullopt;
  return QPointF(px, py);
}

void InputModel::enterOrLeave(bool enter) {
  mods_.toReleaseKeys.release([this](const KeyEvent& e) { handleKeyEvent(e, native_modifiers_); });
  pointerMovedAfterEnter_ = false;
  lastMoveSent_.clear();
  pointerLockEngaged = enter;
  if (!enter) resetModifiers();
  relative_->onEnterOrLeaveImage(enter);
  flingTimer_.reset();
  if (!parent_) return;
  bridge::CorvellaImpl& impl = parent_->impl();
  if (!inputSourceUi())
    bridge::call_guarded(Op::sessionEnterOrLeave,
                         [&] { impl.sessionEnterOrLeave(session_, enter); });
  if (enter)
    (void)bridge::call_guarded(Op::setCurSessionId, [&] { return impl.setCurSessionId(session_); });
}

void InputModel::tryMoveEdgeOnExit(QPointF position) {
  handleMouse(QJsonObject{{"buttons", 0}, {"type", "mousemove"}}, position, false, true, true);
}

QFuture<void> InputModel::moveMouse(double x, double y) {
  if (!keyboardAllowed() || cameraView()) return session_steps::ready();
  // Positions outside what an int holds are not a place on any screen.
  constexpr double kLimit = 1 << 30;
  if (!std::isfinite(x) || !std::isfinite(y) || std::abs(x) > kLimit || std::abs(y) > kLimit)
    return session_steps::ready();
  const QJsonObject msg = modify(QJsonObject{{"x", QString::number(*whole(x))},
                                             {"y", QString::number(*whole(y))}});
  lastMoveSent_.clear();
  bridge::CorvellaImpl& impl = parent_->impl();
  return bridge::call_guarded(Op::sessionSendMouse,
                              [&] { return impl.sessionSendMouse(session_, compact(msg)); });
}

// ---- wheel and trackpad ------------------------------------------------------------

void InputModel::onPointerSignalImage(const PointerInput& e) {
  if (!parent_ || parent_->ffiModel()->viewOnly || cameraView() || !keyboardAllowed()) return;
  auto ix = whole(e.scrollDelta.x()), iy = whole(e.scrollDelta.y());
  if (!ix || !iy) return;
  int x = 0, y = 0;
  if (std::abs(e.scrollDelta.x()) > std::abs(e.scrollDelta.y()))
    x = *ix;
  else
    y = *iy;
  // Signs only, in the core's sense of up and down.
  sendMouseText(QStringLiteral(R"({"type": "wheel", "x": "%1", "y": "%2"})")
                    .arg(sign_step(x))
                    .arg(sign_step(y)));
}

void InputModel::sendTrackpad(int x, int y) {
  if (!keyboardAllowed() || cameraView()) return;
  sendMouseText(QStringLiteral(R"({"type": "trackpad", "x": "%1", "y": "%2"})").arg(x).arg(y));
}

void InputModel::sendScale(int value) {
  // The end of a pinch (0) lets go; any other step drives the peer.
  if (cameraView() || (value != 0 && !keyboardAllowed())) return;
  sendPointerText(compact(QJsonObject{
      {"k", "touch"}, {"v", QJsonObject{{"t", "scale"}, {"v", value}}}}));
}

void InputModel::handlePointerEvent(const QString& type, QPointF position) {
  if (!finite(position) || !keyboardAllowed() || cameraView()) return;
  if (checkPeerControlProtected(position.x(), position.y())) return;
  std::optional<int> x, y;
  if (type == QLatin1String("pan_update")) {
    x = whole(position.x());
    y = whole(position.y());
  } else {
    auto p = handlePointerDevicePos(PointerInput::Kind::touch,
                                    type == QLatin1String("pan_start") ||
                                        type == QLatin1String("pan_end"),
                                    type, position.x(), position.y());
    if (!p) return;
    x = whole(p->x());
    y = whole(p->y());
  }
  if (!x || !y) return;
  sendPointerText(compact(modify(QJsonObject{
      {"k", "touch"}, {"v", QJsonObject{{"t", type}, {"v", QJsonObject{{"x", *x}, {"y", *y}}}}}})));
}

void InputModel::onPointerPanZoomStart(const PointerInput& e) {
  lastScale_ = 1.0;
  stopFling = true;
  if (!parent_ || parent_->ffiModel()->viewOnly || cameraView()) return;
  if (peerPlatform() == QLatin1String("Android")) handlePointerEvent(QStringLiteral("pan_start"), e.position);
}

QPointF InputModel::filterTrackpadDeltaAxis(QPointF d) const {
  const double ax = std::abs(d.x()), ay = std::abs(d.y());
  if (ax < kAxisDeadZone && ay < kAxisDeadZone) return d;
  if (ay >= kAxisDominance * ax) return QPointF(0, d.y());
  if (ax >= kAxisDominance * ay) return QPointF(d.x(), 0);
  return d;
}

void InputModel::onPointerPanZoomUpdate(const PointerInput& e) {
  if (!parent_ || parent_->ffiModel()->viewOnly || cameraView()) return;
  const QString platform = peerPlatform();
  if (platform != QLatin1String("Android") && std::isfinite(e.scale)) {
    const auto s = whole((e.scale - lastScale_) * kPinchUnit);
    if (s) {
      lastScale_ = e.scale;
      if (*s != 0) {
        sendScale(*s);
        return;
      }
    }
  }
  if (!finite(e.panDelta)) return;
  QPointF d = e.panDelta * trackpadSpeedFactor;
  if (platform == QLatin1String("Windows")) d *= kWindowsTrackpadFactor;
  d = filterTrackpadDeltaAxis(d);
  trackpadLastDelta_ = d;
  std::optional<int> ix, iy;
  if (platform == QLatin1String("Linux")) {
    trackpadRemainder_ += d * kLinuxTrackpadFactor;
    ix = whole(trackpadRemainder_.x());
    iy = whole(trackpadRemainder_.y());
    if (!ix || !iy) return;
    trackpadRemainder_ -= QPointF(*ix, *iy);
  } else {
    ix = whole(d.x());
    iy = whole(d.y());
    if (!ix || !iy) return;
    if (*ix == 0 && *iy == 0) {
      // A slow pan still moves one step on its main axis.
      auto step = [](double v) { return v > 0.1 ? 1 : v < -0.1 ? -1 : 0; };
      if (std::abs(d.x()) > std::abs(d.y()))
        ix = step(d.x());
      else
        iy = step(d.y());
    }
  }
  if (*ix == 0 && *iy == 0) return;
  if (platform == QLatin1String("Android"))
    handlePointerEvent(QStringLiteral("pan_update"), QPointF(*ix, *iy));
  else
    sendTrackpad(*ix, *iy);
}

void InputModel::onPointerPanZoomEnd(const PointerInput& e) {
  if (cameraView()) return;
  const QString platform = peerPlatform();
  if (platform == QLatin1String("Android")) {
    handlePointerEvent(QStringLiteral("pan_end"), e.position);
    return;
  }
  sendScale(0);
  waitLastFlingDone();
  stopFling = false;
  double threshold = 2 * trackpadSpeedFactor;
  if (platform == QLatin1String("Windows")) threshold *= kWindowsTrackpadFactor;
  if (std::abs(trackpadLastDelta_.x()) > threshold || std::abs(trackpadLastDelta_.y()) > threshold) {
    fling = true;
    scheduleFling(trackpadLastDelta_.x(), trackpadLastDelta_.y());
  }
  trackpadLastDelta_ = QPointF();
}

void InputModel::scheduleFling(double dx, double dy) {
  if (cameraView()) return;
  if ((dx == 0 && dy == 0) || stopFling || !parent_) {
    fling = false;
    return;
  }
  flingDelta_ = QPointF(dx, dy);
  // One periodic timer carries the whole fling: a step never drops the timer it runs in.
  if (flingTimer_ && flingTimer_->active()) return;
  std::weak_ptr<bool> alive = alive_;
  flingTimer_ = parent_->window().timers().periodic(kFlingStepMs, [this, alive] {
    if (!alive.expired()) flingStep();
  });
}

void InputModel::flingStep() {
  if (stopFling) {
    fling = false;
    flingTimer_->cancel();
    return;
  }
  const QPointF d = flingDelta_ * kFlingDecay;
  const double f = peerPlatform() == QLatin1String("Linux") ? kLinuxTrackpadFactor : 1.0;
  const auto ix = whole(d.x() * f), iy = whole(d.y() * f);
  if (ix && iy && (*ix != 0 || *iy != 0)) {
    sendTrackpad(*ix, *iy);
    flingDelta_ = d;
  } else {
    fling = false;
    flingTimer_->cancel();
  }
}

// The running fling ends at once: its steps run only from the timer, so cancelling it is
// all the waiting there is.
void InputModel::waitLastFlingDone() {
  if (fling) stopFling = true;
  flingTimer_.reset();
  fling = false;
}

void InputModel::cancelFling() {
  stopFling = true;
  waitLastFlingDone();
}

void InputModel::updateTrackpadSpeed() {
  if (!parent_) return;
  bridge::CorvellaImpl& impl = parent_->impl();
  QFuture<std::optional<std::int32_t>> speed = bridge::call_guarded(
      Op::sessionGetTrackpadSpeed, [&] { return impl.sessionGetTrackpadSpeed(session_); });
  auto apply = [this](std::optional<std::int32_t> v) {
    int s = v.value_or(kDefaultTrackpadSpeed);
    if (s < kMinTrackpadSpeed || s > kMaxTrackpadSpeed) s = kDefaultTrackpadSpeed;
    trackpadSpeed = s;
    trackpadSpeedFactor = s / 100.0;
  };
  ui_core::after(
      QFuture<void>(speed), this,
      [apply, speed] { apply(speed.resultCount() > 0 ? speed.result() : std::nullopt); },
      [apply](const QString&) { apply(std::nullopt); });
}

}  // namespace ui_models
