#pragma once
// The window's model of this device's answering side: the own ID, the one-time password as
// shown, the password options and the rendezvous status number; in the connection-manager
// process ("cm") also the incoming connections (`Client`), one tab each, and the rule that
// shows, hides and closes that window. Its 500 ms tick runs on the window's TimerFactory.
#include <QAbstractListModel>
#include <QFuture>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QString>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "ui_core/tabs.hpp"
#include "ui_core/timers.hpp"
#include "ui_core/widgets.hpp"

namespace bridge {
class CorvellaImpl;
}
namespace ui_core {
class WindowContext;
}

namespace ui_models {

enum class ClientType { remote, file, camera, portForward, terminal };

// One incoming connection as the core reports it: the 21 keys of its JSON record.
struct ClientFields {
  std::int32_t id = 0;
  bool authorized = false, isFileTransfer = false, isViewCamera = false, isTerminal = false;
  QString portForward{}, name{}, avatar{}, peerId{};
  bool keyboard = false, clipboard = false, audio = false, file = false, restart = false,
       recording = false, blockInput = false, privacyMode = false, disconnected = false,
       fromSwitch = false, inVoiceCall = false, incomingVoiceCall = false;

  ClientType type_() const;
  // Every key, in the record's order.
  QString toJson() const;
  // A JSON object of the record's keys. Integers only as integers (1.5, "17" fail) and
  // "id" within 32 bits; "is_terminal", "avatar" and "privacy_mode" may be absent or null,
  // every other key is required; other keys are ignored. The error names the fault.
  static std::expected<ClientFields, QString> fromJson(std::string_view utf8);
  static std::expected<ClientFields, QString> fromJson(const QString& text);
  bool operator==(const ClientFields&) const = default;
};

// A listed connection. Its fields change in place (the model's events, the permission
// board); whoever changes one calls notify().
class Client : public QObject, public ClientFields {
  Q_OBJECT
  Q_PROPERTY(int id READ qmlId CONSTANT)
  Q_PROPERTY(QString name READ qmlName NOTIFY changed)
  Q_PROPERTY(QString peerId READ qmlPeerId NOTIFY changed)
  Q_PROPERTY(QString avatar READ qmlAvatar NOTIFY changed)
  Q_PROPERTY(bool authorized MEMBER authorized NOTIFY changed)
  Q_PROPERTY(bool disconnected MEMBER disconnected NOTIFY changed)
  Q_PROPERTY(bool isFileTransfer MEMBER isFileTransfer NOTIFY changed)
  Q_PROPERTY(bool isViewCamera MEMBER isViewCamera NOTIFY changed)
  Q_PROPERTY(bool isTerminal MEMBER isTerminal NOTIFY changed)
  Q_PROPERTY(bool keyboard MEMBER keyboard NOTIFY changed)
  Q_PROPERTY(bool clipboard MEMBER clipboard NOTIFY changed)
  Q_PROPERTY(bool audio MEMBER audio NOTIFY changed)
  Q_PROPERTY(bool file MEMBER file NOTIFY changed)
  Q_PROPERTY(bool restart MEMBER restart NOTIFY changed)
  Q_PROPERTY(bool recording MEMBER recording NOTIFY changed)
  Q_PROPERTY(bool blockInput MEMBER blockInput NOTIFY changed)
  Q_PROPERTY(bool privacyMode MEMBER privacyMode NOTIFY changed)
  Q_PROPERTY(bool fromSwitch MEMBER fromSwitch NOTIFY changed)
  Q_PROPERTY(bool inVoiceCall MEMBER inVoiceCall NOTIFY changed)
  Q_PROPERTY(bool incomingVoiceCall MEMBER incomingVoiceCall NOTIFY changed)
  Q_PROPERTY(QString portForward MEMBER portForward NOTIFY changed)
  Q_PROPERTY(int type READ qmlType NOTIFY changed)
  Q_PROPERTY(int unreadChatMessageCount READ unreadChatMessageCount WRITE setUnreadChatMessageCount NOTIFY
                 unreadChanged)
 public:
  explicit Client(ClientFields fields = {}) : ClientFields(std::move(fields)) {}

