#include "ui_home/home_page.hpp"

#include <QGuiApplication>
#include <QRegularExpression>

#include "bridge/call.hpp"
#include "bridge/guarded.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/msgbox.hpp"
#include "ui_core/window_context.hpp"
#include "ui_peers/window_peers.hpp"

extern void qml_register_types_Quillon_Home();

namespace ui_home {

namespace {

using ui_abi::Op;

const QString kStopService = QStringLiteral("stop-service");
const QString kDaemonTip = QStringLiteral("install_daemon_tip");

// buildInstallCard: the hidden cards become empty boxes; each present text translated.
HelpCard install_card(const CardFacts& f, const ui_core::Translator& tr, CardAction action,
                      const QString& title, const QString& content, const QString& button,
                      const QString& help = {}, const QString& link = {}, bool close = false) {
  if (f.hideHelpCards && content != kDaemonTip) return {};
  auto t = [&tr](const QString& s) { return s.isEmpty() ? s : tr(s); };
  return {action, t(title), t(content), t(button), t(help), link, close};
}

}  // namespace

std::optional<QString> checked_update_version(const QString& address) {
  if (!address.startsWith(kUpdateAddressBase)) return std::nullopt;
  const QString version = address.mid(kUpdateAddressBase.size());
  // Anchored: "$" alone would let a final line break through.
  static const QRegularExpression form(QRegularExpression::anchoredPattern(QStringLiteral("\\d+(\\.\\d+)*")));
  // \d would take other scripts' digits; the version is ASCII only.
  for (QChar c : version)
    if (c.unicode() > 0x7f) return std::nullopt;
  if (!form.match(version).hasMatch()) return std::nullopt;
  return version;
}

QString release_page_address(const QString& version) { return kReleasePageBase + version; }

HelpCard buildHelpCards(const CardFacts& f, const ui_core::Translator& tr) {
  const HomeBuild& b = f.build;
  if (!b.customClient && !f.updateUrl.isEmpty() && !f.updateCardClosed &&
      // Only the product's own build, whose links use its scheme.
      f.uriPrefix.contains(QLatin1String("quillon"))) {
    const QString content = tr(QStringLiteral("new-version-of-{") + f.appName + QStringLiteral("}-tip")) +
                            QStringLiteral(" (") + f.newVersion + QStringLiteral(").");
    if (f.hideHelpCards) return {};
    // The content is translated here already: the version must stay as it is.
    if (f.installed)
      return {CardAction::Update, tr(QStringLiteral("Status")), content, tr(QStringLiteral("Update")),
              tr(QStringLiteral("Changelog")), QString(), true};
    return {CardAction::Download, tr(QStringLiteral("Status")), content, tr(QStringLiteral("Download")), {}, {}, true};
  }
  if (!f.serviceErrorText.isEmpty())
    return install_card(f, tr, CardAction::None, {}, f.serviceErrorText, {});
  if (f.productCached && !b.outgoingOnly && f.permissionsMissing) {
    HelpCard guide;
    guide.action = CardAction::PermissionGuide;
    return guide;
  }
  const QString doc = tr(QStringLiteral("doc_mac_permission"));
  if (!b.outgoingOnly && !f.screenRecording)
    return install_card(f, tr, CardAction::ScreenRecording, QStringLiteral("Permissions"),
                        QStringLiteral("config_screen"), QStringLiteral("Configure"), QStringLiteral("Help"), doc);
  if (!b.outgoingOnly && !f.accessibility)
    return install_card(f, tr, CardAction::Accessibility, QStringLiteral("Permissions"),
                        QStringLiteral("config_acc"), QStringLiteral("Configure"), QStringLiteral("Help"), doc);
  if (!f.inputMonitoring)
    return install_card(f, tr, CardAction::InputMonitoring, QStringLiteral("Permissions"),
                        QStringLiteral("config_input"), QStringLiteral("Configure"), QStringLiteral("Help"), doc);
  if (!b.outgoingOnly && !f.serviceStopped && f.installed && !f.daemonInstalled)
    return install_card(f, tr, CardAction::InstallDaemon, {}, kDaemonTip, QStringLiteral("Install"));
  if (b.incomingOnly) {
    HelpCard quit;
    quit.action = CardAction::Quit;
    quit.button = tr(QStringLiteral("Quit"));
    return quit;
  }
  return {};
}

DesktopHomePageState::DesktopHomePageState(ui_core::WindowContext& w, LogoModel::Resolver resolve_logo)
    : w_(w), server_(w.globalFFI()->model<ui_models::ServerModel>(w)) {
  static const bool registered = [] {
    qml_register_types_Quillon_Home();
    return true;
  }();
  (void)registered;
  auto* impl = w.ffi().impl();
  if (impl) {
    build_.incomingOnly = bridge::call_guarded(Op::isIncomingOnly, [&] { return impl->isIncomingOnly(); });
    build_.outgoingOnly = bridge::call_guarded(Op::isOutgoingOnly, [&] { return impl->isOutgoingOnly(); });
    build_.disableSettings = bridge::call_guarded(Op::isDisableSettings, [&] { return impl->isDisableSettings(); });
  }
  build_.customClient = w.isCustomClient();
  shell_ = w.product() && !build_.incomingOnly;
  handleUpdate = [](const QString& address) {
    JVQ_INFO(kLogTarget, "update asked for with {}; the update flow is not here yet", address.toStdString());
  };
  quitApp = [] { QCoreApplication::quit(); };
  if (!resolve_logo)
    resolve_logo = [](bool) { return QtFuture::makeReadyFuture(std::optional<QString>()); };
  logo_ = std::make_unique<LogoModel>([&w] { return w.theme().dark(); }, std::move(resolve_logo));
  connect(&w.theme(), &ui_core::Theme::changed, logo_.get(), &LogoModel::brightnessChanged);
  block_ = std::make_unique<ui_core::RemoteBlockModel>(blocked_, [&w](ui_core::ObservableBool& flag) {
    w.shouldBeBlocked(flag, [&w] { return w.canBeBlocked(); });
  });

  // The page's start: the core's refresh note, the poll, the stop-service flag for the
  // online status, the incoming-only window size, the lifecycle.
  if (impl) impl->mainSetCommon(QStringLiteral("vqk-turn-refresh"), QString());
  w.registry().put(stopped_, kStopService);
  poll_timer_ = ui_core::periodic_immediate(w.timers(), kPollMs, [this] { poll(); });
  if (!build_.outgoingOnly)
    online_ = OnlineStatusModel::create(w, build_.incomingOnly, [this] {
      if (build_.incomingOnly && w_.isInHomePage()) schedule_window_size();
    });
  if (!build_.outgoingOnly) preset_ = std::make_unique<ui_core::PresetPasswordWarning>(w);
  if (build_.customClient) powered_ = std::make_unique<ui_core::PoweredBy>(w);
  ui_peers::WindowPeers* peers = ui_peers::WindowPeers::of(w);
  if (!build_.incomingOnly)
    connection_ = std::make_unique<ConnectionPage>(w, [this](const ui_core::ConnectArgs& r) {
      if (connectSession) return connectSession(r);
      JVQ_INFO(kLogTarget, "a session to {} was asked for; sessions do not open from here yet", r.id.toStdString());
      return QtFuture::makeReadyFuture();
    }, peers ? peers->makeLoader() : nullptr);
  if (connection_ && peers && !shell_) peer_tabs_ = std::make_unique<ui_peers::PeerTabPage>(*peers, w);
  connect(&server_, &ui_models::ServerModel::changed, this, &DesktopHomePageState::changed);
  connect(&w.state(), &ui_core::StateGlobal::changed, this, [this] {
    if (card_facts_url_ != w_.state().updateUrl()) rebuildCards();
  });
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &DesktopHomePageState::on_app_state);
  rebuildCards();
}

