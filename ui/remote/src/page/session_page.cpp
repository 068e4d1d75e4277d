#include "ui_remote/session_page.hpp"

#include <QJsonArray>

#include <cmath>

#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_remote/image_view.hpp"

namespace ui_remote {

namespace {

constexpr const char* kTerminalAdminEnv = "IS_TERMINAL_ADMIN";

void set_terminal_admin(bridge::CorvellaImpl& impl, const QString& value) {
  try {
    impl.mainSetEnv(QString::fromLatin1(kTerminalAdminEnv), value);
  } catch (const std::exception& e) {
    JVQ_WARN(kLogTarget, "{} not set: {}", kTerminalAdminEnv, e.what());
  }
}

// A whole number of an argument, none for anything else.
std::optional<std::int64_t> whole(const QJsonValue& v, std::int64_t low, std::int64_t high) {
  if (!v.isDouble()) return std::nullopt;
  const double d = v.toDouble();
  if (!std::isfinite(d) || d != std::trunc(d) || d < static_cast<double>(low) ||
      d > static_cast<double>(high))
    return std::nullopt;
  return static_cast<std::int64_t>(d);
}

std::optional<QUuid> session_of(const QJsonObject& arg) {
  const QUuid id(arg.value(QStringLiteral("session_id")).toString());
  if (id.isNull()) return std::nullopt;
  return id;
}

}  // namespace

ui_models::StartArgs start_args_of(const QJsonObject& arg, ui_core::WindowType kind) {
  ui_models::StartArgs a;
  a.id = arg.value(QStringLiteral("id")).toString();
  a.forceRelay = arg.value(QStringLiteral("forceRelay")).toBool();
  a.password = arg.value(QStringLiteral("password")).toString();
  a.isSharedPassword = arg.value(QStringLiteral("isSharedPassword")).toBool();
  a.isFileTransfer = kind == ui_core::WindowType::FileTransfer;
  a.isViewCamera = kind == ui_core::WindowType::ViewCamera;
  a.isPortForward = kind == ui_core::WindowType::PortForward;
  a.isRdp = arg.value(QStringLiteral("isRDP")).toBool();
  a.isTerminal = kind == ui_core::WindowType::Terminal;
  a.switchUuid = arg.value(QStringLiteral("switch_uuid")).toString();
  const QJsonValue token = arg.value(QStringLiteral("connToken"));
  if (token.isString()) a.connToken = token.toString();
  a.tabWindowId = whole(arg.value(QStringLiteral("tab_window_id")), 0,
                        std::numeric_limits<std::int32_t>::max());
  if (auto d = whole(arg.value(QStringLiteral("display")), -1, ui_models::kMaxDisplays - 1))
    a.display = static_cast<int>(*d);
  const QJsonValue shown = arg.value(QStringLiteral("displays"));
  if (shown.isArray() && shown.toArray().size() <= ui_models::kMaxDisplays) {
    QList<std::int32_t> list;
    for (const QJsonValue& v : shown.toArray())
      if (auto d = whole(v, 0, ui_models::kMaxDisplays - 1))
        list.append(static_cast<std::int32_t>(*d));
    // A list with anything but display numbers is no list.
    if (list.size() == shown.toArray().size()) a.displays = list;
  }
  return a;
}

SessionPage::SessionPage(ui_core::WindowContext& w, QQuickItem* area, const QJsonObject& arg,
                         ui_core::WindowType kind)
    : w_(w), peer_(arg.value(QStringLiteral("id")).toString()) {
  const ui_models::StartArgs start = start_args_of(arg, kind);
  display_ = start.display;
  ffi_ = std::make_shared<ui_models::FFI>(w, session_of(arg));
  if (area) {
    canvas_ = std::make_unique<ImageView>(w.engine(), *ffi_, area, start.display.value_or(0),
                                          kind == ui_core::WindowType::ViewCamera);
    // Until the remote page: the peer's cursor is painted wherever it is.
    canvas_->cursorPainted.set(true);
    connect(ffi_->ffiModel(), &ui_models::FfiModel::changed, canvas_.get(),
            [this] { canvas_->keyboardEnabled.set(ffi_->ffiModel()->keyboard()); });
  }
  ui_models::ConnType type = ui_models::ConnType::defaultConn;
  if (start.isFileTransfer)
    type = ui_models::ConnType::fileTransfer;
  else if (start.isPortForward)
    type = ui_models::ConnType::portForward;
  else if (start.isTerminal)
    type = ui_models::ConnType::terminal;
  if (type == ui_models::ConnType::defaultConn) {
    // The displays shown get their textures as the peer's displays become known.
    const int shown = start.display.value_or(0);
    connect(ffi_->ffiModel(), &ui_models::FfiModel::changed, this,
            [this, shown] { ffi_->textureModel()->updateCurrentDisplay(shown); });
  }
  tag_ = ui_models::FFI::tag(type, peer_);
  w.registry().put(ffi_, tag_);
  // The core reads the administrator request while it adds the session; cleared right
  // after, so that later terminals are not administrators.
  bridge::CorvellaImpl& impl = ffi_->impl();
  const bool admin = start.isTerminal && arg.value(QStringLiteral("isTerminalAdmin")).toBool();
  if (admin) set_terminal_admin(impl, QStringLiteral("Y"));
  ffi_->start(start);
  if (admin) set_terminal_admin(impl, QString());
}

SessionPage::~SessionPage() {
  if (!closing_) close();
  // What is left of the close runs now: its bridge goes after this page.
  ffi_->finishClose();
  canvas_.reset();
}

QJsonValue SessionPage::remoteWindowCoords(std::int64_t window, const std::optional<QRectF>& frame) {
  const std::optional<QRectF> displays = ffi_->ffiModel()->displaysRect();
  if (!displays) return {};
  if (!frame) {
    JVQ_WARN(kLogTarget, "Failed to get frame of window {}, it may be hidden", window);
    return {};
  }
  ui_models::CursorModel& cursor = *ffi_->cursorModel();
  cursor.moveLocal();
  const ui_models::CoordsRect rect{frame->left(), frame->top(), frame->width(), frame->height()};
  return QString::fromStdString(ffi_->canvasModel()->coords(rect, cursor.x, cursor.y).toJson());
}

void SessionPage::useWindowBus(ui_core::WindowBus& bus, std::int64_t window) {
  ffi_->canvasModel()->bumpMouse = [&bus, window](int dx, int dy) {
    return bus.call(window, 0, QStringLiteral("bump_mouse"), QJsonObject{{"dx", dx}, {"dy", dy}})
        .then([](const QJsonValue& moved) { return moved.toBool(false); })
        .onFailed([](const std::exception& e) {
          JVQ_WARN(kLogTarget, "bump_mouse: {}", e.what());
          return false;
        });
  };
}

QQuickItem* SessionPage::view() const { return canvas_ ? canvas_->item() : nullptr; }

ui_models::PointerRegion* SessionPage::pointerRegion() const {
  return canvas_ ? canvas_->pointerRegion() : nullptr;
}

ui_models::TouchGestureRegion* SessionPage::touchRegion() const {
  return canvas_ ? canvas_->touchRegion() : nullptr;
}

QFuture<void> SessionPage::close(bool closeSession) {
  if (closing_) return *closing_;
  if (w_.registry().find<ui_models::FFI>(tag_).value_or(nullptr) == ffi_)
    w_.registry().remove<ui_models::FFI>(tag_);
  closing_ = ffi_->close(closeSession);
  return *closing_;
}

}  // namespace ui_remote
