#include "ui_terminal/terminal_connections.hpp"

#include <QPointer>

#include "jvq_common/base/log.hpp"
#include "model/model_log.hpp"
#include "ui_core/window_context.hpp"
#include "ui_models/session.hpp"

namespace ui_terminal {

namespace connection_rules {
const QString kRegistryTag = QStringLiteral("terminal_connections");
QString tag_of(const QString& peer) { return ui_models::FFI::tag(ui_models::ConnType::terminal, peer); }
}  // namespace connection_rules

TerminalConnectionManager::TerminalConnectionManager(ui_core::WindowContext& w) : w_(w) {}

TerminalConnectionManager::~TerminalConnectionManager() {
  // Their close continuations find nothing left to drop; the sessions go with this vector.
  std::vector<std::shared_ptr<ui_models::FFI>> closing = std::move(closing_);
  closing_.clear();
  for (auto& s : closing) s->finishClose();
}

TerminalConnectionManager& TerminalConnectionManager::of(ui_core::WindowContext& w) {
  // Held by the window's global container, which goes before the window's dialog layers and
  // back dispatcher that the sessions' dialogs use.
  if (ui_core::FFI* global = w.globalFFI()) return global->model<TerminalConnectionManager>(w);
  if (auto found = w.registry().find<TerminalConnectionManager>(connection_rules::kRegistryTag)) return **found;
  return *w.registry().put(std::make_shared<TerminalConnectionManager>(w), connection_rules::kRegistryTag);
}

std::shared_ptr<ui_models::FFI> TerminalConnectionManager::getConnection(const QString& peer,
                                                                         const std::optional<QString>& password,
                                                                         std::optional<bool> isSharedPassword,
                                                                         std::optional<bool> forceRelay,
                                                                         const std::optional<QString>& connToken) {
  if (auto it = connections_.find(peer); it != connections_.end() && !it->second->closed) {
    const int count = ++ref_counts_[peer];
    JVQ_INFO(kModelLog, "[TerminalConnectionManager] Reusing connection for peer {}. Ref count: {}",
             peer.toStdString(), count);
    return it->second;
  }
  auto ffi = std::make_shared<ui_models::FFI>(w_);
  ffi->connType = ui_models::ConnType::terminal;
  ffi->start(ui_models::StartArgs{.id = peer,
                                  .forceRelay = forceRelay.value_or(false),
                                  .isSharedPassword = isSharedPassword.value_or(false),
                                  .password = password.value_or(QString()),
                                  .isTerminal = true,
                                  .connToken = connToken});
  connections_[peer] = ffi;
  ref_counts_[peer] = 1;
  w_.registry().put(ffi, connection_rules::tag_of(peer));
  JVQ_INFO(kModelLog, "[TerminalConnectionManager] New connection for peer {}. Sessions: {}", peer.toStdString(),
           connections_.size());
  return ffi;
}

int TerminalConnectionManager::getTerminalCount(const QString& peer) const {
  auto it = ref_counts_.find(peer);
  return it == ref_counts_.end() ? 0 : it->second;
}

bool TerminalConnectionManager::hasConnection(const QString& peer) const {
  auto it = connections_.find(peer);
  return it != connections_.end() && !it->second->closed;
}

void TerminalConnectionManager::releaseConnection(const QString& peer, const ui_models::FFI* session) {
  if (auto it = connections_.find(peer); session && (it == connections_.end() || it->second.get() != session)) {
    JVQ_INFO(kModelLog, "[TerminalConnectionManager] A replaced session of peer {} released", peer.toStdString());
    return;
  }
  const int count = getTerminalCount(peer);
  if (count > 1) {
    ref_counts_[peer] = count - 1;
    JVQ_INFO(kModelLog, "[TerminalConnectionManager] Connection still in use. New ref count: {}", count - 1);
    return;
  }
  auto it = connections_.find(peer);
  if (it == connections_.end()) return;
  JVQ_INFO(kModelLog, "[TerminalConnectionManager] Closing connection for peer {} (last reference)",
           peer.toStdString());
  std::shared_ptr<ui_models::FFI> ffi = it->second;
  connections_.erase(it);
  ref_counts_.erase(peer);
  if (w_.registry().find<ui_models::FFI>(connection_rules::tag_of(peer)).value_or(nullptr) == ffi)
    w_.registry().remove<ui_models::FFI>(connection_rules::tag_of(peer));
  closing_.push_back(ffi);
  QPointer<TerminalConnectionManager> self(this);
  ui_models::FFI* raw = ffi.get();
  on_finished(ffi->close(), [self, raw](const QString& error, bool) {
    if (!error.isEmpty()) JVQ_WARN(kModelLog, "[TerminalConnectionManager] Closing a session failed: {}", error.toStdString());
    if (!self) return;
    // Not inside the session's own close: it goes a turn later.
    QMetaObject::invokeMethod(
        self.data(),
        [self, raw] {
          if (self) std::erase_if(self->closing_, [raw](const auto& s) { return s.get() == raw; });
        },
        Qt::QueuedConnection);
  });
}

std::shared_ptr<ui_models::FFI> TerminalConnectionManager::getExistingConnection(const QString& peer) const {
  auto it = connections_.find(peer);
  return it == connections_.end() ? nullptr : it->second;
}

}  // namespace ui_terminal
