#include "ui_core/platform_ffi.hpp"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>

#include "bridge/guarded.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "state/stack.hpp"
#include "ui_core/event_loop.hpp"

namespace ui_core {

namespace {

std::string text_of(const QString& s) { return s.toStdString(); }

// Failures of one item's handling are logged and the item dropped.
void log_item_failure(const QString& error) {
  JVQ_WARN(kLogTarget, "json.decode fail(): {}", text_of(redact_for_log(error)));
}

}  // namespace

namespace {

// The names whose values never reach a log, in any letter case.
constexpr const char* kSecretNames =
    "password|os[-_]password|key|conntoken|switch_?uuid|access_token|2fa|bot|secret|pin|"
    "unlock_pin|hash";

QRegularExpression secret_pattern(const QString& pattern) {
  return QRegularExpression(pattern.arg(QLatin1String(kSecretNames)),
                            QRegularExpression::CaseInsensitiveOption);
}

}  // namespace

QString redact_for_log(const QString& text) {
  // A member of the logged JSON: a text (escaped quotes inside) or a number.
  static const QRegularExpression member = secret_pattern(QStringLiteral(
      "(\"(?:%1)\"\\s*:\\s*)(?:\"(?:[^\"\\\\]|\\\\.)*\"|-?\\d[\\d.eE+-]*)"));
  // A member of a JSON text carried inside a text, escaped once or more: its quotes are
  // the same run of backslashes before '"'; a longer run before '"' is a quote inside.
  static const QRegularExpression nested = secret_pattern(QStringLiteral(
      "((\\\\+)\"(?:%1)\\2\"\\s*:\\s*)(?:\\2\"(?:[^\"\\\\]|\\\\+(?=[^\"\\\\])|\\2\\\\+\")*\\2\"|"
      "-?\\d[\\d.eE+-]*)"));
  static const QRegularExpression pair = secret_pattern(QStringLiteral("\\b(%1)=[^\\s,&;]*"));
  QString out = text;
  out.replace(member, QStringLiteral("\\1\"<redacted>\""));
  out.replace(nested, QStringLiteral("\\1\\2\"<redacted>\\2\""));
  out.replace(pair, QStringLiteral("\\1=<redacted>"));
  return out;
}

PlatformFFI::PlatformFFI(bridge::BridgeWindow& window, std::int64_t window_id)
    : window_(window), window_id_(window_id) {}

PlatformFFI::~PlatformFFI() {
  if (events_) events_->cancel();
}

QString PlatformFFI::stream_app_type() const {
  if (app_type_ == QLatin1String("remote"))
    return QStringLiteral("remote,") + QString::number(window_id_);
  return app_type_;
}

QFuture<void> PlatformFFI::init(const QString& app_type) {
  app_type_ = app_type;
  JVQ_INFO(kLogTarget, "initializing FFI {}", text_of(app_type));
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> done = promise->future();
  // Outside the guard: the version is read whatever the steps gave.
  auto finish = [this, promise] {
    QFuture<QString> version = getVersion();
    after(
        QFuture<void>(version), this,
        [this, version, promise] {
          app_version_ = version.result();
          promise->finish();
        },
        [promise](const QString&) { promise->finish(); });
  };
  auto failed = [finish](const QString& error) {
    JVQ_ERROR(kLogTarget, "initialize failed: {}\n{}", text_of(error), stack_text());
    finish();
  };
  try {
    reader_.emplace();
    documents_dir_ = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents_dir_.isEmpty()) JVQ_WARN(kLogTarget, "Failed to get documents directory: none");
    impl_ = std::make_unique<bridge::CorvellaImpl>(window_);
    if (isMain()) impl_->mainStartIpcUrlServer();
    events_.emplace(impl_->startGlobalEventStream(stream_app_type()));
    QPointer<PlatformFFI> self(this);
    events_->listen([self](QString item) {
      if (self) self->dispatch_text(item);
    });
    const QString name = QSysInfo::machineHostName();
    const QString guid = QString::fromUtf8(QSysInfo::machineUniqueId());
    JVQ_INFO(kLogTarget, "_appType:{},info1-id:{},info2-name:{},dir:{}", text_of(app_type_),
             text_of(guid), text_of(name), text_of(documents_dir_));
    // The core's steps in order, each awaited.
    auto steps = std::make_shared<std::vector<std::function<QFuture<void>()>>>();
    if (app_type_ == QLatin1String("cm")) steps->push_back([this] { return impl_->cmInit(); });
    steps->push_back([this, guid] { return impl_->mainDeviceId(guid); });
    steps->push_back([this, name] { return impl_->mainDeviceName(name); });
    steps->push_back([this] { return impl_->mainSetHomeDir(QString()); });
    steps->push_back([this] { return impl_->mainInit(documents_dir_, QString()); });
    auto run = std::make_shared<std::function<void(std::size_t)>>();
    // The step itself holds its function weakly (a strong hold would be a cycle that
    // outlives the start-up); a pending step's continuation holds it.
    std::weak_ptr<std::function<void(std::size_t)>> weak_run = run;
    *run = [this, steps, weak_run, finish, failed](std::size_t i) {
      if (i == steps->size()) return finish();
      QFuture<void> f;
      try {
        f = (*steps)[i]();
      } catch (const std::exception& e) {
        return failed(QString::fromUtf8(e.what()));
      }
      after(
          f, this, [run = weak_run.lock(), i] { (*run)(i + 1); }, failed);
    };
    (*run)(0);
  } catch (const std::exception& e) {
    failed(QString::fromUtf8(e.what()));
  }
  return done;
}

