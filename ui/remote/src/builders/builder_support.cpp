#include "builder_support.hpp"

#include "bridge/guarded.hpp"
#include "ui_core/event_loop.hpp"

namespace ui_remote::builders {

QFuture<void> settledWrite(QFuture<void> f, const char* what) {
  return f.onFailed([what](const std::exception& e) { JVQ_WARN(kLogTarget, "{} failed: {}", what, e.what()); });
}

QFuture<void> write(const ToolbarActionContext& c, const char* what,
                    const std::function<QFuture<void>(bridge::CorvellaImpl&, const QUuid&)>& call) {
  auto* impl = c.impl();
  if (!impl) return ui_core::ready_future();
  return settledWrite(call(*impl, c.sessionId), what);
}

bool toggleOption(const ToolbarActionContext& c, const QString& option) {
  auto* impl = c.impl();
  if (!impl) return false;
  return bridge::call_guarded(ui_abi::Op::sessionGetToggleOptionSync,
                              [&] { return impl->sessionGetToggleOptionSync(c.sessionId, option); });
}

QFuture<void> flipToggleOption(const ToolbarActionContext& c, const QString& option) {
  return write(c, "sessionToggleOption", [option](bridge::CorvellaImpl& impl, const QUuid& session) {
    return impl.sessionToggleOption(session, option);
  });
}

QFuture<void> setToggleOption(const ToolbarActionContext& c, const QString& option, bool to) {
  if (toggleOption(c, option) == to) return ui_core::ready_future();
  return flipToggleOption(c, option);
}

}  // namespace ui_remote::builders
