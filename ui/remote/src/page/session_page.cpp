#include "ui_remote/session_page.hpp"

#include "jvq_common/base/log.hpp"
#include "log_target.hpp"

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

}  // namespace

SessionPage::SessionPage(ui_core::WindowContext& w, const QJsonObject& arg, ui_core::WindowType kind)
    : w_(w), peer_(arg.value(QStringLiteral("id")).toString()) {
  const ui_models::StartArgs start = start_args_of(arg, kind);
  ffi_ = std::make_shared<ui_models::FFI>(w, session_of(arg));
  ui_models::ConnType type = ui_models::ConnType::defaultConn;
  if (start.isFileTransfer)
    type = ui_models::ConnType::fileTransfer;
  else if (start.isPortForward)
    type = ui_models::ConnType::portForward;
  else if (start.isTerminal)
    type = ui_models::ConnType::terminal;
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
}

QFuture<void> SessionPage::close(bool closeSession) {
  if (closing_) return *closing_;
  if (w_.registry().find<ui_models::FFI>(tag_).value_or(nullptr) == ffi_)
    w_.registry().remove<ui_models::FFI>(tag_);
  closing_ = ffi_->close(closeSession);
  return *closing_;
}

}  // namespace ui_remote
