#include "ui_models/voice_call.hpp"

#include "ui_models/session.hpp"

namespace ui_models {

VoiceCallModel& VoiceCallModel::of(FFI& ffi) {
  if (auto* found = ffi.findChild<VoiceCallModel*>(QString(), Qt::FindDirectChildrenOnly)) return *found;
  return *new VoiceCallModel(&ffi);
}

void VoiceCallModel::setStatus(VoiceCallStatus status) {
  if (status == status_) return;
  status_ = status;
  emit changed();
}

}  // namespace ui_models
