// The desktop's services that hold more than a reference: the process's GPU texture
// renderer, made once where the windows' scene graph draws with OpenGL.
#include <QGuiApplication>
#include <QQuickWindow>

#include "bridge/gpu_texture.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/window_context.hpp"

namespace ui_core {

DesktopServices::DesktopServices() = default;

// The renderer goes after the windows (their sessions' textures went with them), and
// the core is told GPU textures are gone.
DesktopServices::~DesktopServices() = default;

void DesktopServices::start_gpu_textures() {
  if (gpu_textures || !QGuiApplication::instance()) return;
  // Its textures are GL ones: a window drawn in software or by another API could not show
  // them, so the sessions stay on their pixel buffers there.
  if (QQuickWindow::graphicsApi() != QSGRendererInterface::OpenGL) {
    JVQ_INFO(kLogTarget, "no GPU texture rendering: the windows are not drawn with OpenGL");
    return;
  }
  auto renderer = std::make_unique<bridge::GpuTextureRenderer>();
  if (renderer->available()) gpu_textures = std::move(renderer);
}

}  // namespace ui_core