DesktopHomePageState::~DesktopHomePageState() {
  // Only the entry this page put: a later page's flag stays.
  auto found = w_.registry().find<ui_core::ObservableBool>(kStopService);
  if (found && *found == stopped_) w_.registry().remove<ui_core::ObservableBool>(kStopService);
  poll_timer_.reset();
  size_timer_.reset();
}

void DesktopHomePageState::on_app_state(Qt::ApplicationState s) {
  if (s != Qt::ApplicationActive) return;
  w_.shouldBeBlocked(*blocked_, [this] { return w_.canBeBlocked(); });
}

bool DesktopHomePageState::showOneTime() const {
  return server_.approveMode() != QLatin1String("click") &&
         server_.verificationMethod() != QLatin1String("use-permanent-password");
}

QString DesktopHomePageState::cardKind() const {
  switch (card_.action) {
    case CardAction::None:
      return card_.content.isEmpty() ? QString() : QStringLiteral("card");
    case CardAction::Quit:
      return QStringLiteral("quit");
    case CardAction::PermissionGuide:
      return QStringLiteral("guide");
    default:
      return QStringLiteral("card");
  }
}

void DesktopHomePageState::setShellModel(std::unique_ptr<QObject> model) {
  shell_model_ = std::move(model);
  emit shellChanged();
}