  // Kept beside the record, never part of its JSON; raised by the chat and the file log.
  int unreadChatMessageCount() const { return unread_; }
  void setUnreadChatMessageCount(int n);
  void notify() { emit changed(); }

  int qmlId() const { return id; }
  QString qmlName() const { return name; }
  QString qmlPeerId() const { return peerId; }
  QString qmlAvatar() const { return avatar; }
  int qmlType() const { return static_cast<int>(type_()); }

 signals:
  void changed();
  void unreadChanged();

 private:
  int unread_ = 0;
};

// The listed connections in order; rows are the Client objects (role "client").
class ClientList : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int length READ length NOTIFY lengthChanged)
 public:
  enum Role { ClientRole = Qt::UserRole + 1 };
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  int length() const { return static_cast<int>(rows_.size()); }
  bool empty() const { return rows_.empty(); }
  Client* at(int i) const { return rows_.at(static_cast<std::size_t>(i)).get(); }
  // The first index of connection `id`, or -1.
  int indexOf(std::int32_t id) const;
  Client* find(std::int32_t id) const;
  Client& append(std::unique_ptr<Client> c);
  void removeAt(int i);
  void clear();
  auto begin() const { return rows_.begin(); }
  auto end() const { return rows_.end(); }

 signals:
  void lengthChanged();

 private:
  std::vector<std::unique_ptr<Client>> rows_;
};

// An authorized file-transfer connection takes over a file permission the same peer's
// other live connection has off: its entries show file off and the core is told once.
// Should the core refuse, the entries get their earlier value back. Ready at once when
// nothing is inherited.
QFuture<void> inheritFileRevoke(const Client& client, ClientList& clients, bridge::CorvellaImpl& impl,
                                QObject* guard);

// The core's connect status as far as the UI reads it.
struct ConnectStatus {
  std::int64_t status_num = 0;
  // Present and an integer within range; otherwise left out.
  std::optional<std::int64_t> video_conn_count;
  // "video_conn_count" is there, not null, and no such integer (1.5, "3", too large).
  bool video_conn_count_malformed = false;
};

// None when the text is not a JSON object or its "status_num" is missing or no integer
// (1.5, "3" and 1e2 are none).
std::optional<ConnectStatus> parse_connect_status(const QString& text);

// What the connection-manager window does for the model; unset hooks do nothing.
struct CmWindowHooks {
  std::function<void()> showCmWindow, hideCmWindow;
  // Brings the window to the front.
  std::function<void()> windowOnTop;
  std::function<void()> minimize;
  // Closes the window (the last empty tick).
  std::function<void()> close;
  // The page of a new client's tab; the client takes a page that has no parent, so the
  // page goes with its client.
  std::function<QObject*(Client& client)> buildConnectionCard;
  // The chat learns the connection number of a peer's messages.
  std::function<void(const QString& peerId, std::int32_t id)> updateConnIdOfKey;
};

class ServerModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* serverId READ serverIdObject CONSTANT)
  Q_PROPERTY(QObject* clients READ clientsObject CONSTANT)
  Q_PROPERTY(QObject* tabController READ tabControllerObject CONSTANT)
  Q_PROPERTY(bool showElevation READ showElevation NOTIFY changed)
  Q_PROPERTY(QString passwordText READ passwordText NOTIFY changed)
  Q_PROPERTY(QString approveMode READ approveMode NOTIFY changed)
  Q_PROPERTY(QString verificationMethod READ verificationMethod NOTIFY changed)
 public:
  static constexpr std::int64_t kTickMs = 500;
  // The tick whose count of empty ticks before it is this closes the CM window.
  static constexpr std::int64_t kEmptyTicksBeforeClose = 12;
  static constexpr std::int64_t kHideAfterAuthorizedMs = 3000;
  // closeAll waits this long for the core at most.
  static constexpr std::int64_t kCloseAllWaitMs = 3000;

  explicit ServerModel(ui_core::WindowContext& w);
  ~ServerModel() override;

  // Fields as the core last answered them.
  std::int64_t connectStatusNum = 0;
  bool allowNumericOneTimePassword = false;
  const QString& approveMode() const { return approveMode_; }
  const QString& passwordText() const { return passwordText_; }
  // The stored values when they are allowed ones, else the defaults.
  QString verificationMethod() const;
  QString temporaryPasswordLength() const;
  const QString& rawVerificationMethod() const { return _verificationMethod; }
  const QString& rawTemporaryPasswordLength() const { return _temporaryPasswordLength; }

  // The own ID, grouped as shown.
  ui_core::IDTextEditingController _serverId;
  QObject* serverIdObject() { return &_serverId; }

  // Reads the own ID; a new one is shown grouped.
  QFuture<void> fetchID();
  // Rereads the password options and the one-time password. Single-flight: a call while
  // one runs schedules one more run after it, and every such call completes with that run.
  QFuture<void> updatePasswordModel();
  // Runs of updatePasswordModel that have finished.
  int passwordModelRuns() const { return runs_; }

  QFuture<void> setApproveMode(const QString& mode);
  QFuture<void> setVerificationMethod(const QString& method);
  QFuture<void> setTemporaryPasswordLength(const QString& length);
  QFuture<void> switchAllowNumericOneTimePassword();
  // The main window's start of the service.
  QFuture<void> startService();

  // One tick: the connect status, in the CM process the client count, then the password
  // model.
  QFuture<void> statusTick();

  // The connection-manager side; the window rules apply only in the "cm" process.
  bool isCm() const { return cm_process_; }
  // Set once by the CM start-up: the window runs hidden.
  bool hideCm = false;
  bool showElevation() const { return showElevation_; }
  std::int64_t emptyTickCount = 0;
  ClientList& clients() { return clients_; }
  QObject* clientsObject() { return &clients_; }
  ui_core::DesktopTabController& tabController() { return *tabs_; }
  QObject* tabControllerObject() { return tabs_.get(); }
  CmWindowHooks cm;
  // The pending minimise after an authorized client's tab; pointer activity cancels it.
  bool cmHiddenTimerPending() const { return cmHiddenTimer && cmHiddenTimer->active(); }
  void cancelCmHiddenTimer();

  // The core's global events reach the window's dispatcher, and so this model.
  void updateEventListener();
  // Rereads every client from the core; the tabs follow.
  QFuture<void> updateClientState();
  // The events of the core, by their fields.
  void addConnection(const QJsonObject& event);
  void onClientRemove(const QJsonObject& event);
  void setShowElevationEvent(const QJsonObject& event);
  void setShowElevation(bool show);
  void updateVoiceCallState(const QJsonObject& event);
  // Accept: the core is told (not waited for) and the client shows authorized.
  Q_INVOKABLE void sendLoginResponse(Client* client);
  // Disconnects every client (waiting kCloseAllWaitMs at most), then empties the list and
  // the tabs at once.
  QFuture<void> closeAll(bool byOperator = true);
  // Selects the tab of connection `id`, if listed.
  Q_INVOKABLE void jumpTo(int id);
  // Drops client and tab `i` together.
  Q_INVOKABLE void removeAt(int i);
  static QString getLoginDialogTag(std::int64_t id);

 signals:
  void changed();

 private:
  void run_password_model();
  void finish_password_run();
  void cm_tick(bool counts_differ);
  void add_tab(Client& client);
  void dismiss_login_dialog(std::int64_t id);
  void run_hook(const std::function<void()>& hook);

  ui_core::WindowContext& w_;
  bool cm_process_ = false;
  bool showElevation_ = false;
  ClientList clients_;
  std::unique_ptr<ui_core::DesktopTabController> tabs_;
  std::unique_ptr<ui_core::Timer> cmHiddenTimer, raise_;
  QString _verificationMethod, _temporaryPasswordLength, approveMode_, passwordText_;
  std::unique_ptr<ui_core::Timer> first_tick_, ticks_;
  bool running_ = false;
  int runs_ = 0;
  // The promise of the current run and of the one scheduled after it.
  std::shared_ptr<QPromise<void>> current_, rerun_;
};

}  // namespace ui_models
