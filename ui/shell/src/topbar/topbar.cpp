#include "ui_shell/topbar.hpp"

#include <QTextBoundaryFinder>
#include <QVariantMap>

#include "bridge/guarded.hpp"
#include "ui_core/window_context.hpp"
#include "ui_models/server_model.hpp"
#include "ui_shell/account.hpp"
#include "ui_shell/shell.hpp"

namespace ui_shell {

QString vqk_monogram(const QString& user_name) {
  if (user_name.isEmpty()) return QStringLiteral("?");
  QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, user_name);
  const qsizetype end = f.toNextBoundary();
  return user_name.left(end > 0 ? end : 1).toUpper();
}

void vqk_copy_id_field(ui_core::WindowContext& w) {
  auto& server = w.globalFFI()->model<ui_models::ServerModel>(w);
  w.services().clipboard.set_text(server._serverId.text());
  w.showToast(w.lt(QStringLiteral("已复制本机 ID"), QStringLiteral("ID copied")));
}

VqkTopbar::VqkTopbar(ui_core::WindowContext& w, ShellModel& shell, std::shared_ptr<ui_core::ObservableText> user_name)
    : w_(w), shell_(shell), user_name_(std::move(user_name)) {
  loginDialog = [&w] { (void)vqkLoginDialog(w); };
  changePasswordDialog = [&w] { vqkChangePasswordDialog(w); };
  bindEmailDialog = [&w] { vqkBindEmailDialog(w); };
  logOutConfirmDialog = [&w] { ui_shell::logOutConfirmDialog(w); };
  if (auto* impl = w.ffi().impl())
    accounts_enabled_ = !bridge::call_guarded(ui_abi::Op::isDisableAccount, [&] { return impl->isDisableAccount(); });
  connect(user_name_.get(), &ui_core::ObservableText::changed, this, &VqkTopbar::userChanged);
}

QVariantList VqkTopbar::moreEntries() const {
  QVariantList out;
  auto entry = [&](int value, const char* zh, const char* en) {
    out << QVariantMap{{"value", value}, {"label", w_.lt(QString::fromUtf8(zh), QString::fromUtf8(en))}};
  };
  if (signedIn()) {
    entry(kCopyId, "复制本机 ID", "Copy ID");
    entry(kRefreshPassword, "刷新一次性密码", "Refresh password");
    out << QVariantMap{{"divider", true}};
  }
  entry(kSettings, "设置…", "Settings…");
  return out;
}

QVariantList VqkTopbar::accountEntries() const {
  auto entry = [&](int value, const char* zh, const char* en, bool destructive = false) {
    return QVariantMap{{"value", value},
                       {"label", w_.lt(QString::fromUtf8(zh), QString::fromUtf8(en))},
                       {"destructive", destructive}};
  };
  return {entry(kChangePassword, "修改密码", "Change password"), entry(kBindEmail, "绑定 / 更换邮箱", "Bind email"),
          entry(kLogOut, "退出登录", "Log out", true)};
}

void VqkTopbar::chooseMore(int value) {
  switch (value) {
    case kCopyId:
      if (signedIn()) vqk_copy_id_field(w_);
      return;
    case kRefreshPassword:
      if (signedIn())
        if (auto* impl = w_.ffi().impl()) impl->mainUpdateTemporaryPassword();
      return;
    case kSettings:
      shell_.openSettingsFromTopbar();
      return;
    default:
      return;
  }
}

void VqkTopbar::chooseAccount(int value) {
  if (!signedIn()) return;
  switch (value) {
    case kChangePassword:
      return changePasswordDialog();
    case kBindEmail:
      return bindEmailDialog();
    case kLogOut:
      return logOutConfirmDialog();
    default:
      return;
  }
}

void VqkTopbar::openSettings() { shell_.openSettingsFromTopbar(); }

void VqkTopbar::signIn() { loginDialog(); }

}  // namespace ui_shell
