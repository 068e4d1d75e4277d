/*
 * Lets a menu entry find its session at the moment it is used. A context keeps the window, the ids
 * and the connection type but no session pointer, so an entry that outlives its session gets null
 * from ffi().
 */
#include "ui_remote/toolbar_actions.hpp"

#include "ui_core/window_context.hpp"

namespace ui_remote {

ToolbarActionContext ToolbarActionContext::of(ui_models::FFI& ffi) {
  return ToolbarActionContext{ffi.window(), ffi.session(), ffi.id, ffi.connType};
}

ui_models::FFI* sessionOf(ui_core::WindowContext& w, ui_models::ConnType type, const QString& peer,
                          const QUuid& sessionId) {
  auto found = w.registry().find<ui_models::FFI>(ui_models::FFI::tag(type, peer));
  // The tag names only type and peer, so a later session to the same peer would match it;
  // comparing the session id keeps an old entry from acting on the new session.
  if (!found || !*found || (*found)->closed || (*found)->session() != sessionId) return nullptr;
  return found->get();
}

ui_models::FFI* ToolbarActionContext::ffi() const { return sessionOf(w, connType, id, sessionId); }

bridge::CorvellaImpl* ToolbarActionContext::impl() const { return w.ffi().impl(); }

}  // namespace ui_remote
