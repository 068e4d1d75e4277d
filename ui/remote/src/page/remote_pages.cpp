#include "ui_remote/remote_pages.hpp"

#include "ui_core/window_context.hpp"

namespace ui_remote {

namespace {
const QString kPagesTag = QStringLiteral("remote_pages");
}

RemotePages& RemotePages::of(ui_core::WindowContext& w) {
  if (auto found = w.registry().find<RemotePages>(kPagesTag)) return **found;
  return *w.registry().put(std::make_shared<RemotePages>(w.timers()), kPagesTag);
}

void RemotePages::setCloseSessionOnDispose(PageKind kind, const QString& peer, bool close) {
  map(kind).insert(peer, close);
}

std::optional<bool> RemotePages::closeSessionOnDispose(PageKind kind, const QString& peer) const {
  auto it = map(kind).constFind(peer);
  if (it == map(kind).constEnd()) return std::nullopt;
  return *it;
}

bool RemotePages::takeCloseSessionOnDispose(PageKind kind, const QString& peer) {
  const bool close = map(kind).value(peer, true);
  map(kind).remove(peer);
  return close;
}

void RemotePages::togglePrivacyMode(const QUuid& session) { privacy_toggled_.insert(session, timers_.steady_ms()); }

bool RemotePages::privacyToggledLately(const QUuid& session) const {
  auto it = privacy_toggled_.constFind(session);
  return it != privacy_toggled_.constEnd() && timers_.steady_ms() - *it <= kPrivacyToggleKeepMs;
}

}  // namespace ui_remote
