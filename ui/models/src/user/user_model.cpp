#include "ui_models/user_model.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QPromise>

#include <nlohmann/json.hpp>

#include <memory>

#include "bridge/call.hpp"
#include "bridge/guarded.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/json/value.hpp"
#include "log_target.hpp"
#include "ui_core/rules.hpp"
#include "ui_core/window_context.hpp"
#include "ui_models/api_client.hpp"

namespace ui_models {

namespace {

using ui_abi::Op;

QString text_of(const QJsonObject& o, const char* key) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (v.isString()) return v.toString();
  if (v.isDouble()) return v.toVariant().toString();
  if (v.isBool()) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  return {};
}

std::optional<QJsonObject> parse_object(const QString& text) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  return doc.object();
}

template <class T>
QFuture<T> failed_with(std::exception_ptr e) {
  QPromise<T> p;
  p.start();
  p.setException(e);
  p.finish();
  return p.future();
}

}  // namespace

UserPayload UserPayload::fromJson(const QJsonObject& json) {
  UserPayload u;
  u.name = text_of(json, "name");
  u.displayName = text_of(json, "display_name");
  u.avatar = text_of(json, "avatar");
  u.email = text_of(json, "email");
  const QJsonValue status = json.value(QLatin1String("status"));
  if (status.isDouble() && status.toDouble() == 0) u.status = UserStatus::kDisabled;
  if (status.isDouble() && status.toDouble() == -1) u.status = UserStatus::kUnverified;
  return u;
}

QJsonObject UserPayload::toJson() const {
  const int s = status == UserStatus::kDisabled ? 0 : status == UserStatus::kUnverified ? -1 : 1;
  return QJsonObject{{"name", name}, {"display_name", displayName}, {"avatar", avatar}, {"status", s}};
}

QString LoginRequest::toJsonText() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  auto put = [&j](const char* key, const std::optional<QString>& v) {
    if (v) j[key] = v->toStdString();
  };
  put("username", username);
  put("password", password);
  j["id"] = id.toStdString();
  j["uuid"] = uuid.toStdString();
  j["autoLogin"] = true;
  j["type"] = type.toStdString();
  put("verificationCode", verificationCode);
  put("tfaCode", tfaCode);
  put("secret", secret);
  j["deviceInfo"] = nlohmann::ordered_json::parse(
      QJsonDocument(deviceInfo).toJson(QJsonDocument::Compact).toStdString());
  return QString::fromStdString(j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

std::expected<LoginResponse, QString> LoginResponse::fromJson(const QJsonObject& json) {
  LoginResponse r;
  for (auto [key, field] : {std::pair{"access_token", &r.access_token}, {"type", &r.type},
                            {"tfa_type", &r.tfa_type}, {"secret", &r.secret}}) {
    const QJsonValue v = json.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) continue;
    if (!v.isString()) return std::unexpected(QStringLiteral("\"%1\" is not a text").arg(QLatin1String(key)));
    *field = v.toString();
  }
  const QJsonValue user = json.value(QLatin1String("user"));
  if (user.isObject()) r.user = UserPayload::fromJson(user.toObject());
  return r;
}

namespace {

bool has_control_character(const QString& text) {
  for (QChar c : text)
    if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) return true;
  return false;
}

// A provider of the server's list; none for one without a usable name.
std::optional<ConfigOP> provider_of(const QString& name, std::optional<QString> icon) {
  if (name.isEmpty() || has_control_character(name)) return std::nullopt;
  return ConfigOP{name, std::move(icon)};
}

}  // namespace

std::expected<std::vector<ConfigOP>, QString> parseLoginOptions(const QString& body) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(body.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isArray())
    return std::unexpected(QStringLiteral("The login options are not a list"));
  QStringList entries;
  for (const QJsonValue& v : doc.array()) {
    if (!v.isString()) return std::unexpected(QStringLiteral("The login options are not a list of texts"));
    entries << v.toString();
  }
  std::vector<ConfigOP> out;
  for (const QString& entry : entries) {
    if (!entry.startsWith(QLatin1String("common-oidc/"))) continue;
    const QJsonDocument list = QJsonDocument::fromJson(entry.mid(12).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !list.isArray())
      return std::unexpected(QStringLiteral("The common providers are not a list"));
    for (const QJsonValue& v : list.array()) {
      if (!v.isObject()) return std::unexpected(QStringLiteral("The common providers are not a list of objects"));
      if (out.size() == kMaxOidcProviders) continue;
      const QJsonObject o = v.toObject();
      const QJsonValue icon = o.value(QLatin1String("icon"));
      if (auto p = provider_of(o.value(QLatin1String("name")).toString(),
                               icon.isString() ? std::optional(icon.toString()) : std::nullopt))
        out.push_back(std::move(*p));
    }
    return out;
  }
  for (const QString& entry : entries) {
    if (!entry.startsWith(QLatin1String("oidc/")) || out.size() == kMaxOidcProviders) continue;
    if (auto p = provider_of(entry.mid(5), std::nullopt)) out.push_back(std::move(*p));
  }
  return out;
}

