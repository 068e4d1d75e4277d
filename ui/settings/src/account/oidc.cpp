#include <QBuffer>
#include <QJsonDocument>
#include <QPainter>
#include <QPromise>
#include <QRegularExpression>
#include <QSvgRenderer>

#include <memory>

#include "bridge/call.hpp"
#include "bridge/guarded.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/assets.hpp"
#include "ui_core/platform_ffi.hpp"
#include "ui_core/rules.hpp"
#include "ui_core/window_context.hpp"
#include "ui_settings/account.hpp"

namespace ui_settings {

namespace {

using ui_abi::Op;

const QString kWaiting = QStringLiteral("Waiting account auth");
const QString kRequesting = QStringLiteral("Requesting account auth");

QUrl png_data_url(const QImage& image) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return QUrl(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()));
}

template <class T>
QFuture<T> failed(std::exception_ptr e) {
  QPromise<T> p;
  p.start();
  p.setException(e);
  p.finish();
  return p.future();
}

// `then` after `first`, its failure (or a call that could not be made) passed on.
QFuture<bool> after_call(QFuture<void> first, std::function<QFuture<bool>()> then) {
  auto promise = std::make_shared<QPromise<bool>>();
  promise->start();
  first.then(QtFuture::Launch::Sync, [promise, then = std::move(then)](QFuture<void> done) {
    try {
      done.waitForFinished();
      if (done.isCanceled()) throw std::runtime_error("the call was not made");
    } catch (...) {
      promise->setException(std::current_exception());
      promise->finish();
      return;
    }
    then().then(QtFuture::Launch::Sync, [promise](QFuture<bool> r) {
      try {
        if (r.resultCount() == 0) {
          r.waitForFinished();
          throw std::runtime_error("the call was not made");
        }
        promise->addResult(r.result());
      } catch (...) {
        promise->setException(std::current_exception());
      }
      promise->finish();
    });
  });
  return promise->future();
}

QString text_member(const QJsonObject& o, const char* key) {
  const QJsonValue v = o.value(QLatin1String(key));
  return v.isString() ? v.toString() : QString();
}

}  // namespace

OidcProviderBranding oidcProviderBranding(const QString& name) {
  const QString lower = name.toLower();
  if (lower == u"azure") return {QStringLiteral("Microsoft"), QStringLiteral("microsoft")};
  if (lower == u"github") return {QStringLiteral("GitHub"), lower};
  if (lower == u"gitlab") return {QStringLiteral("GitLab"), lower};
  return {name.isEmpty() ? name : name.left(1).toUpper() + name.mid(1), lower};
}

QString oidc_icon_asset(const QString& icon_key) {
  static const QStringList known{QStringLiteral("github"), QStringLiteral("gitlab"),   QStringLiteral("google"),
                                 QStringLiteral("apple"),  QStringLiteral("okta"),     QStringLiteral("facebook"),
                                 QStringLiteral("azure"),  QStringLiteral("auth0"),    QStringLiteral("microsoft")};
  return QStringLiteral("auth/auth-") + (known.contains(icon_key) ? icon_key : QStringLiteral("default")) +
         QStringLiteral(".svg");
}

