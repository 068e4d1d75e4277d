#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/login_dialogs.hpp"
#include "ui_core/window_context.hpp"

namespace ui_core {

namespace {
// Window thread only.
ProductLoginDialog& product_login_dialog() {
  static ProductLoginDialog dialog;
  return dialog;
}
ProductLoginDialog& classic_login_dialog() {
  static ProductLoginDialog dialog;
  return dialog;
}
}  // namespace

void set_product_login_dialog(ProductLoginDialog dialog) { product_login_dialog() = std::move(dialog); }
void set_classic_login_dialog(ProductLoginDialog dialog) { classic_login_dialog() = std::move(dialog); }

QFuture<std::optional<bool>> loginDialog(WindowContext& w) {
  if (w.product() && product_login_dialog()) return product_login_dialog()(w);
  if (!w.product() && classic_login_dialog()) return classic_login_dialog()(w);
  JVQ_WARN(kLogTarget, "loginDialog: no sign-in dialog in this look");
  return QtFuture::makeReadyFuture(std::optional<bool>());
}

}  // namespace ui_core