QFuture<QString> PlatformFFI::getVersion() const {
  return QtFuture::makeReadyFuture(QCoreApplication::applicationVersion());
}

PlatformFFI::Handlers* PlatformFFI::handlers_of(const QString& name) {
  auto it = name_index_.constFind(name);
  return it == name_index_.constEnd() ? nullptr : named_[*it].second.get();
}

bool PlatformFFI::registerEventHandler(const QString& name, const QString& tag,
                                       EventHandler handler, bool replace) {
  JVQ_DEBUG(kLogTarget, "registerEventHandler {} {}", text_of(name), text_of(tag));
  auto it = name_index_.constFind(name);
  if (it == name_index_.constEnd()) {
    name_index_.insert(name, named_.size());
    named_.emplace_back(name, std::make_shared<Handlers>(Handlers{{tag, std::move(handler)}}));
    return true;
  }
  // Copy on write: an event whose handlers are running keeps the list it started with.
  auto& list = named_[*it].second;
  auto next = std::make_shared<Handlers>(*list);
  for (auto& [t, h] : *next)
    if (t == tag) {
      if (!replace) return false;
      h = std::move(handler);
      list = next;
      return true;
    }
  next->emplace_back(tag, std::move(handler));
  list = next;
  return true;
}

void PlatformFFI::unregisterEventHandler(const QString& name, const QString& tag) {
  JVQ_DEBUG(kLogTarget, "unregisterEventHandler {} {}", text_of(name), text_of(tag));
  auto it = name_index_.constFind(name);
  if (it == name_index_.constEnd()) return;
  auto& list = named_[*it].second;
  auto next = std::make_shared<Handlers>(*list);
  std::erase_if(*next, [&](const auto& h) { return h.first == tag; });
  list = next;
}

void PlatformFFI::run_handlers(std::shared_ptr<Handlers> list, std::size_t i,
                               const QJsonObject& event, std::shared_ptr<QPromise<bool>> done) {
  for (; i < list->size(); ++i) {
    QFuture<void> f;
    try {
      f = (*list)[i].second(event);
    } catch (const std::exception& e) {
      done->setException(std::make_exception_ptr(std::runtime_error(e.what())));
      done->finish();
      return;
    }
    if (!f.isFinished()) {
      after(
          f, this, [this, list, i, event, done] { run_handlers(list, i + 1, event, done); },
          [done](const QString& error) {
            done->setException(std::make_exception_ptr(std::runtime_error(error.toStdString())));
            done->finish();
          });
      return;
    }
    try {
      f.waitForFinished();
    } catch (const std::exception& e) {
      done->setException(std::make_exception_ptr(std::runtime_error(e.what())));
      done->finish();
      return;
    }
  }
  done->addResult(true);
  done->finish();
}

QFuture<bool> PlatformFFI::tryHandle(const QJsonObject& event) {
  const QJsonValue name = event.value(QLatin1String("name"));
  if (name.isString()) {
    auto it = name_index_.constFind(name.toString());
    if (it != name_index_.constEnd() && !named_[*it].second->empty()) {
      auto done = std::make_shared<QPromise<bool>>();
      done->start();
      QFuture<bool> f = done->future();
      run_handlers(named_[*it].second, 0, event, done);
      return f;
    }
  }
  return QtFuture::makeReadyFuture(false);
}

