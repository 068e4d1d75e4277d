#pragma once
// Every control of the connection manager acts only through its ClickGuard: while a remote
// user drives this computer's pointer, a click it made must not accept, disconnect or
// grant anything. The guard asks the connection for the remote side's last click, waits
// 120 ms for the answer to settle, and runs the action only when this click came later.
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "ui_core/timers.hpp"

namespace ui_core {
class WindowContext;
}

namespace ui_cm {

// The local click is the user's own when it came more than 120 ms after the remote
// side's last click.
inline constexpr std::int64_t kClickWaitMs = 120;
bool is_local_click(std::int64_t click_ms, double remote_click_ms);

// "vqk-same-account-control" "Y", or the local "allow-remote-cm-modification" "Y": the
// remote side may operate this window, and no check is made.
bool allowRemoteCMModification(ui_core::WindowContext& w);

class ClickGuard : public QObject {
  Q_OBJECT
 public:
  explicit ClickGuard(ui_core::WindowContext& w);
  ~ClickGuard() override;
  // Runs `action` unless the click is judged the remote side's. A failing check refuses.
  void check(std::int32_t connId, std::function<void()> action);
  // Checks waiting for their 120 ms.
  std::size_t pending() const { return waits_.size(); }
  // Read at each check; defaults to allowRemoteCMModification.
  std::function<bool()> allowRemote;

 signals:
  // A click judged remote (or unknown) was dropped.
  void refused();

 private:
  void refuse();
  ui_core::WindowContext& w_;
  std::uint64_t next_ = 1;
  std::map<std::uint64_t, std::unique_ptr<ui_core::Timer>> waits_;
};

}  // namespace ui_cm
