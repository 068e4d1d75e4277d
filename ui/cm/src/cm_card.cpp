#include "ui_cm/cm_card.hpp"

#include <QColor>

#include "bridge/call.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_cm/click_guard.hpp"
#include "ui_cm/cm_call.hpp"
#include "ui_core/platform_ffi.hpp"
#include "ui_core/rules.hpp"
#include "ui_core/window_context.hpp"

namespace ui_cm {

using ui_models::ClientType;

PanelState panel_state(const ui_models::ClientFields& c) {
  if (!c.authorized) return PanelState::accept;
  return c.disconnected ? PanelState::disconnected : PanelState::authorized;
}

std::vector<CmPerm> cm_perms(ClientType type, bool privacyOffered) {
  static const std::vector<CmPerm> all = {
      {"keyboard", "Enable keyboard/mouse", "键盘鼠标", "Keyboard", "cm-keyboard", 0xFF007AFF},
      {"clipboard", "Enable clipboard", "剪贴板", "Clipboard", "cm-clipboard", 0xFFFF9500},
      {"audio", "Enable audio", "声音", "Audio", "speaker", 0xFFFF2D55},
      {"file", "Enable file copy and paste", "文件", "Files", "folder", 0xFF5856D6},
      {"restart", "Enable remote restart", "远程重启", "Restart", "cm-restart", 0xFF30B0C7},
      {"recording", "Enable recording session", "录屏", "Record", "cm-record", 0xFFFF3B30},
      {"privacy_mode", "Enable privacy mode", "隐私模式", "Privacy", "cm-eye-off", 0xFFAF52DE},
  };
  if (type == ClientType::camera) return {all[2], all[5]};
  std::vector<CmPerm> out(all.begin(), all.begin() + 6);
  if (privacyOffered) out.push_back(all[6]);
  return out;
}

bool* perm_flag(ui_models::ClientFields& c, const QString& name) {
  if (name == QLatin1String("keyboard")) return &c.keyboard;
  if (name == QLatin1String("clipboard")) return &c.clipboard;
  if (name == QLatin1String("audio")) return &c.audio;
  if (name == QLatin1String("file")) return &c.file;
  if (name == QLatin1String("restart")) return &c.restart;
  if (name == QLatin1String("recording")) return &c.recording;
  if (name == QLatin1String("privacy_mode")) return &c.privacyMode;
  return nullptr;
}

QString format_duration(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  const std::int64_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
  auto two = [](std::int64_t v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); };
  return two(h) + QLatin1Char(':') + two(m) + QLatin1Char(':') + two(s);
}

QString monogram(const QString& name) {
  const QString t = name.trimmed();
  if (t.isEmpty()) return QStringLiteral("?");
  // A character outside the basic plane is two code units.
  const int n = t.at(0).isHighSurrogate() && t.size() > 1 ? 2 : 1;
  return t.left(n).toUpper();
}

CmCardModel::CmCardModel(ui_core::WindowContext& w, ui_models::ServerModel& server, ui_models::Client& client,
                         ClickGuard& guard, CardEnv env)
    : w_(w), server_(server), client_(&client), guard_(guard), env_(std::move(env)), product_(w.product()) {
  // Only a bounded data: image shows; an address would fetch what the peer chose.
  avatar_ = std::make_unique<ui_core::AvatarModel>(client.avatar);
  if (ui_core::avatar_source(client.avatar).kind != ui_core::AvatarSource::Data) {
    avatar_->source = QUrl();
    avatar_->fallback = true;
  }
  connect(&client, &ui_models::Client::changed, this, &CmCardModel::changed);
  connect(&server, &ui_models::ServerModel::changed, this, &CmCardModel::changed);
  call_ = std::make_unique<CmCallModel>(w, client, guard);
  call_->noAudioInput = [this] {
    if (noAudioInput) noAudioInput();
  };
  tick_ = w.timers().periodic(kTickMs, [this] {
    if (!client_ || !client_->authorized || client_->disconnected) return;
    ++elapsed_;
    emit elapsedChanged();
  });
}

CmCardModel::~CmCardModel() = default;

QObject* CmCardModel::callObject() const { return call_.get(); }

PanelState CmCardModel::panelState() const {
  return client_ ? panel_state(*client_) : PanelState::disconnected;
}

bool CmCardModel::canElevate() const {
  return client_ && env_.canElevate && env_.canElevate() && server_.showElevation() &&
         client_->type_() == ClientType::remote;
}

