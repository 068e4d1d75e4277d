#pragma once
// The signed-in user of the window, shared by every page of it (held by the window's
// session-less container), and the records of the account server's sign-in. The account
// survives restarts in the local options "access_token" and "user_info".
#include <QFuture>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <cstdint>
#include <expected>
#include <vector>
#include <functional>
#include <optional>
#include <stdexcept>

#include "ui_core/shared_state.hpp"

namespace ui_core {
class WindowContext;
}

namespace ui_models {

enum class UserStatus { kDisabled, kNormal, kUnverified };

struct UserPayload {
  QString name, displayName, avatar, email;
  UserStatus status = UserStatus::kNormal;

  static UserPayload fromJson(const QJsonObject& json);
  // The form kept in "user_info" (no e-mail).
  QJsonObject toJson() const;
  // The display name unless it is blank, else the name.
  const QString& displayNameOrName() const { return displayName.trimmed().isEmpty() ? name : displayName; }
};

// The body of POST "/api/login".
struct LoginRequest {
  std::optional<QString> username, password;
  QString id, uuid;
  QString type;  // "account" or "email_code"
  std::optional<QString> verificationCode, tfaCode, secret;
  QJsonObject deviceInfo;
  // The members in the server's order.
  QString toJsonText() const;
};

struct LoginResponse {
  std::optional<QString> access_token, type, tfa_type, secret;
  std::optional<UserPayload> user;
  // A text member of another type fails with its key; a "user" that is no object is
  // no user.
  static std::expected<LoginResponse, QString> fromJson(const QJsonObject& json);
};

// A single sign-on provider the server offers: its name and its own SVG icon, if any.
struct ConfigOP {
  QString name;
  std::optional<QString> icon;
  bool operator==(const ConfigOP&) const = default;
};
// Providers kept of one answer of "/api/login-options".
inline constexpr std::size_t kMaxOidcProviders = 64;
// The providers of an answer of "/api/login-options": the list of the first
// "common-oidc/" entry, else one per "oidc/" entry, in order; at most kMaxOidcProviders,
// names with control characters left out. An answer that is no list of texts, or a
// "common-oidc/" list that is no list of objects, fails with the reason.
std::expected<std::vector<ConfigOP>, QString> parseLoginOptions(const QString& body);

// The account server answered with an error: its status (0 for a 200 that carried
// "error") and its "error" text (empty when it sent none).
class RequestException : public std::runtime_error {
 public:
  RequestException(std::int64_t status, QString error);
  std::int64_t statusCode;
  QString error;
};

class UserModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString networkError READ networkErrorText NOTIFY changed)
  Q_PROPERTY(bool serverError READ serverErrorFlag NOTIFY changed)
  Q_PROPERTY(QString userName READ userNameText NOTIFY changed)
  Q_PROPERTY(QString displayName READ displayNameText NOTIFY changed)
  Q_PROPERTY(QString avatar READ avatarText NOTIFY changed)
  Q_PROPERTY(QString displayNameOrUserName READ displayNameOrUserName NOTIFY changed)
  Q_PROPERTY(QString accountLabelWithHandle READ accountLabelWithHandle NOTIFY changed)
 public:
  // The client version the sign-in names, as the About tab shows it.
  static constexpr const char* kClientVersion = "2.18.2";
  static constexpr std::int64_t kLogoutTimeoutMs = 2000;

  explicit UserModel(ui_core::WindowContext& window);

  // Non-empty while signed in.
  ui_core::ObservableText userName;
  ui_core::ObservableText displayName;
  ui_core::ObservableText avatar;
  // Empty when the last refresh did not fail.
  ui_core::ObservableText networkError;
  // The last refresh failed with an error the server answered.
  ui_core::ObservableBool isRequestServerError;

  const QString& networkErrorText() const { return networkError.value(); }
  bool serverErrorFlag() const { return isRequestServerError.value(); }
  const QString& userNameText() const { return userName.value(); }
  const QString& displayNameText() const { return displayName.value(); }
  const QString& avatarText() const { return avatar.value(); }
  bool isLogin() const { return !userName.value().isEmpty(); }
  // The display name unless it is blank, else the user name.
  QString displayNameOrUserName() const;
  // "Display (@user)" when both are set and differ, else the user name (trimmed).
  QString accountLabelWithHandle() const;

  // Unless this build has no accounts: clears the error text and flag, shows the stored
  // user at once and asks "/api/currentUser" for the signed-in one; never fails. One
  // refresh at a time in the process: a call while one waits for the server does
  // nothing. A 401 signs out with the other models, a 400 only the account, before the
  // address books and groups are pulled again.
  Q_INVOKABLE QFuture<void> refreshCurrentUser();
  // Whether a refresh waits for the server now (in any window of the process).
  static bool refreshInProgress();

  // The reply of a sign-in (or of a single sign-on) as a LoginResponse; a reply that signs
  // in applies its user. Fails with the decoding error.
  QFuture<LoginResponse> getLoginResponseFromAuthBody(const QJsonObject& body);
  // The single sign-on providers of the window's API server (none without one); fails
  // with RequestException for a status outside 2xx, else with the transport's or the
  // decoding error.
  static QFuture<std::vector<ConfigOP>> queryOidcLoginOptions(ui_core::WindowContext& w);

  // POST "/api/login"; fails with RequestException for the server's errors, with the
  // transport's error otherwise. A reply that signs in applies its user.
  QFuture<LoginResponse> login(const LoginRequest& request);
  // Tells the server (at most kLogoutTimeoutMs, a failure only logged), then forgets the
  // account with the other models; a loading dialog shows meanwhile.
  QFuture<void> logOut();
  // Empties "access_token" and "user_info" and the user fields; with `resetOther` the
  // address books and groups too.
  QFuture<void> reset(bool resetOther = false);
  // Pulls the address books and groups again (those of the main window).
  static QFuture<void> updateOtherModels();
  // What `reset(true)` and `updateOtherModels` do to the address books and groups; set by
  // the library that holds them.
  struct OtherModels {
    std::function<QFuture<void>(ui_core::WindowContext&)> reset;
    std::function<QFuture<void>()> update;
  };
  static void set_other_models(OtherModels hooks);
  // The stored "user_info" as an object; none when empty or unreadable.
  static std::optional<QJsonObject> getLocalUserInfo(ui_core::WindowContext& w);
  // Sets the user fields and stores the user in "user_info".
  // Finishes once "user_info" is stored (at once when there is no core to store it in).
  QFuture<void> parseAndUpdateUser(const UserPayload& user);

  // The device fields of a sign-in request: ID, UUID and the core's device information.
  QFuture<LoginRequest> baseRequest(const QString& type);
  struct DeviceIds {
    QString id, uuid;
  };
  // The own ID and the UUID, asked of the core.
  QFuture<DeviceIds> deviceIds();

 signals:
  void changed();

 private:
  void updateLocalUserInfo();
  ui_core::WindowContext& w_;
  QString last_user_name_;
};

}  // namespace ui_models
