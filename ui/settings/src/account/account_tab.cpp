/*
 * Turns the window's user model into what the Account tab shows: the button's label, the name, the
 * handle and the avatar. A change of the model leads to `rebuild`, which renews the avatar and
 * tells the view to read everything again.
 */
#include "bridge/call.hpp"
#include "bridge/guarded.hpp"
#include "ui_core/login_dialogs.hpp"
#include "ui_core/window_context.hpp"
#include "ui_settings/account.hpp"

namespace ui_settings {

AccountTabState::AccountTabState(ui_core::WindowContext& w) : w_(w) {
  title = w.translate(QStringLiteral("Account"));
  if (ui_core::FFI* global = w.globalFFI()) {
    user_ = &global->model<ui_models::UserModel>(w);
    connect(user_.data(), &ui_models::UserModel::changed, this, &AccountTabState::rebuild);
  }
  rebuild();
}

AccountTabState::~AccountTabState() = default;

bool AccountTabState::signedIn() const { return user_ && user_->isLogin(); }

// With name "Bob" and user "bob" the label reads "Logout (Bob (@bob))".
QString AccountTabState::buttonLabel() const {
  if (!signedIn()) return w_.translate(QStringLiteral("Login"));
  return w_.translate(QStringLiteral("Logout")) + QStringLiteral(" (") + user_->accountLabelWithHandle() + u')';
}

QString AccountTabState::displayName() const { return user_ ? user_->displayNameOrUserName() : QString(); }

QString AccountTabState::handle() const { return signedIn() ? u'@' + user_->userNameText() : QString(); }

void AccountTabState::rebuild() {
  avatar_.reset();
  if (signedIn()) {
    QString shown;
    if (auto* impl = w_.ffi().impl()) {
      const QString avatar = user_->avatarText();
      shown = bridge::call_guarded(ui_abi::Op::mainResolveAvatarUrl, [&] { return impl->mainResolveAvatarUrl(avatar); });
    }
    auto model = std::make_unique<ui_core::AvatarModel>(shown);
    // A model that has only the fallback to show is dropped, so a null avatar tells the view that
    // there is no picture.
    if (!model->fallback) avatar_ = std::move(model);
  }
  emit changed();
}

void AccountTabState::press() {
  // Signing out is confirmed first; signing in opens the look's own dialog.
  if (signedIn()) return logOutConfirmDialog(w_);
  (void)ui_core::loginDialog(w_);
}

}  // namespace ui_settings
