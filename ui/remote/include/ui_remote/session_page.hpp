#pragma once
// The page of a session tab without displays (a terminal's) until its own page lands: its
// session container made, put in the window's registry under the peer's tag and started,
// closed when the tab goes. Remote-desktop and view-camera tabs have RemotePage and
// ViewCameraPage.
#include <QFuture>
#include <QJsonObject>
#include <QObject>

#include <memory>
#include <optional>

#include "ui_core/window_context.hpp"
#include "ui_core/windows.hpp"
#include "ui_models/session.hpp"
#include "ui_remote/start_args.hpp"

namespace ui_remote {

class SessionPage : public QObject {
 public:
  // `arg`: the session argument ("id", "password", "forceRelay", "isTerminalAdmin", and
  // for a moved tab "session_id", "tab_window_id").
  SessionPage(ui_core::WindowContext& w, const QJsonObject& arg, ui_core::WindowType kind);
  // Closes the container when it was not closed already; the window goes with it.
  ~SessionPage() override;

  const QString& peer() const { return peer_; }
  ui_models::FFI& ffi() { return *ffi_; }

  // The tab closes; `closeSession` false when the session lives on in another window.
  // The page stays until the future finishes.
  QFuture<void> close(bool closeSession = true);

 private:
  ui_core::WindowContext& w_;
  QString peer_, tag_;
  std::shared_ptr<ui_models::FFI> ffi_;
  std::optional<QFuture<void>> closing_;
};

}  // namespace ui_remote