QVariantList CmCardModel::buttonRows() const {
  QVariantList rows;
  if (!client_) return rows;
  auto button = [this](const char* key, const char* text, const char* tone, const char* icon,
                       const char* tooltip = nullptr) {
    QVariantMap b{{QStringLiteral("key"), QString::fromLatin1(key)},
                  {QStringLiteral("text"), w_.translate(QString::fromUtf8(text))},
                  {QStringLiteral("tone"), QString::fromLatin1(tone)},
                  {QStringLiteral("icon"), QString::fromLatin1(icon)},
                  {QStringLiteral("tooltip"), tooltip ? w_.translate(QString::fromLatin1(tooltip)) : QString()}};
    return QVariant(b);
  };
  switch (panelState()) {
    case PanelState::accept: {
      const bool showAccept = server_.approveMode() != QLatin1String("password");
      const bool offerAcceptElevate =
          canElevate() && env_.buildinOption &&
          env_.buildinOption(QStringLiteral("hide-elevate-button-in-accept-window")) != QLatin1String("Y");
      if (offerAcceptElevate && showAccept)
        rows.push_back(QVariantList{button("acceptElevate", "Accept and Elevate", "green", "cm-shield",
                                           "accept_and_elevate_btn_tooltip")});
      QVariantList last{button("cancel", "Cancel", "destructive", "")};
      if (showAccept) last.push_back(button("accept", "Accept", "primary", ""));
      rows.push_back(last);
      break;
    }
    case PanelState::authorized:
      // The product look shows the call as cards above the rows.
      if (client_->inVoiceCall && !product_)
        rows.push_back(QVariantList{button("audioInput", "Audio input", "secondary", "mic"),
                                    button("stopVoice", "Stop voice call", "destructive", "cm-phone")});
      if (client_->incomingVoiceCall && !product_)
        rows.push_back(QVariantList{button("voiceAccept", "Accept", "green", "cm-phone"),
                                    button("voiceDismiss", "Dismiss", "destructive", "cm-phone")});
      if (client_->fromSwitch) rows.push_back(QVariantList{button("switchBack", "Switch Sides", "indigo", "cm-switch")});
      if (canElevate()) rows.push_back(QVariantList{button("elevate", "Elevate", "tinted", "cm-shield")});
      rows.push_back(QVariantList{button("disconnect", "Disconnect", "destructive", "cm-clear")});
      break;
    case PanelState::disconnected:
      rows.push_back(QVariantList{button("close", "Close", "primary", "")});
      break;
  }
  return rows;
}

bool CmCardModel::showBoard() const {
  if (!client_ || client_->disconnected) return false;
  const ClientType t = client_->type_();
  return t == ClientType::remote || t == ClientType::camera;
}

bool CmCardModel::editable() const {
  return !env_.buildinOption ||
         env_.buildinOption(QStringLiteral("enable-perm-change-in-accept-window")) != QLatin1String("N");
}

QVariantList CmCardModel::perms() const {
  QVariantList out;
  if (!client_) return out;
  const bool privacy = env_.privacyModeImpls && env_.privacyModeImpls() != QLatin1String("[]");
  for (const CmPerm& p : cm_perms(client_->type_(), privacy)) {
    bool* flag = perm_flag(*client_, p.name);
    const bool on = flag && *flag;
    out.push_back(QVariantMap{
        {QStringLiteral("name"), p.name},
        {QStringLiteral("label"), product_ ? w_.lt(p.zh, p.en) : w_.translate(p.tooltip)},
        {QStringLiteral("tooltip"), w_.translate(p.tooltip) + QStringLiteral(": ") +
                                        (on ? QStringLiteral("ON") : QStringLiteral("OFF"))},
        {QStringLiteral("icon"), p.icon},
        {QStringLiteral("colour"), QColor::fromRgba(p.colour)},
        {QStringLiteral("value"), on}});
  }
  return out;
}

QString CmCardModel::statusText() const {
  if (!client_) return {};
  if (client_->authorized)
    return w_.translate(client_->disconnected ? QStringLiteral("Disconnected") : QStringLiteral("Connected"));
  return w_.translate(QStringLiteral("Request access to your device")) + QStringLiteral("...");
}

QString CmCardModel::statusDot() const {
  if (!client_ || !client_->authorized) return QStringLiteral("orange");
  return client_->disconnected ? QStringLiteral("gray") : QStringLiteral("green");
}

bool CmCardModel::showElapsed() const { return client_ && client_->authorized; }

QVariantMap CmCardModel::pill() const {
  if (!client_) return {};
  auto make = [](QString text, const char* colour, const char* icon) {
    return QVariantMap{{QStringLiteral("text"), std::move(text)},
                       {QStringLiteral("colour"), QString::fromLatin1(colour)},
                       {QStringLiteral("icon"), QString::fromLatin1(icon)}};
  };
  switch (client_->type_()) {
    case ClientType::remote:
      return make(w_.lt(QStringLiteral("远程控制"), QStringLiteral("Remote control")), "blue", "monitor");
    case ClientType::file:
      return make(w_.translate(QStringLiteral("Transfer file")), "orange", "folder");
    case ClientType::camera:
      return make(w_.translate(QStringLiteral("View camera")), "green", "cm-camera");
    case ClientType::portForward:
      return make(w_.translate(QStringLiteral("Port Forward: ")) + client_->portForward, "indigo", "cm-arrows");
    case ClientType::terminal:
      return make(w_.translate(QStringLiteral("Terminal")), "gray", "cm-code");
  }
  return {};
}

