#include "ui_models/user_model.hpp"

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

std::optional<QString> optional_text(const QJsonObject& o, const char* key) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (v.isUndefined() || v.isNull()) return std::nullopt;
  return text_of(o, key);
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

LoginResponse LoginResponse::fromJson(const QJsonObject& json) {
  LoginResponse r;
  r.access_token = optional_text(json, "access_token");
  r.type = optional_text(json, "type");
  r.tfa_type = optional_text(json, "tfa_type");
  r.secret = optional_text(json, "secret");
  const QJsonValue user = json.value(QLatin1String("user"));
  if (user.isObject()) r.user = UserPayload::fromJson(user.toObject());
  return r;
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

QFuture<void> UserModel::refreshCurrentUser() {
  auto* impl = w_.ffi().impl();
  const bool disabled =
      impl && bridge::call_guarded(Op::isDisableAccount, [&] { return impl->isDisableAccount(); });
  if (disabled) return QtFuture::makeReadyFuture();
  networkError.set(QString());
  isRequestServerError.set(false);
  if (w_.localOption(ui_core::local_keys::kAccessToken).isEmpty()) return updateOtherModels();
  updateLocalUserInfo();
  return QtFuture::makeReadyFuture();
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
  auto promise = std::make_shared<QPromise<LoginRequest>>();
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
        request->id = my_id;
        bridge::when_done(
            uuid, this,
            [=](const QString& my_uuid) {
              request->uuid = my_uuid;
              promise->addResult(*request);
              promise->finish();
            },
            fail);
      },
      fail);
  return promise->future();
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
        auto response = std::make_shared<LoginResponse>(LoginResponse::fromJson(*body));
        auto done = [promise, response] {
          promise->addResult(std::move(*response));
          promise->finish();
        };
        if (response->type != QLatin1String("access_token") || !response->access_token ||
            response->access_token->isEmpty() || !response->user)
          return done();
        // Signed in once the user is stored: whoever reads "user_info" next sees them.
        bridge::when_done(self->parseAndUpdateUser(*response->user), self, done,
                          [done](const std::exception& e) {
                            JVQ_WARN(kLogTarget, "login: the user was not stored: {}", e.what());
                            done();
                          });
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
