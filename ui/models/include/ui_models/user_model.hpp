#pragma once
// The signed-in user of the window, shared by every page of it (held by the window's
// session-less container), and the records of the account server's sign-in. The account
// survives restarts in the local options "access_token" and "user_info".
#include <QFuture>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <cstdint>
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
  static LoginResponse fromJson(const QJsonObject& json);
};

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

  // Unless this build has no accounts: clears the error text and flag and, with a stored
  // token, shows the stored user at once. Asking the server comes with a later change.
  Q_INVOKABLE QFuture<void> refreshCurrentUser();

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

 signals:
  void changed();

 private:
  void updateLocalUserInfo();
  ui_core::WindowContext& w_;
  QString last_user_name_;
};

}  // namespace ui_models
