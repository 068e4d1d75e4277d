#pragma once
// What the entries of a toolbar menu keep of their session: the window, the session ID, the
// peer and the session kind. An entry finds the session's container again when it is used,
// so an entry used after its session went does nothing. Window thread.
#include <QString>
#include <QUuid>

#include "ui_models/session.hpp"

namespace ui_remote {

// The session of `sessionId` in the window (its page keeps it under its kind and peer), or
// null once it is gone.
ui_models::FFI* sessionOf(ui_core::WindowContext& w, ui_models::ConnType type, const QString& peer,
                          const QUuid& sessionId);

struct ToolbarActionContext {
  ui_core::WindowContext& w;
  QUuid sessionId;
  // The peer.
  QString id;
  ui_models::ConnType connType = ui_models::ConnType::defaultConn;

  static ToolbarActionContext of(ui_models::FFI& ffi);
  // The session's container in the window's registry while it is this session's; null after.
  ui_models::FFI* ffi() const;
  // Null before the window's bridge is up.
  bridge::CorvellaImpl* impl() const;
};

}  // namespace ui_remote
