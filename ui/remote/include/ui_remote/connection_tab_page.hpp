#pragma once
// The tab page of a remote-desktop window: its tabs hold remote-desktop pages; the
// page's input goes before its session moves to another window; a tab's removal also
// deletes the peer's link statistics and relative-mouse entry. Window thread.
#include "ui_remote/session_tab_page.hpp"

namespace ui_remote {

class RelativeMouseModeHint;

class ConnectionTabPage : public SessionTabPage {
  Q_OBJECT
 public:
  ConnectionTabPage(ui_core::WindowContext& w, ui_core::WindowSystem& windows, ui_core::TimerFactory& timers,
                    std::int64_t windowId, Hooks hooks);
  ~ConnectionTabPage() override;

  QObject* relativeMouseHint() const override;

  // The bar's options: the tab label getter and the session tail (the tab's label opens
  // the tab's menu).
  ui_core::DesktopTabOptions barOptions();

 protected:
  ui_core::WindowType windowType() const override { return ui_core::WindowType::RemoteDesktop; }
  QString logTag() const override { return QStringLiteral("[Remote Page]"); }
  QString newTabMethod() const override { return QStringLiteral("new_remote_desktop"); }
  std::unique_ptr<PageBase> makePage(const QJsonObject& arg, PageOptions options) override;
  void releaseForHandOver(PageBase& page) override;
  void removePeerRecords(const QString& peer) override;

 private:
  std::unique_ptr<RelativeMouseModeHint> hint_;
};

}  // namespace ui_remote
