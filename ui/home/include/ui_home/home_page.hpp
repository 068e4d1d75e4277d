#pragma once
// The main window's Home tab: the left pane (ID and password boards, the tip, the notice
// card, the logo, the online status of an incoming-only build, the gear of an
// outgoing-only one) and the right pane, and the page's background duties: the one-second
// poll of the service error, the stop-service flag and pending permission grants; the
// window size of an incoming-only build; local input blocking on resume.
#include <QObject>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "ui_core/common_widgets.hpp"
#include "ui_core/rules.hpp"
#include "ui_core/shared_state.hpp"
#include "ui_core/timers.hpp"
#include "ui_core/widgets.hpp"
#include "ui_home/connection_page.hpp"
#include "ui_home/logo.hpp"
#include "ui_home/online_status.hpp"
#include "ui_peers/peer_tab_page.hpp"
#include "ui_models/server_model.hpp"

namespace ui_core {
class WindowContext;
}

namespace ui_home {

// Every accepted update address is this base followed by a version; the release page of
// a version is the page base followed by it.
inline const QString kUpdateAddressBase = QStringLiteral("https://quillon.app/releases/");
inline const QString kReleasePageBase = QStringLiteral("https://quillon.app/changelog/");
inline const QString kDownloadPage = QStringLiteral("https://quillon.app/download");

// The version of an update address of the pinned form, else none.
std::optional<QString> checked_update_version(const QString& address);
QString release_page_address(const QString& version);

// The build's kind, read once per page.
struct HomeBuild {
  bool incomingOnly = false, outgoingOnly = false, customClient = false, disableSettings = false;
};

enum class CardAction {
  None,
  Update,
  Download,
  ScreenRecording,
  Accessibility,
  InputMonitoring,
  InstallDaemon,
  Quit,
  PermissionGuide,
};

// The one notice card shown, texts translated; CardAction::None with no texts is an
// empty box, Quit the right-aligned button, PermissionGuide the product's guide card.
struct HelpCard {
  CardAction action = CardAction::None;
  QString title, content, button, help, link;
  bool closeButton = false;
  bool operator==(const HelpCard&) const = default;
};

// What the cards' rules read.
struct CardFacts {
  HomeBuild build;
  QString updateUrl, uriPrefix, appName, newVersion, serviceErrorText;
  bool updateCardClosed = false, installed = false, productCached = false,
       permissionsMissing = false, screenRecording = true, accessibility = true,
       inputMonitoring = true, serviceStopped = false, daemonInstalled = true,
       hideHelpCards = false;
};

// The first card whose rule applies; with "hide-help-cards" every install card but the
// daemon's is an empty box.
HelpCard buildHelpCards(const CardFacts& f, const ui_core::Translator& tr);

class DesktopHomePageState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* serverModel READ serverModel CONSTANT)
  Q_PROPERTY(QObject* logo READ logo CONSTANT)
  Q_PROPERTY(QObject* onlineStatus READ onlineStatus CONSTANT)
  Q_PROPERTY(QObject* remoteBlock READ remoteBlock CONSTANT)
  Q_PROPERTY(QObject* connectionPage READ connectionPage CONSTANT)
  Q_PROPERTY(QObject* peerTabPage READ peerTabPage CONSTANT)
  Q_PROPERTY(QObject* presetPasswordWarning READ presetPasswordWarning CONSTANT)
  Q_PROPERTY(QObject* powered READ powered CONSTANT)
  Q_PROPERTY(bool incomingOnly READ incomingOnly CONSTANT)
  Q_PROPERTY(bool outgoingOnly READ outgoingOnly CONSTANT)
  Q_PROPERTY(bool customClient READ customClient CONSTANT)
  Q_PROPERTY(bool disableSettings READ disableSettings CONSTANT)
  Q_PROPERTY(bool shell READ shell CONSTANT)
  Q_PROPERTY(QObject* shellModel READ shellModel NOTIFY shellChanged)
  Q_PROPERTY(double paneWidth READ paneWidth CONSTANT)
  Q_PROPERTY(bool showOneTime READ showOneTime NOTIFY changed)
  Q_PROPERTY(QString cardKind READ cardKind NOTIFY changed)
  Q_PROPERTY(QString cardTitle READ cardTitle NOTIFY changed)
  Q_PROPERTY(QString cardContent READ cardContent NOTIFY changed)
  Q_PROPERTY(QString cardButton READ cardButton NOTIFY changed)
  Q_PROPERTY(QString cardHelp READ cardHelp NOTIFY changed)
  Q_PROPERTY(bool cardCloseButton READ cardCloseButton NOTIFY changed)
  Q_PROPERTY(bool gearHovered READ gearHovered WRITE setGearHovered NOTIFY changed)
 public:
  static constexpr std::int64_t kPollMs = 1000;
  static constexpr std::int64_t kWindowSizeDelayMs = 300;

  // `resolve_logo`: the logo's asset resolver (none: no logo).
  explicit DesktopHomePageState(ui_core::WindowContext& w, LogoModel::Resolver resolve_logo = {});
  ~DesktopHomePageState() override;

  QObject* serverModel() { return &server_; }
  QObject* logo() { return logo_.get(); }
  QObject* onlineStatus() { return online_.get(); }
  QObject* remoteBlock() { return block_.get(); }
  // The right-hand pane (none in an incoming-only build).
  ConnectionPage* connectionPage() { return connection_.get(); }
  // The peer tabs under the connection page; none in the product look and in a window
  // without peer models.
  ui_peers::PeerTabPage* peerTabPage() { return peer_tabs_.get(); }
  QObject* presetPasswordWarning() { return preset_.get(); }
  QObject* powered() { return powered_.get(); }
  bool incomingOnly() const { return build_.incomingOnly; }
  bool outgoingOnly() const { return build_.outgoingOnly; }
  bool customClient() const { return build_.customClient; }
  bool disableSettings() const { return build_.disableSettings; }
  // The product look (not an incoming-only build): the tab shows the shell instead.
  bool shell() const { return shell_; }
  // The shell's model, which the library above this one makes; the page owns it.
  QObject* shellModel() const { return shell_model_.get(); }
  void setShellModel(std::unique_ptr<QObject> model);
  double paneWidth() const { return build_.incomingOnly ? 280 : 200; }
  bool showOneTime() const;
  const HelpCard& card() const { return card_; }
  QString cardKind() const;
  QString cardTitle() const { return card_.title; }
  QString cardContent() const { return card_.content; }
  QString cardButton() const { return card_.button; }
  QString cardHelp() const { return card_.help; }
  bool cardCloseButton() const { return card_.closeButton; }
  bool gearHovered() const { return gear_hovered_; }
  void setGearHovered(bool on);

  const QString& serviceErrorText() const { return service_error_; }
  bool serviceStopped() const { return stopped_->value(); }
  bool awaitingScreenRecording = false, awaitingAccessibility = false, awaitingInputMonitoring = false;
  bool updateCardClosed = false;

  // One poll; completes when its reads are done.
  QFuture<void> poll();
  // Reads the facts again and shows the card they make.
  void rebuildCards();
  // What the card rules read now.
  CardFacts facts();

  Q_INVOKABLE void copyId();
  Q_INVOKABLE void copyPassword();
  Q_INVOKABLE void refreshPassword();
  Q_INVOKABLE void changePassword();
  Q_INVOKABLE void openSettingsTab();
  Q_INVOKABLE void openSettingsFromGear();
  Q_INVOKABLE void cardButtonPressed();
  Q_INVOKABLE void cardHelpPressed();
  Q_INVOKABLE void cardClosed();
  Q_INVOKABLE void quit();
  // The view's measured content column (incoming-only builds size the window by it).
  Q_INVOKABLE void contentMeasured(double width, double height);
  // _updateWindowSize: the window follows the measured content, plus its frame.
  void updateWindowSize();

  // Hooks of pieces that land elsewhere; each is recorded or logged until then.
  // The update flow, with the checked update address.
  std::function<void(const QString& address)> handleUpdate;
  // The settings page at a tab ("safety", or the first tab); the Settings tab of the
  // main window's tab page.
  std::function<void(const QString& tab)> openSettings;
  std::function<void()> onAddSetting;
  // The window's new size.
  std::function<void(QSizeF)> setWindowSize;
  // The product shell's missing-permission test.
  std::function<bool()> vqkPermissionsMissing = [] { return false; };
  std::function<void()> quitApp;
  // Starts the session the connection page asks for.
  ConnectFn connectSession;

 signals:
  void changed();
  void shellChanged();

 private:
  void set_card(HelpCard card);
  void schedule_window_size();
  void on_app_state(Qt::ApplicationState s);

  ui_core::WindowContext& w_;
  ui_models::ServerModel& server_;
  HomeBuild build_;
  bool shell_ = false;
  std::shared_ptr<ui_core::ObservableBool> stopped_ = std::make_shared<ui_core::ObservableBool>(false);
  std::shared_ptr<ui_core::ObservableBool> blocked_ = std::make_shared<ui_core::ObservableBool>(false);
  QString service_error_;
  // The update address the shown card was built for.
  QString card_facts_url_;
  bool gear_hovered_ = false;
  HelpCard card_;
  std::optional<QSizeF> measured_;
  std::unique_ptr<LogoModel> logo_;
  std::unique_ptr<OnlineStatusModel> online_;
  std::unique_ptr<ui_core::RemoteBlockModel> block_;
  std::unique_ptr<ui_core::PresetPasswordWarning> preset_;
  std::unique_ptr<ui_core::PoweredBy> powered_;
  std::unique_ptr<ConnectionPage> connection_;
  std::unique_ptr<ui_peers::PeerTabPage> peer_tabs_;
  std::unique_ptr<ui_core::Timer> poll_timer_, size_timer_;
  std::unique_ptr<QObject> shell_model_;
};

}  // namespace ui_home
