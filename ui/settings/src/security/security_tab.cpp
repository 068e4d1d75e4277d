#include "security_tab.hpp"

#include "bridge/call.hpp"
#include "bridge/guarded.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/rules.hpp"
#include "ui_core/window_context.hpp"
#include "ui_home/password_dialog.hpp"
#include "ui_home/security_dialogs.hpp"
#include "ui_home/two_factor.hpp"
#include "ui_models/server_model.hpp"

namespace ui_settings {

using ui_abi::Op;

AccessMode access_mode_of(const QString& option) {
  if (option == QLatin1String("full")) return AccessMode::full;
  if (option == QLatin1String("view")) return AccessMode::view;
  return AccessMode::custom;
}

std::vector<PermissionRow> permission_rows(AccessMode mode, bool privacy_modes) {
  const std::optional<bool> fake = mode == AccessMode::full   ? std::optional<bool>(true)
                                   : mode == AccessMode::view ? std::optional<bool>(false)
                                                              : std::nullopt;
  const std::pair<const char*, const char*> rows[] = {
      {"Enable keyboard/mouse", "enable-keyboard"},   {"Enable clipboard", "enable-clipboard"},
      {"Enable file transfer", "enable-file-transfer"}, {"Enable audio", "enable-audio"},
      {"Enable camera", "enable-camera"},             {"Enable terminal", "enable-terminal"},
      {"Enable TCP tunneling", "enable-tunnel"},      {"Enable remote restart", "enable-remote-restart"},
      {"Enable recording session", "enable-record-session"}, {"Enable privacy mode", "enable-privacy-mode"}};
  std::vector<PermissionRow> out;
  for (const auto& [label, key] : rows) {
    if (!privacy_modes && QLatin1String(key) == QLatin1String("enable-privacy-mode")) continue;
    out.push_back({QString::fromLatin1(label), QString::fromLatin1(key), fake});
  }
  return out;
}

bool whitelist_in_use(const QString& option) { return !option.isEmpty() && option != QLatin1String(","); }

SecurityTabState::SecurityTabState(SettingsPageState& page)
    : SettingsTabState(page, page.flags().installed, QStringLiteral("Unlock Security Settings")) {
  ui_core::WindowContext& w = window();
  if (w.globalFFI()) {
    server_ = &w.globalFFI()->model<ui_models::ServerModel>(w);
    server_facts_ = serverFacts();
    // The card shows the stored password options without waiting for the model's tick.
    (void)server_->updatePasswordModel();
    connect(server_, &ui_models::ServerModel::changed, this, [this] {
      // The password and ID cards follow the model; the rest stays as typed.
      const QString now = serverFacts();
      if (now == server_facts_) return;
      server_facts_ = now;
      rebuild();
    });
  }
  rebuild();
}

QString SecurityTabState::serverFacts() const {
  if (!server_) return {};
  return QStringList{server_->approveMode(), server_->verificationMethod(), server_->temporaryPasswordLength(),
                     server_->allowNumericOneTimePassword ? QStringLiteral("1") : QStringLiteral("0"),
                     server_->connectStatusNum > 0 ? QStringLiteral("1") : QStringLiteral("0")}
      .join(QLatin1Char('|'));
}

OptionCheckBox& SecurityTabState::option(SettingsCard& c, const QString& label, const QString& key,
                                         OptionCheckBox::Options o) {
  o.enabled = o.enabled && !locked();
  return c.add<OptionCheckBox>(window(), label, key, std::move(o), gate());
}

void SecurityTabState::build(std::vector<std::unique_ptr<SettingsCard>>& cards) {
  auto* impl = window().ffi().impl();
  tfa_ = impl && bridge::call_guarded(Op::mainHasValid2FaSync, [&] { return impl->mainHasValid2FaSync(); });
  bot_ = impl && bridge::call_guarded(Op::mainHasValidBotSync, [&] { return impl->mainHasValidBotSync(); });
  permissions(cards);
  password(cards);
  tfaCard(cards);
  if (!ui_home::isChangeIdDisabled(window())) changeId(cards);
  more(cards);
}

void SecurityTabState::permissions(std::vector<std::unique_ptr<SettingsCard>>& cards) {
  ui_core::WindowContext& w = window();
  SettingsCard& c = card(cards, QStringLiteral("permissions"), QStringLiteral("Permissions"));
  const AccessMode mode = access_mode_of(w.optionSync(QStringLiteral("access-mode")));
  const QString custom = ui_core::CustomDefaults::of(w.isCustomClient()).access_mode;
  const QString selected = mode == AccessMode::full ? QStringLiteral("full")
                           : mode == AccessMode::view ? QStringLiteral("view")
                                                      : QString();
  QPointer<SecurityTabState> self(this);
  c.add<ComboRow>(
       QString(), QStringList{custom, QStringLiteral("full"), QStringLiteral("view")},
       QStringList{translate(QStringLiteral("Custom")), translate(QStringLiteral("Full Access")), translate(QStringLiteral("Screen Share"))},
       selected,
       [self](const QString& key) {
         auto* impl = self ? self->window().ffi().impl() : nullptr;
         if (!impl) return;
         bridge::when_done(
             impl->mainSetOption(QStringLiteral("access-mode"), key), self.data(), [self] { self->rebuild(); },
             [](const std::exception& e) { JVQ_WARN(kLogTarget, "access-mode: {}", e.what()); });
       },
       !locked() && !w.isOptionFixed(QStringLiteral("access-mode")), gate())
      .setObjectName(QStringLiteral("access-mode"));
  auto* impl = w.ffi().impl();
  const QString privacy =
      impl ? bridge::call_guarded(Op::mainSupportedPrivacyModeImpls,
                                  [&] { return impl->mainSupportedPrivacyModeImpls(); })
           : QString();
  for (const PermissionRow& p : permission_rows(mode, privacy != QLatin1String("[]"))) {
    OptionCheckBox::Options o;
    o.fakeValue = p.fake;
    option(c, translate(p.label), p.key, std::move(o));
  }
}

void SecurityTabState::password(std::vector<std::unique_ptr<SettingsCard>>& cards) {
  if (!server_) return;
  ui_core::WindowContext& w = window();
  SettingsCard& c = card(cards, QStringLiteral("password"), QStringLiteral("Password"));
  const QString both = w.isCustomClient() ? QStringLiteral("password-click") : QString();
  const QStringList modes{QStringLiteral("password"), QStringLiteral("click"), both};
  const QString approve = server_->approveMode();
  const QString approve_default = ui_core::CustomDefaults::of(w.isCustomClient()).approve_mode;
  QPointer<SecurityTabState> self(this);
  c.add<ComboRow>(
       QString(), modes,
       QStringList{translate(QStringLiteral("Accept sessions via password")), translate(QStringLiteral("Accept sessions via click")),
                   translate(QStringLiteral("Accept sessions via both"))},
       modes.contains(approve) ? approve : approve_default,
       [self](const QString& key) {
         if (self && self->server_) (void)self->server_->setApproveMode(key);
       },
       !locked() && !w.isOptionFixed(QStringLiteral("approve-mode")), gate())
      .setObjectName(QStringLiteral("approve-mode"));
  if (approve == QLatin1String("click")) return;

  const QString method = server_->verificationMethod();
  const bool temporary = method != QLatin1String("use-permanent-password");
  const bool permanent = method != QLatin1String("use-temporary-password");
  auto apply = [self](const QString& key) {
    if (!self || !self->server_) return;
    QPointer<ui_models::ServerModel> server(self->server_);
    bridge::when_done(
        server->setVerificationMethod(key), self.data(),
        [server] {
          if (server) (void)server->updatePasswordModel();
        },
        [](const std::exception& e) { JVQ_WARN(kLogTarget, "verification method: {}", e.what()); });
  };
  auto radio = [&](const char* key, const char* label) {
    const QString k = QString::fromLatin1(key);
    std::function<void()> pick;
    if (!locked())
      pick = [self, k, apply] {
        if (!self) return;
        ui_core::WindowContext& win = self->window();
        if (k == QLatin1String("use-permanent-password") && !ui_home::isChangePermanentPasswordDisabled(win)) {
          auto* impl = win.ffi().impl();
          if (!impl) return;
          bridge::when_done(
              impl->mainGetCommon(QStringLiteral("permanent-password-set")), self.data(),
              [self, k, apply](const QString& set) {
                if (set == QLatin1String("true"))
                  apply(k);
                else
                  ui_home::setPasswordDialog(self->window(), [apply, k] { apply(k); });
              },
              [](const std::exception& e) { JVQ_WARN(kLogTarget, "permanent-password-set: {}", e.what()); });
          return;
        }
        apply(k);
      };
    c.add<RadioRow>(translate(QString::fromLatin1(label)), method == k, std::move(pick), gate()).setObjectName(k);
  };
  radio("use-temporary-password", "Use one-time password");
  const bool length_active = temporary && !locked();
  c.add<TextRow>(translate(QStringLiteral("One-time password length")) + QStringLiteral(":"), QString(), nullptr)
      .withIndent(2)
      .setObjectName(QStringLiteral("temporary-password-length"));
  const QString length = server_->temporaryPasswordLength();
  for (const char* l : {"6", "8", "10"}) {
    const QString v = QString::fromLatin1(l);
    std::function<void()> pick;
    if (length_active)
      pick = [self, v] {
        if (!self || !self->server_) return;
        QPointer<ui_models::ServerModel> server(self->server_);
        bridge::when_done(
            server->setTemporaryPasswordLength(v), self.data(),
            [server] {
              if (server) (void)server->updatePasswordModel();
            },
            [](const std::exception& e) { JVQ_WARN(kLogTarget, "password length: {}", e.what()); });
      };
    auto& r = c.add<RadioRow>(v, length == v, std::move(pick), gate());
    r.setObjectName(QStringLiteral("length-") + v);
    r.withIndent(4);
  }
  c.add<CheckRow>(translate(QStringLiteral("Numeric one-time password")), server_->allowNumericOneTimePassword,
                  temporary && !locked() && !w.isOptionFixed(QStringLiteral("allow-numeric-one-time-password")),
                  !temporary || locked(),
                  [self] {
                    if (self && self->server_) (void)self->server_->switchAllowNumericOneTimePassword();
                  },
                  gate())
      .withIndent(2)
      .setObjectName(QStringLiteral("allow-numeric-one-time-password"));
  radio("use-permanent-password", "Use permanent password");
  if (!ui_home::isChangePermanentPasswordDisabled(w)) {
    QPointer<ui_core::WindowContext> win(&w);
    c.add<ButtonRow>(
         translate(QStringLiteral("Set permanent password")),
         [win] {
           if (win) ui_home::setPasswordDialog(*win);
         },
         gate(), permanent && !locked())
        .withIndent(2)
        .setObjectName(QStringLiteral("setPermanentPassword"));
  }
  radio("use-both-passwords", "Use both passwords");
}

void SecurityTabState::tfaCard(std::vector<std::unique_ptr<SettingsCard>>& cards) {
  ui_core::WindowContext& w = window();
  SettingsCard& c = card(cards, QStringLiteral("2fa"), QStringLiteral("2FA"));
  QPointer<SecurityTabState> self(this);
  c.add<CheckRow>(translate(QStringLiteral("enable-2fa-title")), tfa_, !locked(), locked(),
                  [self] {
                    if (self) self->onChanged(!self->tfa_);
                  },
                  gate())
      .setObjectName(QStringLiteral("2fa"));
  if (!tfa_) return;
  auto& bot = c.add<CheckRow>(translate(QStringLiteral("Telegram bot")), bot_, !locked(), locked(),
                              [self] {
                                if (self) self->onChangedBot(!self->bot_);
                              },
                              gate());
  bot.withTip(translate(QStringLiteral("enable-bot-tip"))).withIndent(3);
  bot.setObjectName(QStringLiteral("bot"));
  OptionCheckBox::Options o;
  o.update = [self](bool) {
    if (self) self->rebuild();
  };
  option(c, translate(QStringLiteral("Enable trusted devices")), QStringLiteral("enable-trusted-devices"), std::move(o))
      .withTip(translate(QStringLiteral("enable-trusted-devices-tip")))
      .withIndent(3);
  if (w.mainGetBoolOptionSync(QStringLiteral("enable-trusted-devices"))) {
    QPointer<ui_core::WindowContext> win(&w);
    c.add<ButtonRow>(
         translate(QStringLiteral("Manage trusted devices")),
         [win] {
           if (win) (void)ui_home::manageTrustedDeviceDialog(*win);
         },
         gate(), !locked())
        .withIndent(3)
        .setObjectName(QStringLiteral("manageTrustedDevices"));
  }
}

void SecurityTabState::onChanged(bool wanted) {
  if (!writable()) return;
  QPointer<SecurityTabState> self(this);
  auto change = [self] {
    if (self) (void)ui_home::change2fa(self->window(), [self] {
        if (self) self->update();
      });
  };
  if (!wanted) {
    ui_home::CommonConfirmDialog(window(), window().dialogs(), translate(QStringLiteral("cancel-2fa-confirm-tip")), change);
    return;
  }
  change();
}

void SecurityTabState::onChangedBot(bool wanted) {
  if (!writable()) return;
  QPointer<SecurityTabState> self(this);
  auto change = [self] {
    if (self) (void)ui_home::changeBot(self->window(), [self] {
        if (self) self->updateBot();
      });
  };
  if (!wanted) {
    ui_home::CommonConfirmDialog(window(), window().dialogs(), translate(QStringLiteral("cancel-bot-confirm-tip")), change);
    return;
  }
  change();
}

void SecurityTabState::update() { rebuild(); }

void SecurityTabState::updateBot() { rebuild(); }

void SecurityTabState::changeId(std::vector<std::unique_ptr<SettingsCard>>& cards) {
  SettingsCard& c = card(cards, QStringLiteral("id"), QStringLiteral("ID"));
  QPointer<ui_core::WindowContext> win(&window());
  c.add<ButtonRow>(
       translate(QStringLiteral("Change ID")),
       [win] {
         if (win) ui_home::changeIdDialog(*win);
       },
       gate(), !locked() && server_ && server_->connectStatusNum > 0)
      .setObjectName(QStringLiteral("changeId"));
}

void SecurityTabState::numberRow(SettingsCard& c, const char* switch_key, const char* value_key, const char* label,
                                 const char* hint) {
  ui_core::WindowContext& w = window();
  const QString sk = QString::fromLatin1(switch_key), vk = QString::fromLatin1(value_key);
  const bool on = ui_core::option2bool(sk, w.optionSync(sk));
  if (!on) return;
  QPointer<ui_core::WindowContext> win(&w);
  c.add<NumberRow>(
       translate(QString::fromLatin1(label)), QString::fromLatin1(hint), w.optionSync(vk), !locked() && !w.isOptionFixed(vk),
       [win, vk](const QString& text) {
         auto* impl = win ? win->ffi().impl() : nullptr;
         return impl ? impl->mainSetOption(vk, text) : QtFuture::makeReadyFuture();
       },
       gate())
      .withIndent(2)
      .setObjectName(vk);
}

void SecurityTabState::whitelistRow(SettingsCard& c, const char* key, const char* label, const char* tip, bool ip) {
  ui_core::WindowContext& w = window();
  const QString k = QString::fromLatin1(key);
  QPointer<SecurityTabState> self(this);
  auto& row = c.add<CheckRow>(
      translate(QString::fromLatin1(label)), whitelist_in_use(w.optionSync(k)), !locked() && !w.isOptionFixed(k), locked(),
      [self, ip, k] {
        if (!self) return;
        auto update = [self, k] {
          if (!self) return;
          if (auto* c = self->card(QStringLiteral("more")))
            if (auto* r = qobject_cast<CheckRow*>(c->row(k))) r->set(whitelist_in_use(self->window().optionSync(k)));
        };
        (void)(ip ? ui_home::changeWhiteList(self->window(), update) : ui_home::changeIdWhiteList(self->window(), update));
      },
      gate());
  row.setWarning(true);
  row.withTip(translate(QString::fromLatin1(tip)));
  row.setObjectName(k);
}

void SecurityTabState::more(std::vector<std::unique_ptr<SettingsCard>>& cards) {
  ui_core::WindowContext& w = window();
  const BuildFlags& b = page().flags();
  SettingsCard& c = card(cards, QStringLiteral("more"), QStringLiteral("Security"));
  QPointer<SecurityTabState> self(this);
  auto rebuild_after = [self](bool) {
    if (self) self->rebuild();
  };
  option(c, w.lt(QStringLiteral("允许远程操作 Quillon 设置"), QStringLiteral("Allow remote operation of Quillon settings")),
         QStringLiteral("allow-remote-config-modification"));
  OptionCheckBox::Options lan;
  lan.reverse = true;
  option(c, translate(QStringLiteral("Deny LAN discovery")), QStringLiteral("enable-lan-discovery"), std::move(lan));
  if (!b.product) {
    OptionCheckBox::Options o;
    o.update = rebuild_after;
    option(c, translate(QStringLiteral("Enable direct IP access")), QStringLiteral("direct-server"), std::move(o));
    numberRow(c, "direct-server", "direct-access-port", "Port", "21118");
  }
  whitelistRow(c, "whitelist", "Use IP Whitelisting", "whitelist_tip", true);
  whitelistRow(c, "id-whitelist", "Use ID whitelisting", "id_whitelist_tip", false);
  {
    OptionCheckBox::Options o;
    o.update = rebuild_after;
    option(c, translate(QStringLiteral("auto_disconnect_option_tip")), QStringLiteral("allow-auto-disconnect"), std::move(o));
    numberRow(c, "allow-auto-disconnect", "auto-disconnect-timeout", "Timeout in minutes", "10");
  }
  option(c, translate(QStringLiteral("keep-awake-during-incoming-sessions-label")),
         QStringLiteral("keep-awake-during-incoming-sessions"));
  if (b.installed)
    option(c, translate(QStringLiteral("allow-only-conn-window-open-tip")), QStringLiteral("allow-only-conn-window-open"));
  if (b.installed && !ui_home::isUnlockPinDisabled(w)) {
    auto* impl = w.ffi().impl();
    const QString pin =
        impl ? bridge::call_guarded(Op::mainGetUnlockPin, [&] { return impl->mainGetUnlockPin(); }) : QString();
    // Active whenever unlocked: the PIN has no option of its own to be fixed.
    c.add<CheckRow>(translate(QStringLiteral("Unlock with PIN")), !pin.isEmpty(), !locked(), locked(),
                    [self, pin] {
                      if (!self) return;
                      ui_home::changeUnlockPinDialog(self->window(), pin, [self] {
                        if (self) self->rebuild();
                      });
                    },
                    gate())
        .setObjectName(QStringLiteral("unlockPin"));
  }
}

std::unique_ptr<QObject> make_security_tab(SettingsPageState& page) { return std::make_unique<SecurityTabState>(page); }

}  // namespace ui_settings
