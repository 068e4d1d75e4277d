#include "ui_models/server_model.hpp"

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "bridge/call.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/json/reader.hpp"
#include "log_target.hpp"
#include "ui_core/window_context.hpp"

namespace ui_models {

namespace {

namespace json = jvq_common::json;

std::string_view status_fault_text(json::Fault) { return "not a connect status"; }

constexpr json::Rules kStatusRules{.max_depth = 32, .positions = false, .check_utf8 = true,
                                   .text = status_fault_text};

// An integer of the text; reals (even 1.0) and out-of-range values are none.
std::optional<std::int64_t> as_integer(const json::BufferedValue& v) {
  using T = json::BufferedValue::Type;
  if (v.type == T::Negative) return v.num.i;
  if (v.type == T::Unsigned && v.num.u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::int64_t>(v.num.u);
  return std::nullopt;
}

const QString kVerificationMethod = QStringLiteral("verification-method");
const QString kTemporaryPasswordLength = QStringLiteral("temporary-password-length");
const QString kApproveMode = QStringLiteral("approve-mode");
const QString kAllowNumeric = QStringLiteral("allow-numeric-one-time-password");
const QString kUsePermanentPassword = QStringLiteral("use-permanent-password");

QFuture<void> finished_now() { return QtFuture::makeReadyFuture(); }

// Runs the steps one after the other while `guard` lives; `done` hears whether all of
// them answered (a failure ends the chain there).
using Step = std::function<QFuture<void>()>;
void run_in_order(QObject* guard, std::shared_ptr<std::vector<Step>> steps, std::size_t i,
                  std::function<void(bool)> done) {
  if (i == steps->size()) return done(true);
  bridge::when_done(
      (*steps)[i](), guard, [guard, steps, i, done] { run_in_order(guard, steps, i + 1, done); },
      [done](const std::exception& e) {
        JVQ_DEBUG(kLogTarget, "updatePasswordModel failed: {}", e.what());
        done(false);
      });
}

}  // namespace

std::optional<ConnectStatus> parse_connect_status(const QString& text) {
  const std::string utf8 = text.toStdString();
  json::Stream s(utf8, kStatusRules);
  if (!s.begin_object()) return std::nullopt;
  std::optional<std::int64_t> status;
  ConnectStatus out;
  bool first = true;
  std::string scratch;
  for (;;) {
    auto key = s.next_key(first, scratch);
    if (!key) return std::nullopt;
    if (!*key) break;
    const std::string k(**key);
    if (k != "status_num" && k != "video_conn_count") {
      if (!s.skip_value(true)) return std::nullopt;
      continue;
    }
    auto v = s.buffer_value();
    if (!v) return std::nullopt;
    if (k == "status_num")
      status = as_integer(*v);
    else {
      out.video_conn_count = as_integer(*v);
      out.video_conn_count_malformed = !out.video_conn_count && v->type != json::BufferedValue::Type::Null;
    }
  }
  if (!s.at_end() || !status) return std::nullopt;
  out.status_num = *status;
  return out;
}

ServerModel::ServerModel(ui_core::WindowContext& w)
    : w_(w),
      cm_process_(w.appType() == QLatin1String("cm")),
      tabs_(std::make_unique<ui_core::DesktopTabController>(ui_core::DesktopTabType::cm, w.timers())) {
  const QString generating = w.translate(QStringLiteral("Generating ..."));
  _serverId.setId(generating);
  passwordText_ = generating;
  // One tick right after the current event once the options are in, then every 500 ms.
  first_tick_ = w.timers().single_shot(0, [this] {
    auto* impl = w_.ffi().impl();
    if (!impl) return;
    bridge::when_done(
        impl->optionSynced(), this,
        [this](bool synced) {
          if (synced) statusTick();
        },
        [](const std::exception& e) { JVQ_DEBUG(kLogTarget, "optionSynced failed: {}", e.what()); });
  });
  ticks_ = w.timers().periodic(kTickMs, [this] { statusTick(); });
}

ServerModel::~ServerModel() = default;

QString ServerModel::verificationMethod() const {
  static const QStringList allowed{QStringLiteral("use-temporary-password"), kUsePermanentPassword,
                                   QStringLiteral("use-both-passwords")};
  return allowed.contains(_verificationMethod) ? _verificationMethod : QStringLiteral("use-both-passwords");
}

QString ServerModel::temporaryPasswordLength() const {
  static const QStringList allowed{QStringLiteral("6"), QStringLiteral("8"), QStringLiteral("10")};
  return allowed.contains(_temporaryPasswordLength) ? _temporaryPasswordLength : QStringLiteral("6");
}

QFuture<void> ServerModel::statusTick() {
  auto* impl = w_.ffi().impl();
  if (!impl) return finished_now();
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> done = promise->future();
  auto next = [this, promise, impl] {
    auto password = [this, promise] {
      // The password model's own failures are its own; the tick has done its part.
      updatePasswordModel();
      promise->finish();
    };
    if (!cm_process_) return password();
    bridge::when_done(
        impl->cmCheckClientsLength(static_cast<std::uint64_t>(clients_.length())), this,
        [this, password](const std::optional<QString>& differs) {
          cm_tick(differs.has_value());
          password();
        },
        [password](const std::exception& e) {
          JVQ_DEBUG(kLogTarget, "cmCheckClientsLength failed: {}", e.what());
          password();
        });
  };
  bridge::when_done(
      impl->mainGetConnectStatus(), this,
      [this, next](const QString& text) {
        if (auto status = parse_connect_status(text)) {
          if (status->status_num != connectStatusNum) {
            connectStatusNum = status->status_num;
            emit changed();
          }
        } else {
          JVQ_DEBUG(kLogTarget, "connect status is not readable; unchanged");
        }
        next();
      },
      [next](const std::exception& e) {
        JVQ_DEBUG(kLogTarget, "mainGetConnectStatus failed: {}", e.what());
        next();
      });
  return done;
}

QFuture<void> ServerModel::fetchID() {
  auto* impl = w_.ffi().impl();
  if (!impl) return finished_now();
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> done = promise->future();
  bridge::when_done(
      impl->mainGetMyId(), this,
      [this, promise](const QString& id) {
        if (id != _serverId.id()) {
          _serverId.setId(id);
          emit changed();
        }
        promise->finish();
      },
      [promise](const std::exception& e) {
        JVQ_DEBUG(kLogTarget, "mainGetMyId failed: {}", e.what());
        promise->finish();
      });
  return done;
}

QFuture<void> ServerModel::updatePasswordModel() {
  if (running_) {
    if (!rerun_) {
      rerun_ = std::make_shared<QPromise<void>>();
      rerun_->start();
    }
    return rerun_->future();
  }
  current_ = std::make_shared<QPromise<void>>();
  current_->start();
  QFuture<void> done = current_->future();
  run_password_model();
  return done;
}

void ServerModel::finish_password_run() {
  running_ = false;
  ++runs_;
  std::shared_ptr<QPromise<void>> finished = std::move(current_);
  if (rerun_) {
    current_ = std::move(rerun_);
    run_password_model();
  }
  if (finished) finished->finish();
}

void ServerModel::run_password_model() {
  running_ = true;
  auto* impl = w_.ffi().impl();
  if (!impl) return finish_password_run();
  struct Read {
    QString password, method, length, approve;
    bool numeric = false, stopped = false;
  };
  auto r = std::make_shared<Read>();
  auto text_into = [](QFuture<QString> f, QString* into) {
    return f.then([into](const QString& v) { *into = v; });
  };
  auto flag_into = [](QFuture<bool> f, bool* into) { return f.then([into](bool v) { *into = v; }); };
  QPointer<ui_core::WindowContext> window(&w_);
  auto steps = std::make_shared<std::vector<Step>>(std::vector<Step>{
      [=] { return text_into(impl->mainGetTemporaryPassword(), &r->password); },
      [=] { return text_into(impl->mainGetOption(kVerificationMethod), &r->method); },
      [=] { return text_into(impl->mainGetOption(kTemporaryPasswordLength), &r->length); },
      [=] { return text_into(impl->mainGetOption(kApproveMode), &r->approve); },
      [=] { return window ? flag_into(window->mainGetBoolOption(kAllowNumeric), &r->numeric) : finished_now(); },
      [=] {
        return window ? flag_into(window->mainGetBoolOption(ui_core::keys::kStopService), &r->stopped)
                      : finished_now();
      },
  });
  run_in_order(this, steps, 0, [this, r, impl](bool all) {
    if (!all) return finish_password_run();
    bool changed_any = false;
    if (r->approve != approveMode_) {
      approveMode_ = r->approve;
      changed_any = true;
    }
    const QString shown = passwordText_;
    if (r->stopped || r->method == kUsePermanentPassword || approveMode_ == QLatin1String("click"))
      passwordText_ = QStringLiteral("-");
    else if (!r->password.isEmpty() && r->password != passwordText_)
      passwordText_ = r->password;
    if (passwordText_ != shown) changed_any = true;
    if (r->method != _verificationMethod) {
      _verificationMethod = r->method;
      changed_any = true;
    }
    if (r->length != _temporaryPasswordLength) {
      // The first load is no change of length: only a later one asks for a new password.
      if (!_temporaryPasswordLength.isEmpty()) impl->mainUpdateTemporaryPassword();
      _temporaryPasswordLength = r->length;
      changed_any = true;
    }
    const bool numeric_changed = r->numeric != allowNumericOneTimePassword;
    allowNumericOneTimePassword = r->numeric;
    if (numeric_changed || changed_any) emit changed();
    finish_password_run();
  });
}

QFuture<void> ServerModel::setApproveMode(const QString& mode) {
  auto* impl = w_.ffi().impl();
  return impl ? impl->mainSetOption(kApproveMode, mode) : finished_now();
}

QFuture<void> ServerModel::setVerificationMethod(const QString& method) {
  auto* impl = w_.ffi().impl();
  return impl ? impl->mainSetOption(kVerificationMethod, method) : finished_now();
}

QFuture<void> ServerModel::setTemporaryPasswordLength(const QString& length) {
  auto* impl = w_.ffi().impl();
  return impl ? impl->mainSetOption(kTemporaryPasswordLength, length) : finished_now();
}

QFuture<void> ServerModel::switchAllowNumericOneTimePassword() {
  return w_.mainSetBoolOption(kAllowNumeric, !allowNumericOneTimePassword);
}

QFuture<void> ServerModel::startService() {
  emit changed();
  updateEventListener();
  auto* impl = w_.ffi().impl();
  if (!impl) return finished_now();
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  bridge::when_done(
      impl->mainStartService(), this,
      [this, promise] {
        updateClientState();
        promise->finish();
      },
      [promise](const std::exception& e) {
        JVQ_DEBUG(kLogTarget, "mainStartService failed: {}", e.what());
        promise->finish();
      });
  return promise->future();
}

}  // namespace ui_models
