#include "ui_remote/view_camera_tab_page.hpp"

#include "ui_remote/view_camera_page.hpp"

namespace ui_remote {

ViewCameraTabPage::ViewCameraTabPage(ui_core::WindowContext& w, ui_core::WindowSystem& windows,
                                     ui_core::TimerFactory& timers, std::int64_t windowId, Hooks hooks)
    : SessionTabPage(w, windows, timers, windowId, ui_core::DesktopTabType::viewCamera, std::move(hooks)) {}

std::unique_ptr<PageBase> ViewCameraTabPage::makePage(const QJsonObject& arg, PageOptions options) {
  return std::make_unique<ViewCameraPage>(w_, arg, std::move(options));
}

}  // namespace ui_remote