bool provider_svg_acceptable(const QString& svg) {
  if (svg.toUtf8().size() > kMaxProviderIconBytes) return false;
  // Any attribute ending in "href", with either quote.
  static const QRegularExpression href(QStringLiteral(R"(href\s*=\s*("[^"]*"|'[^']*'))"),
                                       QRegularExpression::CaseInsensitiveOption);
  for (auto it = href.globalMatch(svg); it.hasNext();) {
    const QString value = it.next().captured(1);
    if (!value.mid(1).startsWith(u'#')) return false;
  }
  // A reference whose value is not quoted cannot be judged.
  static const QRegularExpression bare(QStringLiteral(R"(href\s*=\s*[^"'\s])"), QRegularExpression::CaseInsensitiveOption);
  return !bare.match(svg).hasMatch();
}

QImage provider_icon(const ui_models::ConfigOP& provider) {
  if (provider.icon && provider_svg_acceptable(*provider.icon)) {
    QSvgRenderer svg(provider.icon->toUtf8());
    if (svg.isValid()) {
      QImage image(kProviderIconSize, kProviderIconSize, QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::transparent);
      QPainter p(&image);
      p.setRenderHint(QPainter::Antialiasing);
      svg.render(&p, QRectF(0, 0, kProviderIconSize, kProviderIconSize));
      return image;
    }
  }
  return ui_core::render_svg(oidc_icon_asset(oidcProviderBranding(provider.name).iconKey), kProviderIconSize);
}

// --- the controller ---

OidcAuthController::OidcAuthController(ui_core::WindowContext& w) : w_(w), pending_(QtFuture::makeReadyFuture()) {}

bool OidcAuthController::isCurrent(int attempt, const QString& name) const {
  return !closed_ && counter_ == attempt && currentOperation.value() == name;
}

QFuture<bool> OidcAuthController::append(std::function<QFuture<bool>()> step) {
  auto result = std::make_shared<QPromise<bool>>();
  result->start();
  auto tail = std::make_shared<QPromise<void>>();
  tail->start();
  QFuture<void> before = pending_;
  pending_ = tail->future();
  before.then(QtFuture::Launch::Sync, [result, tail, step = std::move(step)](QFuture<void>) {
    after_call(QtFuture::makeReadyFuture(), step).then(QtFuture::Launch::Sync, [result, tail](QFuture<bool> r) {
      try {
        result->addResult(r.result());
      } catch (...) {
        result->setException(std::current_exception());
      }
      result->finish();
      tail->finish();
    });
  });
  return result->future();
}

QFuture<bool> OidcAuthController::start(const QString& name) {
  if (!canStart()) return QtFuture::makeReadyFuture(false);
  const int attempt = ++counter_;
  currentOperation.set(name);
  QPointer<OidcAuthController> self(this);
  return append([self, attempt, name]() -> QFuture<bool> {
    if (!self || !self->isCurrent(attempt, name)) return QtFuture::makeReadyFuture(false);
    auto* impl = self->w_.ffi().impl();
    if (!impl) return failed<bool>(std::make_exception_ptr(std::runtime_error("the window has no core")));
    // Whatever flow the core still runs goes first.
    return after_call(impl->mainAccountAuthCancel(), [self, attempt, name]() -> QFuture<bool> {
      if (!self || !self->isCurrent(attempt, name)) return QtFuture::makeReadyFuture(false);
      return after_call(self->w_.ffi().impl()->mainAccountAuth(name, true), [self, attempt, name] {
        return QtFuture::makeReadyFuture(self && self->isCurrent(attempt, name));
      });
    });
  });
}

QFuture<bool> OidcAuthController::cancelCurrent(const QString& name) {
  if (!canStart() || currentOperation.value() != name) return QtFuture::makeReadyFuture(false);
  const int attempt = ++counter_;
  cancelling.set(true);
  QPointer<OidcAuthController> self(this);
  QFuture<bool> done = append([self, attempt, name]() -> QFuture<bool> {
    if (!self) return QtFuture::makeReadyFuture(false);
    auto* impl = self->w_.ffi().impl();
    if (!impl) return failed<bool>(std::make_exception_ptr(std::runtime_error("the window has no core")));
    return after_call(impl->mainAccountAuthCancel(),
                      [self, attempt, name] { return QtFuture::makeReadyFuture(self && self->isCurrent(attempt, name)); });
  });
  // A future takes one continuation: the caller's goes on the one returned.
  auto out = std::make_shared<QPromise<bool>>();
  out->start();
  done.then(QtFuture::Launch::Sync, [self, out](QFuture<bool> f) {
    if (self) self->cancelling.set(false);
    try {
      out->addResult(f.result());
    } catch (...) {
      out->setException(std::current_exception());
    }
    out->finish();
  });
  return out->future();
}

QFuture<void> OidcAuthController::close() {
  // Only the first call acts (and is the one to wait on).
  if (closing_) return QtFuture::makeReadyFuture();
  const QString op = currentOperation.value();
  const bool provider_ran = !op.isEmpty() && op != QLatin1String(kPasswordOperation);
  closed_ = true;
  ++counter_;
  currentOperation.set(QString());
  // Continues without the controller: the dialog may be gone before the steps end.
  QPointer<ui_core::WindowContext> window(&w_);
  auto cancel_backend = [window]() -> QFuture<void> {
    auto* impl = window ? window->ffi().impl() : nullptr;
    if (!impl) return QtFuture::makeReadyFuture();
    QFuture<void> call;
    try {
      call = impl->mainAccountAuthCancel();
    } catch (const std::exception& e) {
      JVQ_WARN(kLogTarget, "Failed to cancel account authentication {}", e.what());
      return QtFuture::makeReadyFuture();
    }
    return call.then(QtFuture::Launch::Sync, [](QFuture<void> f) {
      try {
        f.waitForFinished();
      } catch (const std::exception& e) {
        JVQ_WARN(kLogTarget, "Failed to cancel account authentication {}", e.what());
      }
    });
  };
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  closing_ = promise->future();
  QFuture<void> first = provider_ran ? cancel_backend() : QtFuture::makeReadyFuture();
  QFuture<void> queued = pending_;
  first.then(QtFuture::Launch::Sync, [=](QFuture<void>) mutable {
    queued.then(QtFuture::Launch::Sync, [=](QFuture<void>) {
      (provider_ran ? cancel_backend() : QtFuture::makeReadyFuture())
          .then(QtFuture::Launch::Sync, [promise](QFuture<void>) { promise->finish(); });
    });
  });
  return *closing_;
}

// --- one provider ---

OidcProviderState::OidcProviderState(ui_core::WindowContext& w, OidcAuthController& controller,
                                     const ui_models::ConfigOP& entry, OnResult on_result)
    : name(entry.name),
      label(w.translate(QStringLiteral("Continue with {") + oidcProviderBranding(entry.name).label + u'}')),
      icon(png_data_url(provider_icon(entry))),
      background(QColor::fromRgba(ui_core::str2color(entry.name, 127))),
      w_(w),
      controller_(&controller),
      on_result_(std::move(on_result)) {
  url_hint = w.translate(QStringLiteral("Browser didn't open? Use the url below to sign in."));
  copy_tip = w.translate(QStringLiteral("Copy to clipboard"));
  connect(&controller.currentOperation, &ui_core::ObservableText::changed, this, [this] {
    const QString op = controller_ ? controller_->currentOperation.value() : QString();
    if (!op.isEmpty() && op != name) failed_msg_.clear();
    emit changed();
  });
  connect(&controller.cancelling, &ui_core::ObservableBool::changed, this, &OidcProviderState::changed);
}

OidcProviderState::~OidcProviderState() = default;

bool OidcProviderState::enabled() const {
  return controller_ && controller_->canStart() &&
         controller_->currentOperation.value() != QLatin1String(OidcAuthController::kPasswordOperation);
}

bool OidcProviderState::statusShown() const {
  return !failed_msg_.isEmpty() || (controller_ && controller_->currentOperation.value() == name);
}

QString OidcProviderState::stateMessage() const {
  return failed_msg_.isEmpty() && !state_msg_.isEmpty() ? w_.translate(state_msg_) : QString();
}

QString OidcProviderState::failureMessage() const {
  return failed_msg_.isEmpty() ? QString() : w_.translate(failed_msg_);
}

bool OidcProviderState::stale(int attempt) const {
  return !controller_ || attempt != attempt_ || controller_->currentOperation.value() != name;
}

void OidcProviderState::stopTimer() { timer_.reset(); }

void OidcProviderState::invalidate() {
  ++attempt_;
  url_.clear();
  url_expanded_ = false;
}

void OidcProviderState::resetState() {
  stopTimer();
  invalidate();
  state_msg_ = kWaiting;
  failed_msg_.clear();
  emit changed();
}

void OidcProviderState::press() {
  if (!controller_ || !controller_->canStart()) return;
  resetState();
  const int attempt = attempt_;
  QPointer<OidcProviderState> self(this);
  bridge::when_done(
      controller_->start(name), this,
      [self, attempt](bool started) {
        if (started && !self->stale(attempt)) self->beginQueryState(attempt);
      },
      [self, attempt](const std::exception& e) {
        self->handleAuthFailure(attempt, QString::fromUtf8(e.what()), "start account authentication");
      });
}

void OidcProviderState::beginQueryState(int attempt) {
  stopTimer();
  runAuthStatusQuery(attempt);
  timer_ = w_.timers().periodic(kPollMs, [this, attempt] { runAuthStatusQuery(attempt); });
}

void OidcProviderState::runAuthStatusQuery(int attempt) {
  if (querying_) return;
  updateState(attempt);
}

void OidcProviderState::updateState(int attempt) {
  if (stale(attempt)) return stopTimer();
  auto* impl = w_.ffi().impl();
  if (!impl) return stopTimer();
  querying_ = true;
  QPointer<OidcProviderState> self(this);
  QFuture<QString> answer;
  try {
    answer = impl->mainAccountAuthResult();
  } catch (const std::exception& e) {
    querying_ = false;
    return handleAuthFailure(attempt, QString::fromUtf8(e.what()), "query account authentication");
  }
  bridge::when_done(
      answer, this,
      [self, attempt](const QString& text) {
        self->querying_ = false;
        self->apply(attempt, text);
      },
      [self, attempt](const std::exception& e) {
        self->querying_ = false;
        self->handleAuthFailure(attempt, QString::fromUtf8(e.what()), "query account authentication");
      });
}

void OidcProviderState::apply(int attempt, const QString& answer) {
  if (stale(attempt) || answer.isEmpty()) return;
  const QJsonDocument doc = QJsonDocument::fromJson(answer.toUtf8());
  if (!doc.isObject()) return;
  const QJsonObject o = doc.object();
  QString state = text_member(o, "state_msg");
  const QString failure = text_member(o, "failed_msg");
  const QString url = text_member(o, "url");
  const QJsonValue launched = o.value(QLatin1String("url_launched"));
  if (state == kRequesting && url.isEmpty()) state = kWaiting;
  const QJsonValue body = o.value(QLatin1String("auth_body"));
  if (body.isObject()) {
    stopTimer();
    invalidate();
    emit changed();
    if (controller_) controller_->currentOperation.set(QString());
    if (on_result_) on_result_(body.toObject());
    return;
  }
  const QString new_url = url_.isEmpty() && !url.isEmpty() ? url : QString();
  if (!new_url.isEmpty() && (new_url.size() > kMaxAuthUrlLength || !ui_core::is_web_link(new_url)))
    return handleAuthFailure(attempt, QStringLiteral("the sign-in address is not a web link"),
                             "take the OIDC authentication URL");
  if (state != state_msg_ || failure != failed_msg_ || !new_url.isEmpty()) {
    state_msg_ = state;
    failed_msg_ = failure;
    if (!new_url.isEmpty()) {
      url_ = new_url;
      url_attempt_ = attempt_;
      url_expanded_ = false;
    }
    if (!failure.isEmpty()) {
      stopTimer();
      invalidate();
      if (controller_) controller_->currentOperation.set(QString());
    }
    emit changed();
  }
  if (!new_url.isEmpty() && failure.isEmpty() && !(launched.isBool() && launched.toBool())) launchAuthUrl(new_url);
}

void OidcProviderState::launchAuthUrl(const QString& url) {
  try {
    if (!w_.openLink(url)) JVQ_WARN(kLogTarget, "Failed to open OIDC authentication URL");
  } catch (const std::exception& e) {
    JVQ_WARN(kLogTarget, "Failed to open OIDC authentication URL ({})", typeid(e).name());
  }
}

void OidcProviderState::handleAuthFailure(int attempt, const QString& error, const char* step) {
  JVQ_WARN(kLogTarget, "Failed to {} {}", step, ui_core::redact_for_log(error).toStdString());
  if (stale(attempt)) return;
  stopTimer();
  failed_msg_ = QStringLiteral("Failed");
  emit changed();
  QPointer<OidcProviderState> self(this);
  bridge::when_done(
      controller_->cancelCurrent(name), this,
      [self, attempt](bool cancelled) {
        if (!cancelled || self->stale(attempt)) return;
        self->invalidate();
        self->controller_->currentOperation.set(QString());
        emit self->changed();
      },
      [](const std::exception& e) { JVQ_WARN(kLogTarget, "Failed to cancel account authentication {}", e.what()); });
}

void OidcProviderState::urlClicked() {
  if (url_.isEmpty() || url_attempt_ != attempt_ || !controller_ || controller_->currentOperation.value() != name)
    return;
  url_expanded_ = true;
  w_.services().clipboard.set_text(url_);
  w_.showToast(w_.translate(QStringLiteral("Copied")));
  emit changed();
}

}  // namespace ui_settings
