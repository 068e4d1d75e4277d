#include "ui_remote/connection_tab_page.hpp"

#include "ui_core/shared_state.hpp"
#include "ui_core/state_global.hpp"
#include "ui_remote/relative_mouse_mode_hint.hpp"
#include "ui_remote/remote_page.hpp"

namespace ui_remote {

ConnectionTabPage::ConnectionTabPage(ui_core::WindowContext& w, ui_core::WindowSystem& windows,
                                     ui_core::TimerFactory& timers, std::int64_t windowId, Hooks hooks)
    : SessionTabPage(w, windows, timers, windowId, ui_core::DesktopTabType::remoteScreen, std::move(hooks)) {
  setBarOptions(barOptions());
  hint_ = std::make_unique<RelativeMouseModeHint>(
      w_, tabs(), [this](const ui_core::TabInfo& t) { return qobject_cast<RemotePage*>(pageOf(t.key)) != nullptr; });
}

ConnectionTabPage::~ConnectionTabPage() = default;

QObject* ConnectionTabPage::relativeMouseHint() const { return hint_.get(); }

ui_core::DesktopTabOptions ConnectionTabPage::barOptions() {
  ui_core::DesktopTabOptions options;
  // The tab's label: the alias or ID, and the host name.
  options.labelGetter = [this](const QString& key) { return ui_core::tablabelGetter(w_, key); };
  // No tabMenuBuilder: the tab's label opens its menu.
  options.tail = QStringLiteral("session");
  return options;
}

std::unique_ptr<PageBase> ConnectionTabPage::makePage(const QJsonObject& arg, PageOptions options) {
  return std::make_unique<RemotePage>(w_, arg, std::move(options));
}

void ConnectionTabPage::releaseForHandOver(PageBase& page) {
  if (auto* remote = qobject_cast<RemotePage*>(&page)) remote->releaseMacOSInputForTabTransfer();
}

void ConnectionTabPage::removePeerRecords(const QString& peer) {
  SessionTabPage::removePeerRecords(peer);
  ui_core::LinkStatsState::remove(w_.registry(), peer);
  w_.state().removeRelativeMouseMode(peer);
}

}  // namespace ui_remote