void PlatformFFI::handle_event(const QJsonObject& event) {
  // Handlers that finish at once are run here, with no promise made; the first one that
  // is pending hands the rest to run_handlers.
  const QJsonValue name = event.value(QLatin1String("name"));
  if (name.isString()) {
    auto it = name_index_.constFind(name.toString());
    if (it != name_index_.constEnd() && !named_[*it].second->empty()) {
      std::shared_ptr<Handlers> list = named_[*it].second;
      for (std::size_t i = 0; i < list->size(); ++i) {
        // Made from the handler's answer: a default future would cost an allocation.
        std::optional<QFuture<void>> pending;
        try {
          QFuture<void> f = (*list)[i].second(event);
          if (f.isFinished()) {
            f.waitForFinished();
            continue;
          }
          pending.emplace(std::move(f));
        } catch (const std::exception& e) {
          ++dropped_;
          return log_item_failure(QString::fromUtf8(e.what()));
        }
        auto done = std::make_shared<QPromise<bool>>();
        done->start();
        QFuture<bool> rest = done->future();
        after(
            *pending, this,
            [this, list, i, event, done] { run_handlers(list, i + 1, event, done); },
            [done](const QString& error) {
              done->setException(std::make_exception_ptr(std::runtime_error(error.toStdString())));
              done->finish();
            });
        bridge::when_done(
            rest, this, [this](bool) { ++handled_; },
            [this](const std::exception& e) {
              ++dropped_;
              log_item_failure(QString::fromUtf8(e.what()));
            });
        return;
      }
      ++handled_;
      return;
    }
  }
  // No handler took it: the fallback, when there is one.
  if (!fallback_) {
    ++dropped_;
    return;
  }
  ++handled_;
  QFuture<void> f;
  try {
    f = fallback_(event);
  } catch (const std::exception& e) {
    return log_item_failure(QString::fromUtf8(e.what()));
  }
  after(
      f, this, [] {}, log_item_failure);
}

void PlatformFFI::dispatch_text(const QString& item) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(item.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError) {
    ++dropped_;
    return log_item_failure(error.errorString());
  }
  if (!doc.isObject()) {
    ++dropped_;
    return log_item_failure(QStringLiteral("not a JSON object: ") + item.left(200));
  }
  handle_event(doc.object());
}

std::uint64_t PlatformFFI::getRgbaSize(const QUuid& session, std::uint64_t display) {
  if (!impl_) return 0;
  return bridge::call_guarded(ui_abi::Op::sessionGetRgbaSize,
                              [&] { return impl_->sessionGetRgbaSize(session, display); });
}

void PlatformFFI::nextRgba(const QUuid& session, std::uint64_t display) {
  if (!impl_) return;
  bridge::call_guarded(ui_abi::Op::sessionNextRgba,
                       [&] { impl_->sessionNextRgba(session, display); });
}

std::optional<bridge::FrameLease> PlatformFFI::getRgba(const QUuid& session, std::int32_t display) {
  if (!impl_ || !reader_) return std::nullopt;
  return std::optional<bridge::FrameLease>(std::in_place, *impl_, *reader_, session, display);
}

void PlatformFFI::registerGpuTexture(const QUuid& session, std::uint64_t display,
                                     std::uint64_t texture) {
  if (!impl_) return;
  bridge::call_guarded(ui_abi::Op::sessionRegisterGpuTexture,
                       [&] { impl_->sessionRegisterGpuTexture(session, display, texture); });
}

void PlatformFFI::registerPixelbufferTexture(const QUuid& session, std::uint64_t display,
                                             std::uint64_t texture) {
  if (!impl_) return;
  bridge::call_guarded(ui_abi::Op::sessionRegisterPixelbufferTexture, [&] {
    impl_->sessionRegisterPixelbufferTexture(session, display, texture);
  });
}

QString PlatformFFI::translate(const QString& key, const QString& locale) {
  if (!impl_) return key;
  QString t =
      bridge::call_guarded(ui_abi::Op::translate, [&] { return impl_->translate(key, locale); });
  return t.isEmpty() ? key : t;
}

}  // namespace ui_core