RequestException::RequestException(std::int64_t status, QString error_text)
    : std::runtime_error(QStringLiteral("RequestException, statusCode: %1, error: %2")
                             .arg(status)
                             .arg(error_text)
                             .toStdString()),
      statusCode(status),
      error(std::move(error_text)) {}

namespace {
// Window thread only.
UserModel::OtherModels& other_models() {
  static UserModel::OtherModels hooks;
  return hooks;
}
}  // namespace

UserModel::UserModel(ui_core::WindowContext& window) : w_(window) {
  for (auto* o : {&userName, &displayName, &avatar, &networkError})
    connect(o, &ui_core::ObservableText::changed, this, &UserModel::changed);
  connect(&isRequestServerError, &ui_core::ObservableBool::changed, this, &UserModel::changed);
  connect(&userName, &ui_core::ObservableText::changed, this, [this] {
    if (userName.value() == last_user_name_) return;
    last_user_name_ = userName.value();
    networkError.set(QString());
  });
}

namespace {
// One refresh of the current user at a time in the process (window thread only).
bool refresh_in_progress = false;

// Clears the flag however the refresh ends, also when its window goes first.
struct RefreshFlag {
  RefreshFlag() { refresh_in_progress = true; }
  ~RefreshFlag() { refresh_in_progress = false; }
  RefreshFlag(const RefreshFlag&) = delete;
  RefreshFlag& operator=(const RefreshFlag&) = delete;
};

// The first line of a failure: a relayed answer that did not parse carries its body after it.
QString error_text(const std::exception& e) { return QString::fromUtf8(e.what()).section(u'\n', 0, 0); }
}  // namespace

bool UserModel::refreshInProgress() { return refresh_in_progress; }

QString UserModel::displayNameOrUserName() const {
  return displayName.value().trimmed().isEmpty() ? userName.value() : displayName.value();
}

QString UserModel::accountLabelWithHandle() const {
  const QString user = userName.value().trimmed();
  const QString display = displayName.value().trimmed();
  if (user.isEmpty()) return {};
  if (!display.isEmpty() && display != user) return display + QStringLiteral(" (@") + user + u')';
  return user;
}

