#include "ui_remote/toolbar_state.hpp"

#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QPromise>

#include "bridge/call.hpp"
#include "bridge/guarded.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/window_context.hpp"

namespace ui_remote {

using ui_abi::Op;

namespace {

// The pin as "remoteMenubarState" holds it; false for an empty or undecodable text.
bool decodePin(const QString& text) {
  if (text.isEmpty()) return false;
  // In brackets, so that any JSON value decodes (a document holds only arrays and objects).
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + text.toUtf8() + "]", &error);
  QString why;
  if (error.error != QJsonParseError::NoError || doc.array().size() != 1) {
    why = error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("more than one value");
  } else if (const QJsonValue value = doc.array().first(); value.isNull()) {
    return false;
  } else if (!value.isObject()) {
    why = QStringLiteral("not an object");
  } else {
    const QJsonValue pin = value.toObject().value(QLatin1String("pin"));
    if (pin.isUndefined()) return false;
    if (pin.isBool()) return pin.toBool();
    why = QStringLiteral("\"pin\" is not a bool");
  }
  JVQ_DEBUG(kLogTarget, "Failed to decode toolbar state {}", why.toStdString());
  return false;
}

}  // namespace

// One stored toggle kept equal to its in-memory flag: one read-and-toggle at a time, run
// again when the flag changed while it was under way.
struct ToolbarStore {
  const char* toggle;
  QPointer<ui_core::WindowContext> window;
  QUuid session;
  bool wanted = false, running = false, again = false;
};

namespace {

void runStore(const std::shared_ptr<ToolbarStore>& s);

}  // namespace

ToolbarState::ToolbarState(ui_core::WindowContext& w, QObject* parent)
    : QObject(parent),
      w_(w),
      collapseStore_(std::make_shared<ToolbarStore>(ToolbarStore{kCollapseToggle, &w, {}})),
      hideStore_(std::make_shared<ToolbarStore>(ToolbarStore{kHideToggle, &w, {}})) {
  bridge::CorvellaImpl* impl = w_.ffi().impl();
  const QString text = impl ? bridge::call_guarded(Op::getLocalUiOption, [&] {
    return impl->getLocalUiOption(QLatin1String(kPinOption));
  })
                            : QString();
  pin_ = decodePin(text);
}

ToolbarState::~ToolbarState() = default;

void ToolbarState::switchPin() {
  pin_ = !pin_;
  emit changed();
  bridge::CorvellaImpl* impl = w_.ffi().impl();
  if (!impl) return;
  const QString text = QString::fromUtf8(
      QJsonDocument(QJsonObject{{QStringLiteral("pin"), pin_}}).toJson(QJsonDocument::Compact));
  QFuture<void> written = bridge::call_guarded(
      Op::setLocalUiOption, [&] { return impl->setLocalUiOption(QLatin1String(kPinOption), text); });
  bridge::when_done(
      written, this, [] {},
      [](const std::exception& e) { JVQ_WARN(kLogTarget, "storing the toolbar pin failed: {}", e.what()); });
}

void ToolbarState::switchHide(const QUuid& session) {
  hide_ = !hide_;
  store(hideStore_, session, hide_);
}

void ToolbarState::switchCollapse(const QUuid& session) {
  collapse_ = !collapse_;
  store(collapseStore_, session, collapse_);
}

void ToolbarState::setCollapse(bool collapse) {
  if (collapse_ == collapse) return;
  collapse_ = collapse;
  emit changed();
}

void ToolbarState::store(const std::shared_ptr<ToolbarStore>& s, const QUuid& session, bool value) {
  emit changed();
  s->session = session;
  s->wanted = value;
  if (s->running) {
    s->again = true;
    return;
  }
  runStore(s);
}

namespace {

void runStore(const std::shared_ptr<ToolbarStore>& s) {
  bridge::CorvellaImpl* impl = s->window ? s->window->ffi().impl() : nullptr;
  if (!impl) return;
  s->running = true;
  s->again = false;
  const QUuid session = s->session;
  const QString toggle = QLatin1String(s->toggle);
  auto finish = [s] {
    s->running = false;
    if (s->again) runStore(s);
  };
  auto failed = [s, finish](const std::exception& e) {
    JVQ_WARN(kLogTarget, "storing the toolbar's {} failed: {}", s->toggle, e.what());
    finish();
  };
  QFuture<std::optional<bool>> read = bridge::call_guarded(
      Op::sessionGetToggleOption, [&] { return impl->sessionGetToggleOption(session, toggle); });
  bridge::when_done(
      read, s->window.data(),
      [s, session, toggle, finish, failed](const std::optional<bool>& stored) {
        bridge::CorvellaImpl* impl = s->window ? s->window->ffi().impl() : nullptr;
        // The value wanted now: a later switch may have come meanwhile.
        if (!impl || stored.value_or(false) == s->wanted) return finish();
        QFuture<void> toggled = bridge::call_guarded(
            Op::sessionToggleOption, [&] { return impl->sessionToggleOption(session, toggle); });
        bridge::when_done(toggled, s->window.data(), finish, failed);
      },
      failed);
}

}  // namespace

QFuture<void> ToolbarState::init(const QUuid& session) {
  if (initialized_ || initializing_) return QtFuture::makeReadyFuture();
  bridge::CorvellaImpl* impl = w_.ffi().impl();
  initializing_ = true;
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> done = promise->future();
  if (!impl) {
    initializing_ = false;
    initialized_ = true;
    emit changed();
    promise->finish();
    return done;
  }
  struct Reads {
    std::optional<bool> collapse, hide;
    int left = 2;
    std::optional<QString> failure;
  };
  auto reads = std::make_shared<Reads>();
  QPointer<ToolbarState> self(this);
  auto settle = [self, reads, promise] {
    if (--reads->left > 0) return;
    if (self) {
      self->collapse_ = reads->collapse.value_or(false);
      self->hide_ = reads->hide.value_or(false);
      self->initializing_ = false;
      self->initialized_ = true;
      emit self->changed();
    }
    if (reads->failure) {
      promise->setException(std::make_exception_ptr(std::runtime_error(reads->failure->toStdString())));
    }
    promise->finish();
  };
  for (auto [toggle, into] : {std::pair{kCollapseToggle, &Reads::collapse}, std::pair{kHideToggle, &Reads::hide}}) {
    const QString name = QLatin1String(toggle);
    QFuture<std::optional<bool>> read = bridge::call_guarded(
        Op::sessionGetToggleOption, [&] { return impl->sessionGetToggleOption(session, name); });
    bridge::when_done(
        read, this,
        [reads, into, settle](const std::optional<bool>& v) {
          (*reads).*into = v;
          settle();
        },
        [reads, settle](const std::exception& e) {
          if (!reads->failure) reads->failure = QString::fromUtf8(e.what());
          settle();
        });
  }
  return done;
}

}  // namespace ui_remote
