#include "ui_models/user_model.hpp"

#include "bridge/guarded.hpp"
#include "ui_core/window_context.hpp"

namespace ui_models {

UserModel::UserModel(ui_core::WindowContext& window) : w_(window) {
  connect(&networkError, &ui_core::ObservableText::changed, this, &UserModel::changed);
  connect(&isRequestServerError, &ui_core::ObservableBool::changed, this, &UserModel::changed);
}

QFuture<void> UserModel::refreshCurrentUser() {
  auto* impl = w_.ffi().impl();
  const bool disabled = impl && bridge::call_guarded(ui_abi::Op::isDisableAccount,
                                                     [&] { return impl->isDisableAccount(); });
  if (!disabled) {
    networkError.set(QString());
    isRequestServerError.set(false);
  }
  return QtFuture::makeReadyFuture();
}

}  // namespace ui_models