void DesktopHomePageState::setGearHovered(bool on) {
  if (gear_hovered_ == on) return;
  gear_hovered_ = on;
  emit changed();
}

CardFacts DesktopHomePageState::facts() {
  CardFacts f;
  f.build = build_;
  f.updateUrl = w_.state().updateUrl();
  f.updateCardClosed = updateCardClosed;
  f.serviceErrorText = service_error_;
  f.serviceStopped = stopped_->value();
  f.productCached = w_.product();
  auto* impl = w_.ffi().impl();
  if (!impl) return f;
  f.uriPrefix = bridge::call_guarded(Op::mainUriPrefixSync, [&] { return impl->mainUriPrefixSync(); });
  f.installed = bridge::call_guarded(Op::mainIsInstalled, [&] { return impl->mainIsInstalled(); });
  if (!f.updateUrl.isEmpty()) {
    f.appName = bridge::call_guarded(Op::mainGetAppNameSync, [&] { return impl->mainGetAppNameSync(); });
    f.newVersion = bridge::call_guarded(Op::mainGetNewVersion, [&] { return impl->mainGetNewVersion(); });
  }
  f.permissionsMissing = f.productCached && vqkPermissionsMissing();
  f.screenRecording =
      bridge::call_guarded(Op::mainIsCanScreenRecording, [&] { return impl->mainIsCanScreenRecording(false); });
  f.accessibility = bridge::call_guarded(Op::mainIsProcessTrusted, [&] { return impl->mainIsProcessTrusted(false); });
  f.inputMonitoring =
      bridge::call_guarded(Op::mainIsCanInputMonitoring, [&] { return impl->mainIsCanInputMonitoring(false); });
  f.daemonInstalled =
      bridge::call_guarded(Op::mainIsInstalledDaemon, [&] { return impl->mainIsInstalledDaemon(false); });
  f.hideHelpCards = bridge::call_guarded(Op::mainGetBuildinOption, [&] {
                      return impl->mainGetBuildinOption(QStringLiteral("hide-help-cards"));
                    }) == QLatin1String("Y");
  return f;
}

void DesktopHomePageState::rebuildCards() {
  const CardFacts f = facts();
  card_facts_url_ = f.updateUrl;
  set_card(buildHelpCards(f, [this](const QString& s) { return w_.translate(s); }));
}

void DesktopHomePageState::set_card(HelpCard card) {
  card_ = std::move(card);
  emit changed();
  // The slot is built anew: an incoming-only window follows its size.
  if (build_.incomingOnly && w_.isInHomePage()) schedule_window_size();
}

QFuture<void> DesktopHomePageState::poll() {
  auto* impl = w_.ffi().impl();
  if (!impl) return QtFuture::makeReadyFuture();
  server_.fetchID();
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> done = promise->future();
  auto fail = [promise](const std::exception& e) {
    JVQ_DEBUG(kLogTarget, "home poll: {}", e.what());
    promise->finish();
  };
  bridge::when_done(
      impl->mainGetError(), this,
      [this, promise, fail](const QString& error) {
        bool rebuild = false;
        if (error != service_error_) {
          service_error_ = error;
          rebuild = true;
        }
        bridge::when_done(
            w_.mainGetBoolOption(kStopService), this,
            [this, promise, rebuild](bool stopped) mutable {
              if (stopped != stopped_->value()) {
                stopped_->set(stopped);
                rebuild = true;
              }
              auto* impl = w_.ffi().impl();
              struct Awaiting {
                bool* flag;
                Op op;
                std::function<bool()> granted;
              };
              const Awaiting awaiting[] = {
                  {&awaitingScreenRecording, Op::mainIsCanScreenRecording,
                   [impl] { return impl->mainIsCanScreenRecording(false); }},
                  {&awaitingAccessibility, Op::mainIsProcessTrusted, [impl] { return impl->mainIsProcessTrusted(false); }},
                  {&awaitingInputMonitoring, Op::mainIsCanInputMonitoring,
                   [impl] { return impl->mainIsCanInputMonitoring(false); }},
              };
              for (const Awaiting& a : awaiting) {
                if (!*a.flag || !impl || !bridge::call_guarded(a.op, a.granted)) continue;
                *a.flag = false;
                rebuild = true;
              }
              if (rebuild) rebuildCards();
              promise->finish();
            },
            fail);
      },
      fail);
  return done;
}