QFuture<void> UserModel::refreshCurrentUser() {
  auto* impl = w_.ffi().impl();
  const bool disabled =
      impl && bridge::call_guarded(Op::isDisableAccount, [&] { return impl->isDisableAccount(); });
  if (disabled) return QtFuture::makeReadyFuture();
  networkError.set(QString());
  isRequestServerError.set(false);
  const QString token = w_.localOption(ui_core::local_keys::kAccessToken);
  if (token.isEmpty()) return updateOtherModels();
  updateLocalUserInfo();
  if (!impl) return QtFuture::makeReadyFuture();
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QPointer<UserModel> self(this);
  // The end of every path that passed the flag: the flag is down before the pulls start.
  auto pull = [promise](std::shared_ptr<RefreshFlag>& flag) {
    flag.reset();
    updateOtherModels().then(QtFuture::Launch::Sync, [promise](QFuture<void>) { promise->finish(); });
  };
  auto failed = [self, pull](std::shared_ptr<RefreshFlag> flag, const QString& error) mutable {
    JVQ_WARN(kLogTarget, "Failed to refreshCurrentUser: {}", ui_core::redact_for_log(error).toStdString());
    if (self && self->networkError.value().isEmpty()) self->networkError.set(error);
    pull(flag);
  };
  auto asked = [self, token, promise, pull, failed](const DeviceIds& device) mutable {
    if (!self || refresh_in_progress) return promise->finish();
    auto flag = std::make_shared<RefreshFlag>();
    const HttpHeaders headers{{QStringLiteral("Content-Type"), QStringLiteral("application/json")},
                              {QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token}};
    const QString body = QString::fromUtf8(
        QJsonDocument(QJsonObject{{"id", device.id}, {"uuid", device.uuid}}).toJson(QJsonDocument::Compact));
    bridge::when_done(
        apiRequest(self->w_, QStringLiteral("/api/currentUser"), HttpMethod::post, headers, body), self.data(),
        [self, flag, pull, failed](const HttpResponse& r) mutable {
          if (r.statusCode == 401 || r.statusCode == 400) {
            // Signed out before the pulls, which would otherwise go out with the revoked token.
            QFuture<void> reset = self->reset(r.statusCode == 401);
            flag.reset();
            reset.then(QtFuture::Launch::Sync, [pull, flag](QFuture<void>) mutable { pull(flag); });
            return;
          }
          const auto reply = parse_object(ui_core::decode_http_response(r.bodyBytes));
          if (!reply) return failed(flag, QStringLiteral("The reply is not a JSON object"));
          const QJsonValue error = reply->value(QLatin1String("error"));
          if (!error.isUndefined() && !error.isNull()) {
            self->isRequestServerError.set(true);
            return failed(flag, error.isString() ? error.toString()
                                                 : QString::fromUtf8(QJsonDocument(QJsonArray{error}).toJson(
                                                       QJsonDocument::Compact)).mid(1).chopped(1));
          }
          self->parseAndUpdateUser(UserPayload::fromJson(*reply))
              .then(QtFuture::Launch::Sync, [pull, flag](QFuture<void>) mutable { pull(flag); });
        },
        [flag, failed](const std::exception& e) mutable {
          // Set here already: a failed request is a network error, whatever comes later.
          failed(flag, error_text(e));
        });
  };
  bridge::when_done(deviceIds(), this, asked, [promise](const std::exception& e) {
    JVQ_WARN(kLogTarget, "Failed to refreshCurrentUser: {}", e.what());
    promise->finish();
  });
  return promise->future();
}

QFuture<UserModel::DeviceIds> UserModel::deviceIds() {
  auto* impl = w_.ffi().impl();
  if (!impl) return failed_with<DeviceIds>(std::make_exception_ptr(HttpError(QStringLiteral("The window has no core"))));
  auto promise = std::make_shared<QPromise<DeviceIds>>();
  promise->start();
  auto fail = [promise](const std::exception&) {
    promise->setException(std::current_exception());
    promise->finish();
  };
  QFuture<QString> id, uuid;
  try {
    id = impl->mainGetMyId();
    uuid = impl->mainGetUuid();
  } catch (const std::exception& e) {
    fail(e);
    return promise->future();
  }
  bridge::when_done(
      id, this,
      [=, this](const QString& my_id) {
        bridge::when_done(
            uuid, this,
            [=](const QString& my_uuid) {
              promise->addResult(DeviceIds{my_id, my_uuid});
              promise->finish();
            },
            fail);
      },
      fail);
  return promise->future();
}

QFuture<LoginResponse> UserModel::getLoginResponseFromAuthBody(const QJsonObject& body) {
  auto decoded = LoginResponse::fromJson(body);
  if (!decoded) {
    JVQ_WARN(kLogTarget, "Failed to decode the login reply: {}", decoded.error().toStdString());
    return failed_with<LoginResponse>(std::make_exception_ptr(HttpError(decoded.error())));
  }
  LoginResponse response = std::move(*decoded);
  if (response.type != QLatin1String("access_token") || !response.access_token ||
      response.access_token->isEmpty() || !response.user)
    return QtFuture::makeReadyFuture(std::move(response));
  // Signed in once the user is stored: whoever reads "user_info" next sees them.
  return parseAndUpdateUser(*response.user).then(QtFuture::Launch::Sync, [response](QFuture<void> f) {
    try {
      f.waitForFinished();
    } catch (const std::exception& e) {
      JVQ_WARN(kLogTarget, "login: the user was not stored: {}", e.what());
    }
    return response;
  });
}

