#include "relative_mouse.hpp"

#include <QtCore/qnamespace.h>
#include <QJsonDocument>
#include <QMetaType>

#include <cmath>
#include <exception>
#include <limits>

#include "jvq_common/base/log.hpp"
#include "log_target.hpp"

namespace ui_models {
namespace {

const QString kEnableMethod = QStringLiteral("enableNativeRelativeMouseMode");
const QString kDisableMethod = QStringLiteral("disableNativeRelativeMouseMode");
constexpr int kRecenterAttempts = 3;
constexpr std::int64_t kRecenterRetryMs = 100;

std::string errorText(const std::exception_ptr& e) {
  try {
    if (e) std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {}
  return "unknown error";
}

// The host's deltas are integers; a text, a fraction or a double that merely holds a whole
// number is not one.
std::optional<int> hostDelta(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
      break;
    default:
      return std::nullopt;
  }
  bool ok = false;
  const qlonglong n = v.toLongLong(&ok);
  if (!ok || n > kMaxRelativeMouseDelta || n < -kMaxRelativeMouseDelta) return std::nullopt;
  return static_cast<int>(n);
}

// A screen coordinate as the core takes it; none when it is no finite number in int range.
std::optional<int> screenCoordinate(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  if (v >= static_cast<double>(std::numeric_limits<int>::max()) ||
      v <= static_cast<double>(std::numeric_limits<int>::min()))
    return std::nullopt;
  return static_cast<int>(v);
}

}  // namespace

NativeRelativeMouseOwner::~NativeRelativeMouseOwner() {
  if (set_up_) host_.set_call_handler({});
}

QFuture<bool> NativeRelativeMouseOwner::enable(RelativeMouseModel* model,
                                               std::optional<QPointF> centre) {
  if (!set_up_) {
    set_up_ = true;
    host_.set_call_handler(
        [this](const QString& method, const QVariantMap& args) { onHostCall(method, args); });
  }
  if (owner_ && owner_ != model) {
    JVQ_INFO(kLogTarget, "[RelMouse] Another model already has native relative mouse mode active");
    return QtFuture::makeReadyFuture(false);
  }
  QVariantMap args;
  if (centre) {
    // Whole pixels; the model made sure they fit an int.
    args.insert(QStringLiteral("x"), static_cast<int>(centre->x()));
    args.insert(QStringLiteral("y"), static_cast<int>(centre->y()));
  }
  return host_.invoke(kEnableMethod, args).then(QtFuture::Launch::Sync, [](QFuture<QVariant> f) {
    try {
      const QVariant v = f.result();
      return v.typeId() == QMetaType::Bool && v.toBool();
    } catch (...) {
      JVQ_WARN(kLogTarget, "[RelMouse] Failed to enable native relative mouse mode: {}",
               errorText(std::current_exception()));
      return false;
    }
  });
}

bool NativeRelativeMouseOwner::claim(RelativeMouseModel* model) {
  if (owner_ && owner_ != model) return false;
  owner_ = model;
  return true;
}

void NativeRelativeMouseOwner::releaseUnclaimed() {
  if (!owner_) askHostToRelease();
}

void NativeRelativeMouseOwner::disable(RelativeMouseModel* model) {
  if (set_up_ && owner_ == model) askHostToRelease();
  if (owner_ == model) owner_ = nullptr;
}

void NativeRelativeMouseOwner::askHostToRelease() {
  {
    try {
      host_.invoke(kDisableMethod, {}).then(QtFuture::Launch::Sync, [](QFuture<QVariant> f) {
        try {
          f.waitForFinished();
        } catch (...) {
          JVQ_WARN(kLogTarget, "[RelMouse] Failed to disable native relative mouse mode: {}",
                   errorText(std::current_exception()));
        }
      });
    } catch (...) {
      JVQ_WARN(kLogTarget, "[RelMouse] Failed to disable native relative mouse mode: {}",
               errorText(std::current_exception()));
    }
  }
}

void NativeRelativeMouseOwner::onHostCall(const QString& method, const QVariantMap& args) {
  if (method != QLatin1String("onMouseDelta") || !owner_) return;
  const auto dx = hostDelta(args.value(QStringLiteral("dx")));
  const auto dy = hostDelta(args.value(QStringLiteral("dy")));
  if (!dx || !dy) {
    JVQ_WARN(kLogTarget, "[RelMouse] dropped a host delta that is no pair of integers in range");
    return;
  }
  owner_->onMouseDelta(*dx, *dy);
}

RelativeMouseModel::RelativeMouseModel(QUuid session, ui_core::ObservableBool& enabled_state,
                                       RelativeMouseHost& host, NativeRelativeMouseOwner& native,
                                       ui_core::TimerFactory& timers)
    : sessionId(session), enabled(enabled_state), host_(host), native_(native), timers_(timers) {}

// A model never asked to turn on has told the peer and the host nothing, and going away
// it says nothing either.
RelativeMouseModel::~RelativeMouseModel() {
  if (enableGeneration > 0) dispose();
}

bool RelativeMouseModel::isSupported() const {
  const auto platform = host_.peerPlatform();
  if (platform && *platform == QLatin1String("Linux")) return false;
  const QString version = host_.peerVersion();
  return !version.isEmpty() && host_.versionCmp(version, QStringLiteral("1.4.5")) >= 0;
}

bool RelativeMouseModel::setRelativeMouseMode(bool on) {
  if (!on) {
    // A host answer to an earlier enable that arrives after this is void.
    ++enableGeneration;
    sendDisableMarker();
    native_.disable(this);
    enabled.set(false);
    resetState();
    if (onDisabled) onDisabled();
    return true;
  }
  if (disposed || !host_.keyboard() || host_.isCamera()) return false;
  if (!imageWidgetSize) {
    host_.showToast(QStringLiteral("rel-mouse-not-ready-tip"), false);
    return false;
  }
  if (!isSupported()) {
    host_.showToast(QStringLiteral("rel-mouse-not-supported-peer-tip"), false);
    return false;
  }
  const std::int64_t generation = ++enableGeneration;
  try {
    std::weak_ptr<bool> alive = alive_;
    NativeRelativeMouseOwner* native = &native_;
    // The host holds the pointer where the recentring puts it: the image's centre.
    std::optional<QPointF> centre =
        host_.mapToGlobal(QPointF(imageWidgetSize->width() / 2, imageWidgetSize->height() / 2));
    if (centre && (!screenCoordinate(centre->x()) || !screenCoordinate(centre->y())))
      centre.reset();
    native_.enable(this, centre)
        .then(QtFuture::Launch::Sync, [this, alive, native, generation](bool ok) {
          if (!ok) return;
          if (alive.expired() || enableGeneration != generation || disposed) {
            // The host took the pointer for a request that is no longer wanted: give it back.
            native->releaseUnclaimed();
            return;
          }
          if (native_.claim(this)) completeEnable();
        });
  } catch (...) {
    JVQ_WARN(kLogTarget, "[RelMouse] Failed to enable native relative mouse mode: {}",
             errorText(std::current_exception()));
    disableWithCleanup();
    return false;
  }
  return true;
}

void RelativeMouseModel::completeEnable() {
  enabled.set(true);
  host_.showToast(QStringLiteral("rel-mouse-exit-{Cmd+G}-tip"), true);
  QJsonObject marker{
      {"relative_mouse_mode", "1"}, {"type", "move_relative"}, {"x", "0"}, {"y", "0"}};
  std::weak_ptr<bool> alive = alive_;
  sendMouseMessage(std::move(marker), false, false)
      .then(QtFuture::Launch::Sync, [alive](bool sent) {
        if (!sent && !alive.expired())
          JVQ_WARN(kLogTarget, "[RelMouse] Failed to send enable marker");
      });
}

void RelativeMouseModel::sendDisableMarker() {
  // Sent even without the keyboard permission: the peer must leave the mode in any case.
  sendMouseMessage(QJsonObject{{"relative_mouse_mode", "0"}}, true, false);
}

void RelativeMouseModel::resetState() {
  pointerLockCenterLocal.reset();
  pointerLockCenterScreen.reset();
  pointerRegionTopLeftGlobal.reset();
  host_.setPointerLockEngaged(false);
  recenter_wait_.reset();
}

void RelativeMouseModel::disableWithCleanup() {
  ++enableGeneration;
  sendDisableMarker();
  native_.disable(this);
  resetState();
  enabled.set(false);
  if (onDisabled) onDisabled();
}

QFuture<bool> RelativeMouseModel::sendMouseMessage(QJsonObject msg, bool bypass_keyboard_perm,
                                                   bool disable_relative_on_error) {
  if ((!bypass_keyboard_perm && !host_.keyboard()) || host_.isCamera())
    return QtFuture::makeReadyFuture(false);
  const QString text =
      QString::fromUtf8(QJsonDocument(host_.modify(std::move(msg))).toJson(QJsonDocument::Compact));
  auto failed = [this, alive = std::weak_ptr<bool>(alive_),
                 disable_relative_on_error](const std::exception_ptr& e) {
    JVQ_WARN(kLogTarget, "[RelMouse] Error sending mouse message: {}", errorText(e));
    if (!alive.expired() && disable_relative_on_error && enabled.value()) disableWithCleanup();
    return false;
  };
  try {
    return host_.sessionSendMouse(text).then(QtFuture::Launch::Sync, [failed](QFuture<void> f) {
      try {
        f.waitForFinished();
        return true;
      } catch (...) {
        return failed(std::current_exception());
      }
    });
  } catch (...) {
    return QtFuture::makeReadyFuture(failed(std::current_exception()));
  }
}

void RelativeMouseModel::onMouseDelta(int dx, int dy) {
  if (!enabled.value()) return;
  sendMouseMessage(QJsonObject{
      {"type", "move_relative"}, {"x", QString::number(dx)}, {"y", QString::number(dy)}});
}

bool RelativeMouseModel::handleRelativeMouseMove(QPointF) const { return enabled.value(); }

QFuture<void> RelativeMouseModel::sendRelativeMouseButton(const QJsonObject& event) {
  if (!enabled.value()) return QtFuture::makeReadyFuture();
  ensurePointerLockEngaged();
  const QJsonValue type = event.value("type"), buttons = event.value("buttons");
  if (!type.isString() || !buttons.isDouble()) return QtFuture::makeReadyFuture();
  QString kind;
  if (type.toString() == QLatin1String("mousedown"))
    kind = QStringLiteral("down");
  else if (type.toString() == QLatin1String("mouseup"))
    kind = QStringLiteral("up");
  else
    return QtFuture::makeReadyFuture();
  const double mask = buttons.toDouble();
  const char* name = mask == 1    ? "left"
                     : mask == 2  ? "right"
                     : mask == 4  ? "wheel"
                     : mask == 8  ? "back"
                     : mask == 16 ? "forward"
                                  : nullptr;
  if (!name) return QtFuture::makeReadyFuture();
  return sendMouseMessage(QJsonObject{{"type", kind}, {"buttons", name}})
      .then(QtFuture::Launch::Sync, [](bool) {});
}

void RelativeMouseModel::ensurePointerLockEngaged() {
  if (!enabled.value()) return;
  host_.setPointerLockEngaged(true);
  if (pointerLockCenterLocal && pointerLockCenterScreen) return;
  updatePointerLockCenter();
  if (!enabled.value()) return;
  if (!pointerLockCenterScreen) {
    JVQ_WARN(kLogTarget, "[RelMouse] updatePointerLockCenter failed: no centre");
    disableWithCleanup();
    return;
  }
  recenterMouse();
}

void RelativeMouseModel::updatePointerRegionTopLeftGlobal(QPointF window_pos, QPointF local_pos) {
  pointerRegionTopLeftGlobal = window_pos - local_pos;
}

void RelativeMouseModel::updateImageWidgetSize(QSizeF size) {
  imageWidgetSize = size;
  if (enabled.value()) pointerLockCenterLocal = QPointF(size.width() / 2, size.height() / 2);
}

void RelativeMouseModel::updatePointerLockCenter() {
  auto fail = [this] {
    if (enabled.value()) disableWithCleanup();
  };
  if (!imageWidgetSize || imageWidgetSize->width() <= 0 || imageWidgetSize->height() <= 0)
    return fail();
  pointerLockCenterLocal = QPointF(imageWidgetSize->width() / 2, imageWidgetSize->height() / 2);
  // The centre in screen coordinates comes from the region's own mapping, which already
  // holds the window's frame and title bar.
  const auto screen = host_.mapToGlobal(*pointerLockCenterLocal);
  if (!screen) {
    JVQ_WARN(kLogTarget, "[RelMouse] No view available for coordinate calculation");
    return fail();
  }
  if (!screenCoordinate(screen->x()) || !screenCoordinate(screen->y())) {
    pointerLockCenterLocal.reset();
    pointerLockCenterScreen.reset();
    return fail();
  }
  pointerLockCenterScreen = *screen;
}

void RelativeMouseModel::recenterMouse() {
  if (recentering) return;
  recentering = true;
  if (!enabled.value() || !host_.pointerLockEngaged() || !pointerLockCenterScreen)
    return endRecentering();
  recenterAttempt(1);
}

void RelativeMouseModel::recenterAttempt(int attempt) {
  if (!enabled.value() || !host_.pointerLockEngaged() || !pointerLockCenterScreen)
    return endRecentering();
  const auto x = screenCoordinate(pointerLockCenterScreen->x());
  const auto y = screenCoordinate(pointerLockCenterScreen->y());
  if (x && y && host_.mainSetCursorPosition(*x, *y)) return endRecentering();
  if (attempt < kRecenterAttempts) {
    recenter_wait_ =
        timers_.single_shot(kRecenterRetryMs, [this, attempt] { recenterAttempt(attempt + 1); });
    return;
  }
  endRecentering();
  disableWithCleanup();
  host_.showToast(QStringLiteral("rel-mouse-lock-failed-tip"), false);
}

void RelativeMouseModel::endRecentering() { recentering = false; }

void RelativeMouseModel::onEnterOrLeaveImage(bool enter) {
  if (enabled.value()) host_.setPointerLockEngaged(enter);
}

void RelativeMouseModel::onWindowFocus() {
  if (enabled.value()) host_.setPointerLockEngaged(false);
}

void RelativeMouseModel::onWindowBlur() {
  if (enabled.value()) host_.setPointerLockEngaged(false);
}

bool RelativeMouseModel::handleKeyEvent(int key, bool press, bool repeat, bool, bool command,
                                        bool) {
  if (!host_.keyboard() || host_.isCamera() || !enabled.value()) return false;
  if (!press || repeat) return false;
  if (key != Qt::Key_G || !command) return false;
  setRelativeMouseMode(false);
  return true;
}

void RelativeMouseModel::dispose() {
  if (disposed) return;
  disposed = true;
  ++enableGeneration;
  sendDisableMarker();
  native_.disable(this);
  resetState();
  recentering = false;
  imageWidgetSize.reset();
  enabled.set(false);
  auto done = std::move(onDisabled);
  onDisabled = nullptr;
  if (done) done();
}

}  // namespace ui_models
