#pragma once
// The tab page of a view-camera window: its tabs hold view-camera pages; a session moves
// to another window without its page letting any input go; a tab's removal deletes only
// the peer's connection-type record and unread count; its tab labels show no link badge.
// Window thread.
#include "ui_remote/session_tab_page.hpp"

namespace ui_remote {

class ViewCameraTabPage : public SessionTabPage {
  Q_OBJECT
 public:
  ViewCameraTabPage(ui_core::WindowContext& w, ui_core::WindowSystem& windows, ui_core::TimerFactory& timers,
                    std::int64_t windowId, Hooks hooks);

 protected:
  ui_core::WindowType windowType() const override { return ui_core::WindowType::ViewCamera; }
  QString logTag() const override { return QStringLiteral("[View Camera Page]"); }
  QString newTabMethod() const override { return QStringLiteral("new_view_camera"); }
  std::unique_ptr<PageBase> makePage(const QJsonObject& arg, PageOptions options) override;
  bool labelLinkBadge() const override { return false; }
};

}  // namespace ui_remote
