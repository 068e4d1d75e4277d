#include "ui_models/file_model.hpp"

#include <limits>

#include "files/completer.hpp"
#include "files/job_support.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/event_loop.hpp"
#include "ui_core/dialogs.hpp"
#include "ui_core/window_context.hpp"
#include "ui_models/file_jobs.hpp"
#include "ui_models/session.hpp"

namespace ui_models {


FileModel::FileModel(FFI& parent)
    : parent_(&parent), w_(parent.window()), impl_(parent.impl()), session_(parent.session()) {
  auto getSessionID = [this] { return sessionId(); };
  fileFetcher_ = std::make_unique<FileFetcher>(impl_, w_.timers(), getSessionID, [this](bool isLocal) {
    return !isLocal && remoteController_ && remoteController_->options().isWindows;
  });
  jobController_ = std::make_shared<JobController>(w_, impl_, getSessionID, [this] { return dialogManager(); });
  localController_ = std::make_unique<FileController>(*this, true);
  remoteController_ = std::make_unique<FileController>(*this, false);
  evtLoop_ = std::make_shared<FileDialogEventLoop>(*jobController_, w_.timers());
}

FileModel::~FileModel() {
  // The loop and the controllers refer to the job table: they go first.
  evtLoop_.reset();
  localController_.reset();
  remoteController_.reset();
}

FFI* FileModel::parent() const { return parent_.data(); }

QUuid FileModel::sessionId() const { return parent_ ? parent_->session() : session_; }

ui_core::OverlayDialogManager* FileModel::dialogManager() const { return parent_ ? &parent_->dialogs() : nullptr; }

bool FileModel::remoteIsWindows() const {
  return parent_ && parent_->ffiModel()->pi.platform == QLatin1String("Windows");
}

QString FileModel::peerVersion() const { return parent_ ? parent_->ffiModel()->pi.version : QString(); }

QFuture<void> FileModel::onReady() {
  ++readyGeneration_;
  fileFetcher_->beginRemoteSession();
  evtLoop_->on_ready();
  auto done = files_detail::completer<void>();
  QPointer<FileModel> self(this);
  const int generation = readyGeneration_;
  // The remote side starts once the local side is done, its waits included.
  ui_core::after(localController_->onReady(), this, [self, done, generation] {
    if (self->readyGeneration_ != generation) return;
    ui_core::after(self->remoteController_->onReady(), self.data(), [done] { done->complete(); });
  });
  return done->future();
}

QFuture<void> FileModel::close() {
  evtLoop_->close();
  if (parent_) parent_->dialogs().dismissAll();
  auto done = files_detail::completer<void>();
  QPointer<FileModel> self(this);
  ui_core::after(localController_->close(), this, [self, done] {
    ui_core::after(self->remoteController_->close(), self.data(), [done] { done->complete(); });
  });
  return done->future();
}

QFuture<void> FileModel::refreshAll() {
  auto done = files_detail::completer<void>();
  QPointer<FileModel> self(this);
  auto remote = [self, done] {
    if (!self) return;
    bridge::when_done(
        self->remoteController_->refresh(), self.data(), [done](bool) { done->complete(); },
        [done](const std::exception&) { done->complete(); });
  };
  bridge::when_done(
      localController_->refresh(), this, [remote](bool) { remote(); }, [remote](const std::exception&) { remote(); });
  return done->future();
}

void FileModel::receiveFileDir(const QJsonObject& event) {
  const std::optional<QString> value = job_fields::text_field(event, "value"),
                               isLocal = job_fields::text_field(event, "is_local");
  if (isLocal == QLatin1String("false")) remoteController_->initDirAndHome(event);
  fileFetcher_->tryCompleteTask(value, isLocal);
}

void FileModel::receiveEmptyDirs(const QJsonObject& event) {
  fileFetcher_->tryCompleteEmptyDirsTask(job_fields::text_field(event, "value"),
                                         job_fields::text_field(event, "is_local"));
}

void FileModel::handleJobError(const QJsonObject& event) {
  if (const std::optional<std::int32_t> id = job_fields::job_id(event.value(QLatin1String("id")))) {
    const QString error = job_fields::text_field(event, "err").value_or(QStringLiteral("Unknown error"));
    if (*id == 0)
      fileFetcher_->tryCompleteRemoteTaskWithError(error);
    else
      fileFetcher_->tryCompleteRecursiveTaskWithError(*id, error);
  }
  jobController_->jobError(event);
}

void FileModel::postOverrideFileConfirm(const QJsonObject& event) { evtLoop_->postOverrideFileConfirm(event); }

void FileModel::applyReceiveDetails(const FileDirectory& listing) {
  if (listing.id > std::numeric_limits<std::int32_t>::max()) return;
  std::int64_t total = 0;
  // Saturates: a hostile listing's sizes must not wrap the total.
  for (const Entry& e : listing.entries)
    total = e.size > std::numeric_limits<std::int64_t>::max() - total ? std::numeric_limits<std::int64_t>::max()
                                                                      : total + e.size;
  const auto count = static_cast<std::int64_t>(listing.entries.size());
  const bool found = jobController_->updateJob(static_cast<std::int32_t>(listing.id), [&](JobProgress& job) {
    job.totalSize = total;
    job.fileCount = count;
  });
  if (found) JVQ_INFO(kLogTarget, "update receive details: {}", listing.path.toStdString());
}

}  // namespace ui_models