QStringList CmCardModel::kindLines() const {
  QStringList out;
  if (!client_) return out;
  if (client_->isTerminal) out << w_.translate(QStringLiteral("Terminal"));
  if (client_->isFileTransfer) out << w_.translate(QStringLiteral("Transfer file"));
  if (client_->isViewCamera) out << w_.translate(QStringLiteral("View camera"));
  if (!client_->portForward.isEmpty()) out << w_.translate(QStringLiteral("Port Forward: ")) + client_->portForward;
  return out;
}

bool CmCardModel::showSideButton() const {
  // The file log of a file transfer, the chat of a remote-control or camera connection.
  if (!client_ || !client_->authorized) return false;
  const ClientType t = client_->type_();
  return t == ClientType::file || t == ClientType::remote || t == ClientType::camera;
}

QString CmCardModel::sideButtonIcon() const {
  return client_ && client_->type_() == ClientType::file ? QStringLiteral("cm-docs") : QStringLiteral("cm-chat");
}

QString CmCardModel::monogramText() const { return client_ ? monogram(client_->name) : QStringLiteral("?"); }

QString CmCardModel::boardTitle() const {
  return product_ ? w_.lt(QStringLiteral("允许对方使用（点击收回/恢复）"), QStringLiteral("Allow remote side to use"))
                  : w_.translate(QStringLiteral("Permissions"));
}

QString CmCardModel::fallbackColour() const {
  return client_ ? QColor::fromRgba(ui_core::str2color(client_->name)).name(QColor::HexArgb) : QString();
}

void CmCardModel::press(const QString& key) {
  if (!client_) return;
  QPointer<CmCardModel> self(this);
  guard_.check(client_->id, [self, key] {
    if (self) self->act(key);
  });
}

void CmCardModel::act(const QString& key) {
  if (!client_) return;
  auto* impl = w_.ffi().impl();
  if (!impl) return;
  const std::int32_t id = client_->id;
  auto logged = [](const char* what) {
    return [what](const std::exception& e) { JVQ_DEBUG(kLogTarget, "{} failed: {}", what, e.what()); };
  };
  auto fire = [&](QFuture<void> f, const char* what) { bridge::when_done(f, this, [] {}, logged(what)); };
  auto elevate = [&] {
    server_.setShowElevation(false);
    fire(impl->cmElevatePortable(id), "cmElevatePortable");
  };
  if (key == QLatin1String("accept") || key == QLatin1String("acceptElevate")) {
    server_.sendLoginResponse(client_);
    if (key == QLatin1String("acceptElevate")) elevate();
    if (minimize) minimize();
  } else if (key == QLatin1String("elevate")) {
    elevate();
    if (minimize) minimize();
  } else if (key == QLatin1String("cancel") || key == QLatin1String("disconnect")) {
    fire(impl->cmCloseConnection(id), "cmCloseConnection");
  } else if (key == QLatin1String("switchBack")) {
    fire(impl->cmSwitchBack(id), "cmSwitchBack");
  } else if (key == QLatin1String("voiceAccept") || key == QLatin1String("voiceDismiss")) {
    call_->handleVoiceCall(key == QLatin1String("voiceAccept"));
  } else if (key == QLatin1String("stopVoice")) {
    call_->closeVoiceCall();
  } else if (key == QLatin1String("close")) {
    QPointer<CmCardModel> self(this);
    bridge::when_done(
        impl->cmRemoveDisconnectedConnection(id), this,
        [self] {
          if (!self) return;
          auto* impl = self->w_.ffi().impl();
          if (!impl) return;
          bridge::when_done(
              impl->cmGetClientsLength(), self.data(),
              [self](auto n) {
                if (self && n == 0 && self->closeWindow) self->closeWindow();
              },
              [](const std::exception& e) { JVQ_DEBUG(kLogTarget, "cmGetClientsLength failed: {}", e.what()); });
        },
        logged("cmRemoveDisconnectedConnection"));
  }
}

void CmCardModel::toggle(const QString& name) {
  if (!client_ || !editable()) return;
  QPointer<CmCardModel> self(this);
  guard_.check(client_->id, [self, name] {
    if (!self || !self->client_) return;
    bool* flag = perm_flag(*self->client_, name);
    auto* impl = self->w_.ffi().impl();
    if (!flag || !impl) return;
    const bool enabled = !*flag;
    *flag = enabled;
    self->client_->notify();
    QPointer<ui_models::Client> client = self->client_;
    bridge::when_done(
        impl->cmSwitchPermission(client->id, name, enabled), self.data(), [] {},
        [client, name, enabled](const std::exception& e) {
          JVQ_DEBUG(kLogTarget, "cmSwitchPermission {} failed: {}", name.toStdString(), e.what());
          if (!client) return;
          bool* f = perm_flag(*client, name);
          // Only while nothing newer has set it.
          if (f && *f == enabled) {
            *f = !enabled;
            client->notify();
          }
        });
  });
}

void CmCardModel::sidePage() {
  if (!client_ || !showSideButton()) return;
  QPointer<CmCardModel> self(this);
  guard_.check(client_->id, [self] {
    if (self && self->toggleSidePage) self->toggleSidePage();
  });
}

}  // namespace ui_cm
