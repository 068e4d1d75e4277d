#include "bridge/guarded.hpp"
#include "ui_models/session.hpp"

namespace ui_models {

void ImageModel::updateUserTextureRender() {
  if (!parent_) return;
  bridge::CorvellaImpl& impl = parent_->impl();
  const bool value = bridge::call_guarded(ui_abi::Op::mainGetUseTextureRender,
                                          [&] { return impl.mainGetUseTextureRender(); });
  if (value == use_texture_render_) return;
  use_texture_render_ = value;
  emit changed();
}

void ImageModel::setUseTextureRender(bool value) {
  use_texture_render_ = value;
  emit changed();
}

}  // namespace ui_models
