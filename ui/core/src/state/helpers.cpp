// The window's common helpers over the bridge: option reads, versions, headers, the app's
// name and printers, the service switch, video refresh, fingerprints and the input source.
#include <QJsonObject>

#include "bridge/guarded.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/event_loop.hpp"
#include "ui_core/window_context.hpp"

namespace ui_core {

namespace {

// A promise whose failure carries the first error of the chain unchanged.
void fail_with(QPromise<void>& p, const std::exception& e) {
  p.setException(std::make_exception_ptr(std::runtime_error(e.what())));
  p.finish();
}

}  // namespace

QFuture<bool> WindowContext::mainGetBoolOption(const QString& key) {
  auto* impl = ffi_->impl();
  if (!impl) return QtFuture::makeReadyFuture(option2bool(key, QString()));
  return impl->mainGetOption(key).then(
      [key](const QString& value) { return option2bool(key, value); });
}

QFuture<bool> WindowContext::mainGetBoolOption(const keys::Flag& key) {
  auto* impl = ffi_->impl();
  if (!impl) return QtFuture::makeReadyFuture(key.fallback);
  return impl->mainGetOption(option_key(key)).then(
      [key](const QString& value) { return flag_value(key, value); });
}

bool WindowContext::mainGetPeerBoolOptionSync(const QString& peer_id) {
  static const QString key = QStringLiteral("allow-wayland-keyboard");
  auto* impl = ffi_->impl();
  if (!impl) return option2bool(key, QString());
  return option2bool(key, bridge::call_guarded(ui_abi::Op::mainGetPeerOptionSync, [&] {
                       return impl->mainGetPeerOptionSync(peer_id, key);
                     }));
}

bool WindowContext::isOptionFixed(const QString& key) {
  auto* impl = ffi_->impl();
  return impl && bridge::call_guarded(ui_abi::Op::mainIsOptionFixed,
                                      [&] { return impl->mainIsOptionFixed(key); });
}

std::int64_t WindowContext::versionCmp(const QString& a, const QString& b) {
  auto* impl = ffi_->impl();
  if (!impl) return 0;
  auto number = [impl](const QString& v) {
    return bridge::call_guarded(ui_abi::Op::versionToNumber,
                                [&] { return impl->versionToNumber(v); });
  };
  return number(a) - number(b);
}

QHash<QString, QString> WindowContext::getHttpHeaders() {
  return {{QStringLiteral("Authorization"),
           QStringLiteral("Bearer ") + localOption(local_keys::kAccessToken)}};
}

QString WindowContext::appName() {
  if (app_name_.isEmpty()) {
    if (auto* impl = ffi_->impl())
      app_name_ = bridge::call_guarded(ui_abi::Op::mainGetAppNameSync,
                                       [&] { return impl->mainGetAppNameSync(); });
  }
  return app_name_;
}

QString WindowContext::displayAppName() { return display_app_name(appName()); }

QStringList WindowContext::getPrinterNames() {
  auto* impl = ffi_->impl();
  if (!impl) return {};
  const QString json = bridge::call_guarded(ui_abi::Op::mainGetPrinterNames,
                                            [&] { return impl->mainGetPrinterNames(); });
  QString error;
  QStringList names = printer_names(json, appName(), &error);
  if (!error.isEmpty())
    JVQ_WARN(kLogTarget, "failed to parse printer names, err: {}", error.toStdString());
  return names;
}

QFuture<bool> WindowContext::callMainCheckSuperUserPermission() {
  auto* impl = ffi_->impl();
  if (!impl) return QtFuture::makeReadyFuture(false);
  QPointer<WindowContext> self(this);
  return impl->mainCheckSuperUserPermission().then([self](bool granted) {
    // The system's prompt took the focus: the window comes back either way.
    if (self && self->window_) {
      self->window_->show();
      self->window_->raise();
      self->window_->requestActivate();
    }
    return granted;
  });
}

QFuture<void> WindowContext::start_service(bool start) {
  auto* impl = ffi_->impl();
  if (!impl) return ready_future();
  const QString key = QStringLiteral("stop-service");
  if (!bridge::call_guarded(ui_abi::Op::mainIsInstalled, [&] { return impl->mainIsInstalled(); }))
    return mainSetBoolOption(key, !start);
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> done = promise->future();
  QPointer<WindowContext> self(this);
  bridge::when_done(
      callMainCheckSuperUserPermission(), this,
      [self, promise, key, start](bool granted) {
        if (!granted || !self) return promise->finish();
        after(
            self->mainSetBoolOption(key, !start), self, [promise] { promise->finish(); },
            [promise](const QString& e) {
              fail_with(*promise, std::runtime_error(e.toStdString()));
            });
      },
      [promise](const std::exception& e) { fail_with(*promise, e); });
  return done;
}

QFuture<void> WindowContext::sessionRefreshVideo(const QUuid& session, const PeerDisplays& peer) {
  auto* impl = ffi_->impl();
  if (!impl) return ready_future();
  if (peer.currentDisplay != -1)
    return impl->sessionRefresh(session, static_cast<std::uint64_t>(peer.currentDisplay));
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> done = promise->future();
  QPointer<WindowContext> self(this);
  // Each display is refreshed after the one before it has answered.
  auto next = std::make_shared<std::function<void(int)>>();
  std::weak_ptr<std::function<void(int)>> weak_next = next;
  *next = [self, session, count = peer.displayCount, promise, weak_next](int display) {
    if (display >= count || !self || !self->ffi_->impl()) return promise->finish();
    after(
        self->ffi_->impl()->sessionRefresh(session, static_cast<std::uint64_t>(display)), self,
        [step = weak_next.lock(), display] { (*step)(display + 1); },
        [promise](const QString& e) { fail_with(*promise, std::runtime_error(e.toStdString())); });
  };
  (*next)(0);
  return done;
}

void WindowContext::onCopyFingerprint(const QString& fingerprint) {
  if (fingerprint.isEmpty()) return showToast(translate(QStringLiteral("no fingerprints")));
  services_.clipboard.set_text(fingerprint);
  showToast(fingerprint + QLatin1Char('\n') + translate(QStringLiteral("Copied")));
}

bool WindowContext::isInHomePage() {
  return tabs_ && tabs_->length() > 0 && tabs_->selected() == 0;
}

QString WindowContext::getInputSource(bool force) {
  return state_->getInputSource(
      [this] {
        auto* impl = ffi_->impl();
        return impl ? bridge::call_guarded(ui_abi::Op::mainGetInputSource,
                                           [&] { return impl->mainGetInputSource(); })
                    : QString();
      },
      force);
}

QFuture<void> WindowContext::setInputSource(const QUuid& session, const QString& name) {
  auto* impl = ffi_->impl();
  if (!impl) return ready_future();
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> done = promise->future();
  QPointer<WindowContext> self(this);
  after(
      impl->mainSetInputSource(session, name), this,
      [self, promise] {
        if (self) self->getInputSource(true);
        promise->finish();
      },
      [promise](const QString& e) { fail_with(*promise, std::runtime_error(e.toStdString())); });
  return done;
}

bool WindowContext::isInputSourceUi() {
  return getInputSource() == QLatin1String("Input source 2");
}

}  // namespace ui_core
