#pragma once
// The transfer queue of one file-transfer session: its jobs (JobProgress) as the core
// reports them, the window's job ids (JobID), the transfer-conflict batches whose
// overwrite answer can cover the rest of a send, and the loop that asks the overwrite
// questions one after another (FileDialogEventLoop). Window thread only.
#include <QFuture>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "ui_core/event_loop.hpp"
#include "ui_core/timers.hpp"

namespace bridge {
class CorvellaImpl;
}
namespace ui_core {
class OverlayDialogManager;
class WindowContext;
}  // namespace ui_core

namespace ui_models {

enum class JobType { transfer, deleteFile, deleteDir };
enum class JobState { none, inProgress, done, error, paused };
enum class FileDialogType { overwrite };

using Translate = std::function<QString(const QString&)>;

// One job of the queue.
struct JobProgress {
  JobType type = JobType::transfer;
  JobState state = JobState::none;
  // The core has reported on the job: `fileNum` is a zero-based index.
  bool fileNumReported = false;
  std::int32_t id = 0;  // also the core's action id
  std::int64_t fileNum = 0;
  double speed = 0;  // bytes per second
  std::int64_t finishedSize = 0, totalSize = 0;
  std::int64_t fileCount = 0;
  // The source of a transfer, or the entry of a deletion, is on the remote side.
  bool isRemote = false;
  QString jobName{};  // full path of the entry the job was made for
  QString err{};      // empty, "cancel", "skipped" or the core's text

  // finishedSize / totalSize in whole percent (0 to 100), "0%" without a total.
  QString percentText() const;
  // The finished share of the job, 0 to 1, for a bar.
  double progress() const;
  // The state's label, with the cancelled and skipped cases.
  QString display(const Translate& tr) const;
  // The one-line status of the queue's row.
  QString getStatus(const Translate& tr) const;
};

// One transfer of the incoming file log. Missing or null keys take their defaults; a
// present value of another JSON type (or a number that is no whole one) fails.
struct TransferJobData {
  std::int64_t connId = 0;
  std::int64_t id = 0;  // any value, read as a text; 0 when that is no number
  QString dataSource{};
  bool isRemote = false;
  std::int64_t totalSize = 0, finishedSize = 0, transferred = 0;
  bool done = false, cancel = false;
  QString error{};
  static std::expected<TransferJobData, QString> fromJson(const QJsonObject& o);
};

// One rename of the incoming file log, decoded by the same rules.
struct FileRenamenLog {
  std::int64_t connId = 0;
  QString path{}, newName{};
  static std::expected<FileRenamenLog, QString> fromJson(const QJsonObject& o);
};

// The translated label of a state.
QString jobStateDisplay(JobState state, const Translate& tr);

// The window's job ids: the core's counter, else a counter of the window's own.
class JobID {
 public:
  explicit JobID(ui_core::WindowContext& w) : w_(w) {}
  // The one of the window (made at first use).
  static JobID& of(ui_core::WindowContext& w);
  std::int32_t next();

 private:
  ui_core::WindowContext& w_;
  std::int32_t fallback_ = 0;
};

// Lets a remove operation wait for the next job result.
class JobResultListener {
 public:
  static constexpr std::int64_t kTimeoutMs = 5000;
  explicit JobResultListener(ui_core::TimerFactory& timers) : timers_(timers) {}
  ~JobResultListener();
  // The next result; fails at once with "Already start listen" while a wait runs, and with
  // "Time out" when none comes in time.
  QFuture<QJsonObject> start();
  // Fulfils the running wait; nothing when none runs.
  void complete(const QJsonObject& result);
  bool waiting() const { return promise_ != nullptr; }

 private:
  ui_core::TimerFactory& timers_;
  std::shared_ptr<QPromise<QJsonObject>> promise_;
  std::unique_ptr<ui_core::Timer> timer_;
};

// The session's job table and its conflict batches. Views follow the table by the row
// signals; every change listed below emits one.
class JobController : public QObject {
  Q_OBJECT
 public:
  static constexpr std::int64_t kOneWayTipMs = 3000;

  JobController(ui_core::WindowContext& w, bridge::CorvellaImpl& impl,
                std::function<QUuid()> getSessionID,
                std::function<ui_core::OverlayDialogManager*()> getDialogManager,
                QObject* parent = nullptr);
  ~JobController() override;

  const std::vector<JobProgress>& jobTable() const { return jobs_; }
  int getJob(std::int32_t id) const;
  const JobProgress* job(std::int32_t id) const;
  JobResultListener& jobResultListener() { return listener_; }
  QUuid sessionId() const { return getSessionID_ ? getSessionID_() : QUuid(); }
  ui_core::OverlayDialogManager* dialogManager() const {
    return getDialogManager_ ? getDialogManager_() : nullptr;
  }
  ui_core::WindowContext& window() const { return w_; }
  bridge::CorvellaImpl& impl() const { return impl_; }