QFuture<std::vector<ConfigOP>> UserModel::queryOidcLoginOptions(ui_core::WindowContext& w) {
  auto* impl = w.ffi().impl();
  if (!impl) return QtFuture::makeReadyFuture(std::vector<ConfigOP>());
  QFuture<QString> base;
  try {
    base = impl->mainGetApiServer();
  } catch (const std::exception&) {
    return failed_with<std::vector<ConfigOP>>(std::current_exception());
  }
  auto promise = std::make_shared<QPromise<std::vector<ConfigOP>>>();
  promise->start();
  auto fail = [promise](std::exception_ptr e) {
    promise->setException(e);
    promise->finish();
  };
  auto done = [promise](std::vector<ConfigOP> list) {
    promise->addResult(std::move(list));
    promise->finish();
  };
  QPointer<ui_core::WindowContext> window(&w);
  bridge::when_done(
      base, &w,
      [window, fail, done](const QString& b) {
        if (b.trimmed().isEmpty()) return done({});
        bridge::when_done(
            apiRequest(*window, QStringLiteral("/api/login-options"), HttpMethod::get), window.data(),
            [fail, done](const HttpResponse& r) {
              if (r.statusCode < 200 || r.statusCode > 299)
                return fail(std::make_exception_ptr(
                    RequestException(r.statusCode, r.reasonPhrase.value_or(QStringLiteral("Request failed")))));
              auto list = parseLoginOptions(ui_core::decode_http_response(r.bodyBytes));
              if (!list) return fail(std::make_exception_ptr(HttpError(list.error())));
              done(std::move(*list));
            },
            [fail](const std::exception&) { fail(std::current_exception()); });
      },
      [fail](const std::exception&) { fail(std::current_exception()); });
  return promise->future();
}

void UserModel::updateLocalUserInfo() {
  const auto info = getLocalUserInfo(w_);
  if (!info) return;
  userName.set(text_of(*info, "name"));
  displayName.set(text_of(*info, "display_name"));
  avatar.set(text_of(*info, "avatar"));
}

std::optional<QJsonObject> UserModel::getLocalUserInfo(ui_core::WindowContext& w) {
  const QString stored = w.localOption(ui_core::local_keys::kUserInfo);
  if (stored.isEmpty()) return std::nullopt;
  auto parsed = jvq_common::json::parse_value(stored.toStdString());
  if (!parsed || !parsed->is_object()) {
    // The stored text is the user record, never a secret; still, it passes the redaction.
    JVQ_WARN(kLogTarget, "Failed to get local user info \"{}\": {}",
             ui_core::redact_for_log(stored).toStdString(),
             parsed ? std::string("not a JSON object") : parsed.error().message);
    return std::nullopt;
  }
  return parse_object(stored);
}

QFuture<void> UserModel::parseAndUpdateUser(const UserPayload& user) {
  userName.set(user.name);
  displayName.set(user.displayName);
  avatar.set(user.avatar);
  auto* impl = w_.ffi().impl();
  if (!impl) return QtFuture::makeReadyFuture();
  QFuture<void> stored = bridge::call_guarded(Op::mainSetLocalOption, [&] {
    return impl->mainSetLocalOption(
        QStringLiteral("user_info"),
        QString::fromUtf8(QJsonDocument(user.toJson()).toJson(QJsonDocument::Compact)));
  });
  // A call that failed at once was logged; nothing is left to wait for.
  return stored.isCanceled() ? QtFuture::makeReadyFuture() : stored;
}

QFuture<LoginRequest> UserModel::baseRequest(const QString& type) {
  auto* impl = w_.ffi().impl();
  if (!impl) return failed_with<LoginRequest>(std::make_exception_ptr(HttpError(QStringLiteral("The window has no core"))));
  auto request = std::make_shared<LoginRequest>();
  request->type = type;
  const QString info = bridge::call_guarded(Op::mainGetLoginDeviceInfo, [&] { return impl->mainGetLoginDeviceInfo(); });
  if (auto o = parse_object(info)) {
    request->deviceInfo = *o;
  } else {
    JVQ_WARN(kLogTarget, "Failed to decode get device info: not a JSON object");
  }
  return deviceIds().then(QtFuture::Launch::Sync, [request](const DeviceIds& ids) {
    request->id = ids.id;
    request->uuid = ids.uuid;
    return *request;
  });
}

