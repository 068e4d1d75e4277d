#pragma once
// Links of the app's scheme and the command lines they stand for: a link becomes the
// arguments the app takes on its command line ("--connect <id> --password <pw>"), and
// those arguments become one session request.
#include <QFuture>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ui_core/msgbox.hpp"

namespace ui_core {

enum class UriLinkType { remoteDesktop, fileTransfer, viewCamera, portForward, rdp, terminal };

// The arguments a link's text stands for: an empty list brings the app to the front; none
// for a link outside the grammar, of another scheme, over 64 KiB or with control
// characters. The authority is taken from the text as written: a URL parser reads a
// nine-digit peer ID as an IPv4 address and rewrites it.
std::optional<QStringList> urlLinkToCmdArgs(const QString& link);

struct UriLinkRequest {
  UriLinkType type = UriLinkType::remoteDesktop;
  QString id;
  QString password;
  QString switchUuid;
  bool forceRelay = false;
  // "--terminal-admin": this one terminal asks for administrator rights.
  bool terminalAdmin = false;
};

// The session the arguments ask for, read first to last (a later command replaces an
// earlier one; a value-taking argument in last place is dropped); none without a command
// or a peer ID.
std::optional<UriLinkRequest> uriArgsRequest(const QStringList& args);

// A link as the log may show it: every query value redacted, control characters shown as
// "?", cut after 512 characters.
QString redact_link_for_log(const QString& link);
// A command line as the log may show it: the values of "--password" and "--switch_uuid"
// redacted, links as above, each argument through redact_for_log.
QString redact_args_for_log(const QStringList& args);

// The platform's deep-link listener: the link the app was started with and the links that
// arrive later.
class DeepLinkListener : public QObject {
  Q_OBJECT
 public:
  // Empty when the app was started without one; may throw.
  virtual QString initialLink() = 0;

 signals:
  // An empty text: a link that came without any.
  void received(const QString& link);
  void failed(const QString& error);
};

// The links of the app's scheme among the process's arguments: the first one the process
// was started with, and those of the arguments a second start hands over.
class ArgumentLinks : public DeepLinkListener {
  Q_OBJECT
 public:
  explicit ArgumentLinks(QStringList bootArgs) : boot_args_(std::move(bootArgs)) {}
  QString initialLink() override;
  // Emits each link among `args`; false when there is none.
  bool forwarded(const QStringList& args);

 private:
  QStringList boot_args_;
};

class WindowContext;
class WindowSystem;
class CorvellaMultiWindowManager;

// What `connect` is asked to open. No kind set: a remote desktop.
struct ConnectArgs {
  QString id;
  bool isFileTransfer = false;
  bool isViewCamera = false;
  bool isTcpTunneling = false;
  bool isRDP = false;
  bool isTerminal = false;
  // A terminal that asks for administrator rights; only this session does.
  std::optional<bool> isTerminalAdmin{};
  std::optional<QString> password{};
  std::optional<bool> isSharedPassword{};
  bool forceRelay = false;
  std::optional<QString> connToken{};
};

// "Connect from a link?": names the peer, the kind of session, a side switch and that a
// password comes (masked); OK opens, Cancel opens nothing.
class LinkConfirmModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title MEMBER title CONSTANT)
  Q_PROPERTY(QStringList lines MEMBER lines CONSTANT)
  Q_PROPERTY(QList<QObject*> buttons READ buttons CONSTANT)
 public:
  QString title;
  QStringList lines;
  std::vector<std::unique_ptr<DialogButtonModel>> owned;
  QList<QObject*> buttons() const;
};

// Reaching a peer from one window: `connect` opens the session window from the main
// window, and asks the main window to do so from any other. The main window also takes
// links and command lines from outside, which open only after the user confirmed them.
class Connector : public QObject {
  Q_OBJECT
 public:
  // `manager`: the main window's registry; null in the other windows.
  Connector(WindowContext& w, WindowSystem& windows, CorvellaMultiWindowManager* manager);
  ~Connector() override;

  // Blanks leave the ID; a relay suffix the core adds to it forces the relay.
  QFuture<void> connect(ConnectArgs a);
  QFuture<void> connectMainDesktop(const ConnectArgs& a);
  // The "connect" call of another window; a member of the wrong type reads as unset.
  static ConnectArgs connectArgsOf(const QJsonObject& call);
  // The argument of the "connect" call a window other than the main one makes.
  static QJsonObject connectCallOf(const ConnectArgs& a);

  // Whether the arguments (or, without any, the link) named something to do; the session
  // opens a turn later, once the user confirmed it.
  bool handleUriLink(const std::optional<QStringList>& cmdArgs, const std::optional<QString>& uri = std::nullopt);
  // The link the app was started with; an error reads as no link.
  bool initUniLinks(DeepLinkListener& listener);
  // Later links: to handleUriLink, or, without `handleByUi`, to the core.
  void listenUniLinks(DeepLinkListener& listener, bool handleByUi = true);

  // Links handled but not yet answered by the user.
  int pendingConfirmations() const { return pending_; }

  // Brings the main window to the front (also before a confirmation shows in it).
  std::function<void()> windowOnTop;
  // Asks the user; the confirmation dialog when unset.
  std::function<QFuture<bool>(const UriLinkRequest&)> confirm;

 signals:
  // A link's confirmation was answered: `opened` when the user agreed.
  void linkAnswered(bool opened);

 private:
  QFuture<bool> confirmDialog(const UriLinkRequest& r);
  void open(const UriLinkRequest& r);
  WindowContext& w_;
  WindowSystem& windows_;
  CorvellaMultiWindowManager* manager_;
  int pending_ = 0;
};

}  // namespace ui_core
