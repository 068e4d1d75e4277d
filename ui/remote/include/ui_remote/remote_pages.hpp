#pragma once
// What the session pages of one window share: per page kind, whether disposing a peer's
// page closes its core session (the tab page says false for a session that moves to
// another window), and when each session last toggled privacy mode. Window thread.
#include <QHash>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>

namespace ui_core {
class TimerFactory;
class WindowContext;
}  // namespace ui_core

namespace ui_remote {

enum class PageKind { remoteDesktop, viewCamera };

class RemotePages {
 public:
  // A page re-rendered this soon after its session toggled privacy mode keeps its dialogs.
  static constexpr std::int64_t kPrivacyToggleKeepMs = 3000;

  explicit RemotePages(ui_core::TimerFactory& timers) : timers_(timers) {}
  // The window's own, made at the first call.
  static RemotePages& of(ui_core::WindowContext& w);

  void setCloseSessionOnDispose(PageKind kind, const QString& peer, bool close);
  std::optional<bool> closeSessionOnDispose(PageKind kind, const QString& peer) const;
  // Removes the peer's entry: its value, true when there was none.
  bool takeCloseSessionOnDispose(PageKind kind, const QString& peer);

  // The toolbar toggled privacy mode of the session now.
  void togglePrivacyMode(const QUuid& session);
  // Within kPrivacyToggleKeepMs of the session's last toggle (never toggled: false).
  bool privacyToggledLately(const QUuid& session) const;
  void forgetSession(const QUuid& session) { privacy_toggled_.remove(session); }

 private:
  QHash<QString, bool>& map(PageKind kind) { return kind == PageKind::viewCamera ? camera_ : remote_; }
  const QHash<QString, bool>& map(PageKind kind) const {
    return kind == PageKind::viewCamera ? camera_ : remote_;
  }

  ui_core::TimerFactory& timers_;
  QHash<QString, bool> remote_, camera_;
  QHash<QUuid, std::int64_t> privacy_toggled_;  // steady clock, ms
};

}  // namespace ui_remote