QFuture<LoginResponse> UserModel::login(const LoginRequest& request) {
  const HttpHeaders headers{{QStringLiteral("Content-Type"), QStringLiteral("application/json")},
                            {QStringLiteral("X-Quillon-Client"), QLatin1String(kClientVersion)}};
  auto promise = std::make_shared<QPromise<LoginResponse>>();
  promise->start();
  auto fail = [promise](std::exception_ptr e) {
    promise->setException(e);
    promise->finish();
  };
  QPointer<UserModel> self(this);
  bridge::when_done(
      apiRequest(w_, QStringLiteral("/api/login"), HttpMethod::post, headers, request.toJsonText()), this,
      [=](const HttpResponse& r) {
        const auto body = parse_object(r.body);
        if (!body) {
          JVQ_WARN(kLogTarget, "login: the reply of status {} is not a JSON object", r.statusCode);
          if (r.statusCode != 200)
            self->w_.toasts().show(QStringLiteral("HTTP %1").arg(r.statusCode), ui_core::ToastKind::Error);
          return fail(std::make_exception_ptr(HttpError(QStringLiteral("The reply is not a JSON object"))));
        }
        const QJsonValue error = body->value(QLatin1String("error"));
        if (r.statusCode != 200)
          return fail(std::make_exception_ptr(RequestException(r.statusCode, text_of(*body, "error"))));
        if (!error.isUndefined() && !error.isNull())
          return fail(std::make_exception_ptr(RequestException(0, text_of(*body, "error"))));
        bridge::when_done(
            self->getLoginResponseFromAuthBody(*body), self.data(),
            [promise](const LoginResponse& response) {
              promise->addResult(response);
              promise->finish();
            },
            [=](const std::exception&) { fail(std::current_exception()); });
      },
      [=](const std::exception&) { fail(std::current_exception()); });
  return promise->future();
}

QFuture<void> UserModel::reset(bool resetOther) {
  auto* impl = w_.ffi().impl();
  QFuture<void> token, info;
  if (impl) {
    token = bridge::call_guarded(Op::mainSetLocalOption,
                                 [&] { return impl->mainSetLocalOption(ui_core::option_key(ui_core::local_keys::kAccessToken), QString()); });
    info = bridge::call_guarded(Op::mainSetLocalOption,
                                [&] { return impl->mainSetLocalOption(ui_core::option_key(ui_core::local_keys::kUserInfo), QString()); });
  }
  if (resetOther && other_models().reset) (void)other_models().reset(w_);
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QPointer<UserModel> self(this);
  auto clear = [self, promise] {
    if (self) {
      self->userName.set(QString());
      self->displayName.set(QString());
      self->avatar.set(QString());
    }
    promise->finish();
  };
  auto wait = [this](QFuture<void> f, std::function<void()> next) {
    if (!f.isValid()) return next();
    bridge::when_done(f, this, next, [next](const std::exception& e) {
      JVQ_WARN(kLogTarget, "sign-out: a local option was not cleared: {}", e.what());
      next();
    });
  };
  wait(token, [wait, info, clear] { wait(info, clear); });
  return promise->future();
}

void UserModel::set_other_models(OtherModels hooks) { other_models() = std::move(hooks); }

QFuture<void> UserModel::updateOtherModels() {
  return other_models().update ? other_models().update() : QtFuture::makeReadyFuture();
}

QFuture<void> UserModel::logOut() {
  const QString loading = w_.dialogs().showLoading(w_.translate(QStringLiteral("Waiting")));
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  auto done = std::make_shared<bool>(false);
  QPointer<UserModel> self(this);
  auto finish = [self, promise, done, loading] {
    if (*done) return;
    *done = true;
    if (!self) return promise->finish();
    bridge::when_done(
        self->reset(true), self.data(),
        [self, promise, loading] {
          self->w_.dialogs().dismissByTag(loading);
          promise->finish();
        },
        [promise](const std::exception&) { promise->finish(); });
  };
  auto timer = w_.timers().single_shot(kLogoutTimeoutMs, [finish] {
    JVQ_WARN(kLogTarget, "request /api/logout failed: err=timed out");
    finish();
  });
  w_.hold(std::move(timer));
  auto failed = [finish](const std::exception& e) {
    JVQ_WARN(kLogTarget, "request /api/logout failed: err={}", apiErrorForLog(e).toStdString());
    finish();
  };
  bridge::when_done(
      baseRequest(QString()), this,
      [self, finish, failed](const LoginRequest& device) {
        HttpHeaders headers = self->w_.getHttpHeaders();
        headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        const QString body = QString::fromUtf8(
            QJsonDocument(QJsonObject{{"id", device.id}, {"uuid", device.uuid}}).toJson(QJsonDocument::Compact));
        bridge::when_done(apiRequest(self->w_, QStringLiteral("/api/logout"), HttpMethod::post, headers, body),
                          self.data(), [finish](const HttpResponse&) { finish(); }, failed);
      },
      failed);
  return promise->future();
}

}  // namespace ui_models
