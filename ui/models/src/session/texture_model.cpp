#include "ui_models/texture_model.hpp"

#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_models/session.hpp"

namespace ui_models {

void TextureModel::updateCurrentDisplay(int display) {
  if (!parent_) return;
  const int count = static_cast<int>(parent_->ffiModel()->pi.displays.size());
  if (display == -1) {
    for (int i = 0; i < count; ++i) tryCreateTexture(i);
    return;
  }
  // One display shows its lent frames unless the session draws through textures.
  if (parent_->imageModel()->useTextureRender()) tryCreateTexture(display);
  for (int i = 0; i < count; ++i)
    if (i != display) tryRemoveTexture(i);
}

void TextureModel::tryCreateTexture(int display) {
  bridge::FrameSource& source = parent_->imageModel()->source();
  if (source.handle(display)) return;
  TextureControl& c = ensureControl(display);
  if (!source.usePixelBufferTexture(display)) return;
  c.setRgbaTextureId(static_cast<std::int64_t>(source.handle(display)));
  // The sink's handle is both the id the view shows and the pointer the core was given.
  JVQ_INFO(kLogTarget, "create pixelbuffer texture: peerId: {} display:{}, textureId:{}, texturePtr:{}",
           parent_->id.toStdString(), display, c.rgbaTextureId, source.handle(display));
  emit controlChanged(display);
}

void TextureModel::removeTexture(int display) {
  bridge::FrameSource& source = parent_->imageModel()->source();
  const std::uintptr_t handle = source.handle(display);
  if (!handle) return;
  const bool gpu = source.gpuTexture(display) != nullptr;
  // Told to stop drawing into it first: the source registers 0 before the sink goes.
  source.removeTexture(display);
  if (gpu)
    JVQ_INFO(kLogTarget, "destroy gpu texture: peerId: {} display:{}, textureId:{}, output:{}",
             parent_->id.toStdString(), display, handle, handle);
  else
    JVQ_INFO(kLogTarget, "destroy pixelbuffer texture: peerId: {} display:{}, textureId:{}",
             parent_->id.toStdString(), display, handle);
}

void TextureModel::tryRemoveTexture(int display) {
  controls_.erase(display);
  if (!parent_->imageModel()->source().handle(display)) return;
  removeTexture(display);
  emit controlChanged(display);
}

void TextureModel::setTextureType(int display, bool gpu) {
  JVQ_INFO(kLogTarget, "setTextureType: display={}, isGpuTexture={}", display, gpu);
  TextureControl& c = ensureControl(display);
  if (!parent_) {
    c.setTextureType(gpu);
    return;
  }
  bridge::FrameSource& source = parent_->imageModel()->source();
  // The source holds one texture per display: the kind the core asks for replaces the
  // other, and the control follows the handle that is registered now.
  if (gpu && c.gpuTextureId == -1) {
    if (source.useGpuTexture(display)) {
      c.rgbaTextureId = -1;
      c.setGpuTextureId(static_cast<std::int64_t>(source.handle(display)));
      JVQ_INFO(kLogTarget, "create gpu texture: peerId: {} display:{}, textureId:{}, output:{}",
               parent_->id.toStdString(), display, c.gpuTextureId, source.handle(display));
    } else if (!source.handle(display)) {
      // A failed GPU texture may have taken the pixel buffer with it: back to a new one.
      c.rgbaTextureId = -1;
      if (source.usePixelBufferTexture(display))
        c.setRgbaTextureId(static_cast<std::int64_t>(source.handle(display)));
    }
  } else if (!gpu && source.gpuTexture(display)) {
    // The core reports the kind it drew a frame into, and it is given one texture: with
    // the GPU texture registered, a report of the pixel buffer was sent before it had it.
    // Taken, it would swap the texture back and the core's report of its GPU frame in
    // flight would swap it again, without end.
    JVQ_DEBUG(kLogTarget, "display {} stays on its GPU texture: the pixel buffer's report came before it", display);
    return;
  } else if (!gpu && c.rgbaTextureId == -1 && c.gpuTextureId != -1 &&
             source.usePixelBufferTexture(display)) {
    c.gpuTextureId = -1;
    c.setRgbaTextureId(static_cast<std::int64_t>(source.handle(display)));
  }
  c.setTextureType(gpu && c.gpuTextureId != -1);
  source.onItem(bridge::EventToUI{bridge::EventToUI::Texture{display, gpu}});
  emit controlChanged(display);
}

void TextureModel::onRemotePageDispose(bool closeSession) {
  if (!parent_) return;
  JVQ_DEBUG(kLogTarget, "textures of {} removed, session closed: {}", parent_->id.toStdString(),
            closeSession);
  for (const auto& [display, control] : controls_) removeTexture(display);
}

}  // namespace ui_models