void DesktopHomePageState::copyId() {
  w_.services().clipboard.set_text(server_._serverId.text());
  w_.showToast(w_.translate(QStringLiteral("Copied")));
}

void DesktopHomePageState::copyPassword() {
  if (!showOneTime()) return;
  w_.services().clipboard.set_text(server_.passwordText());
  w_.showToast(w_.translate(QStringLiteral("Copied")));
}

void DesktopHomePageState::refreshPassword() {
  if (auto* impl = w_.ffi().impl()) impl->mainUpdateTemporaryPassword();
}

void DesktopHomePageState::changePassword() {
  if (openSettings) openSettings(QStringLiteral("safety"));
}

void DesktopHomePageState::openSettingsTab() {
  if (onAddSetting) onAddSetting();
}

void DesktopHomePageState::openSettingsFromGear() {
  if (openSettings) openSettings(QString());
}

void DesktopHomePageState::cardButtonPressed() {
  auto* impl = w_.ffi().impl();
  auto checked = [this]() -> std::optional<QString> {
    auto version = checked_update_version(w_.state().updateUrl());
    if (!version) {
      JVQ_WARN(kLogTarget, "update address refused: not of the pinned form");
      ui_core::MsgBoxArgs a;
      a.type = QStringLiteral("custom-nocancel-error");
      a.title = QStringLiteral("Error");
      a.text = QStringLiteral("The update address is not valid.");
      ui_core::msgBox(w_, w_.dialogs(), a);
    }
    return version;
  };
  switch (card_.action) {
    case CardAction::Update:
      if (auto v = checked()) handleUpdate(kUpdateAddressBase + *v);
      return;
    case CardAction::Download:
      if (checked()) w_.openLink(kDownloadPage);
      return;
    case CardAction::ScreenRecording:
      if (impl) bridge::call_guarded(Op::mainIsCanScreenRecording, [&] { return impl->mainIsCanScreenRecording(true); });
      awaitingScreenRecording = true;
      return;
    case CardAction::Accessibility:
      if (impl) bridge::call_guarded(Op::mainIsProcessTrusted, [&] { return impl->mainIsProcessTrusted(true); });
      awaitingAccessibility = true;
      return;
    case CardAction::InputMonitoring:
      if (impl) bridge::call_guarded(Op::mainIsCanInputMonitoring, [&] { return impl->mainIsCanInputMonitoring(true); });
      awaitingInputMonitoring = true;
      return;
    case CardAction::InstallDaemon:
      if (impl) bridge::call_guarded(Op::mainIsInstalledDaemon, [&] { return impl->mainIsInstalledDaemon(true); });
      return;
    case CardAction::Quit:
      quit();
      return;
    case CardAction::None:
    case CardAction::PermissionGuide:
      return;
  }
}

void DesktopHomePageState::cardHelpPressed() {
  if (card_.action == CardAction::Update) {
    auto version = checked_update_version(w_.state().updateUrl());
    if (!version) {
      JVQ_WARN(kLogTarget, "update address refused: not of the pinned form");
      return;
    }
    w_.openLink(release_page_address(*version));
    return;
  }
  if (!card_.link.isEmpty()) w_.openLink(card_.link);
}

void DesktopHomePageState::cardClosed() {
  if (!card_.closeButton) return;
  updateCardClosed = true;
  rebuildCards();
}

void DesktopHomePageState::quit() {
  if (quitApp) quitApp();
}

void DesktopHomePageState::contentMeasured(double width, double height) {
  const bool first = !measured_;
  measured_ = QSizeF(width, height);
  // After the first frame the window takes the content's size.
  if (first && build_.incomingOnly) updateWindowSize();
}

void DesktopHomePageState::schedule_window_size() {
  size_timer_ = w_.timers().single_shot(kWindowSizeDelayMs, [this] { updateWindowSize(); });
}

void DesktopHomePageState::updateWindowSize() {
  if (!measured_) return;
  if (*measured_ == w_.imcomingOnlyHomeSize) return;
  w_.imcomingOnlyHomeSize = *measured_;
  if (setWindowSize) setWindowSize(w_.getIncomingOnlyHomeSize());
}

}  // namespace ui_home