  // New jobs, appended; each answers its id.
  std::int32_t addTransferJob(const QString& path, std::int64_t size, bool isRemote);
  std::int32_t addDeleteFileJob(const QString& path, std::int64_t size, bool isRemote);
  std::int32_t addDeleteDirJob(const QString& path, std::int64_t size, bool isRemote,
                               std::int64_t fileCount);
  // Marks a job cancelled by the user: "cancel", and `state` or else `error`.
  void updateJobStatus(std::int32_t id, std::optional<std::int64_t> fileNum = std::nullopt,
                       std::optional<JobState> state = std::nullopt);
  // Changes a job in place (a listing's totals); false when no job has the id.
  bool updateJob(std::int32_t id, const std::function<void(JobProgress&)>& change);
  // The queue's Delete: the record at the index goes (nothing for an index out of range).
  void removeAt(int index);
  QFuture<void> cancelJob(std::int32_t id);
  void resumeJob(std::int32_t id);
  // Tells every view to read the whole table again.
  void refresh();

  // Session events.
  void tryUpdateJobProgress(const QJsonObject& event);
  // True when both sides should be read again.
  QFuture<bool> jobDone(const QJsonObject& event);
  void jobError(const QJsonObject& event);
  void updateFolderFiles(const QJsonObject& event);
  QFuture<void> loadLastJob(const QJsonObject& event);

  // Transfer-conflict batches.
  void registerTransferConflictBatch(const std::vector<std::int32_t>& ids);
  void unregisterTransferConflictJob(std::int32_t id);
  bool hasTransferConflictJob(std::int32_t id) const;
  std::optional<std::int64_t> transferConflictBatchId(std::int32_t id) const;
  void rememberTransferConflictBatch(std::int32_t id, std::optional<bool> answer);
  std::optional<bool> transferConflictRememberOverrideConfirm(std::optional<std::int64_t> batch) const;
  std::optional<std::int64_t> rememberedConflictBatch() const { return rememberedBatch_; }
  QFuture<void> cancelTransferConflictBatch(std::int32_t id);

 signals:
  void rowsInserted(int first, int last);
  void rowChanged(int row);
  void rowRemoved(int row);
  // The whole table is to be read again.
  void tableChanged();

 private:
  std::int32_t append(JobProgress job);
  void changed(int row) { emit rowChanged(row); }

  ui_core::WindowContext& w_;
  bridge::CorvellaImpl& impl_;
  std::function<QUuid()> getSessionID_;
  std::function<ui_core::OverlayDialogManager*()> getDialogManager_;
  std::vector<JobProgress> jobs_;
  JobResultListener listener_;
  std::int64_t nextConflictBatchId_ = 1;
  // In registration order, so a batch is cancelled in the order it was sent.
  std::vector<std::pair<std::int32_t, std::int64_t>> conflictBatchOfJob_;
  std::optional<std::int64_t> rememberedBatch_;
  std::optional<bool> rememberedOverride_;
  std::int64_t lastTipMs_;
};

// An overwrite question as the page shows it.
struct FileConfirmQuestion {
  QString title{}, content{};
  bool showCheckbox = true, isIdentical = false;
};
// The dialog's answer: true overwrite, none skip, false cancel; and its "Do this for all
// conflicts" box.
struct FileConfirmAnswer {
  std::optional<bool> overwrite;
  bool applyToAll = false;
};
using ShowFileConfirmDialog = std::function<QFuture<FileConfirmAnswer>(const FileConfirmQuestion&)>;

class FileDialogEventLoop;

class FileDialogEvent : public ui_core::BaseEvent<FileDialogType, QJsonObject> {
 public:
  FileDialogEvent(FileDialogEventLoop& loop, QPointer<JobController> jobs, QJsonObject data)
      : BaseEvent(FileDialogType::overwrite, std::move(data)), loop_(loop), jobs_(std::move(jobs)) {}
  Callback find_callback(FileDialogType type) const override;

  JobController* jobs() const { return jobs_.data(); }
  std::optional<bool> overrideConfirm;
  bool skip = false;

 private:
  FileDialogEventLoop& loop_;
  QPointer<JobController> jobs_;
};

// Asks the session's overwrite questions one at a time, each from the carried or the
// remembered answer of its batch or through the dialog, and answers the core.
class FileDialogEventLoop : public ui_core::BaseEventLoop<FileDialogType, QJsonObject> {
 public:
  FileDialogEventLoop(JobController& jobs, ui_core::TimerFactory& timers);
  ~FileDialogEventLoop() override;

  // "override_file_confirm": queued for a job in a batch, else dropped.
  void postOverrideFileConfirm(const QJsonObject& event);
  // One question: asked unless answered already; the answer goes to the core.
  QFuture<void> overrideFileConfirm(const QJsonObject& data, std::optional<bool> overrideConfirm, bool skip);

  // Filled by the page; unset (or the session gone) reads as skip.
  ShowFileConfirmDialog showFileConfirmDialog;
  // The "Do this for all conflicts" box of the last question.
  bool fileConfirmRemember = false;

  std::optional<std::int64_t> batchId() const { return batchId_; }
  std::optional<bool> overrideConfirm() const { return overrideConfirm_; }
  bool skip() const { return skip_; }

 protected:
  QFuture<void> on_pre_consume(const Event& event) override;
  QFuture<void> on_events_clear() override;

 private:
  QFuture<void> answer(const QJsonObject& data, std::int32_t id, std::optional<bool> reply);

  QPointer<JobController> jobs_;
  std::optional<std::int64_t> batchId_;
  std::optional<bool> overrideConfirm_;
  bool skip_ = false;
  QObject guard_;
};

}  // namespace ui_models
