#include "corvella_impl.hpp"
#include "jvq_common/base/log.hpp"
#include "job_support.hpp"
#include "log_target.hpp"
#include "ui_core/window_context.hpp"
#include "ui_models/file_jobs.hpp"

namespace ui_models {

namespace {

std::string shown_answer(std::optional<bool> a) { return a ? (*a ? "true" : "false") : "null"; }

std::string shown_batch(std::optional<std::int64_t> b) { return b ? std::to_string(*b) : "null"; }

std::string logged(const QJsonObject& event) { return job_fields::for_log(event).toStdString(); }

bool event_true(const QJsonObject& e, const char* key) {
  return job_fields::text_field(e, key).value_or(QString()) == QLatin1String("true");
}

}  // namespace

FileDialogEvent::Callback FileDialogEvent::find_callback(FileDialogType type) const {
  if (type != FileDialogType::overwrite) return {};
  FileDialogEventLoop* loop = &loop_;
  QPointer<JobController> jobs = jobs_;
  const std::optional<bool> answer = overrideConfirm;
  const bool skipped = skip;
  return [loop, jobs, answer, skipped](const QJsonObject& data) {
    if (!jobs) return ui_core::ready_future();
    return loop->overrideFileConfirm(data, answer, skipped);
  };
}

FileDialogEventLoop::FileDialogEventLoop(JobController& jobs, ui_core::TimerFactory& timers)
    : BaseEventLoop(timers), jobs_(&jobs) {}

FileDialogEventLoop::~FileDialogEventLoop() = default;

void FileDialogEventLoop::postOverrideFileConfirm(const QJsonObject& event) {
  const auto id = job_fields::job_id(event.value(QLatin1String("id")));
  if (id && jobs_ && jobs_->hasTransferConflictJob(*id)) {
    push(std::make_shared<FileDialogEvent>(*this, jobs_, event));
    return;
  }
  JVQ_INFO(kLogTarget, "Ignore stale override confirm event: {}", logged(event));
}

QFuture<void> FileDialogEventLoop::on_pre_consume(const Event& base) {
  // Every event of this loop is made by postOverrideFileConfirm.
  auto& event = const_cast<FileDialogEvent&>(static_cast<const FileDialogEvent&>(base));
  JobController* jobs = event.jobs();
  const auto id = job_fields::job_id(event.data().value(QLatin1String("id")));
  const std::optional<std::int64_t> batch = jobs && id ? jobs->transferConflictBatchId(*id) : std::nullopt;
  const bool remembered = jobs && batch && batch == jobs->rememberedConflictBatch();
  if (batch != batchId_ && !remembered) {
    overrideConfirm_.reset();
    skip_ = false;
  }
  batchId_ = batch;
  if (remembered) {
    overrideConfirm_ = jobs->transferConflictRememberOverrideConfirm(batch);
    skip_ = !overrideConfirm_.has_value();
  }
  event.overrideConfirm = overrideConfirm_;
  event.skip = skip_;
  JVQ_INFO(kLogTarget, "FileDialogEventLoop: consuming<jobId: {} batchId: {} overrideConfirm: {}, skip: {}>",
           id ? std::to_string(*id) : "null", shown_batch(batch), shown_answer(overrideConfirm_), skip_);
  return ui_core::ready_future();
}

QFuture<void> FileDialogEventLoop::on_events_clear() {
  batchId_.reset();
  overrideConfirm_.reset();
  skip_ = false;
  return ui_core::ready_future();
}

QFuture<void> FileDialogEventLoop::overrideFileConfirm(const QJsonObject& data, std::optional<bool> overrideConfirm,
                                                       bool skip) {
  JobController* jobs = jobs_.data();
  const std::int32_t id = job_fields::job_id(data.value(QLatin1String("id"))).value_or(0);
  if (!jobs || id == 0 || !jobs->hasTransferConflictJob(id)) {
    JVQ_INFO(kLogTarget, "Ignore override confirm for inactive job: {}", logged(data));
    return ui_core::ready_future();
  }
  const auto num = job_fields::text_field(data, "file_num").and_then(job_fields::parse_int);
  if (!num || *num > INT32_MAX) {
    // An answer for a file the core did not name could overwrite another one.
    JVQ_WARN(kLogTarget, "Ignore override confirm without a file number: {}", logged(data));
    return ui_core::ready_future();
  }
  if (overrideConfirm || skip) return answer(data, id, overrideConfirm);
  fileConfirmRemember = false;
  // Without the session's dialogs nobody can be asked: the file is skipped.
  if (!showFileConfirmDialog || !jobs->dialogManager()) return answer(data, id, std::nullopt);
  const FileConfirmQuestion question{.title = jobs->window().translate(QStringLiteral("Overwrite")),
                                     .content = job_fields::text_field(data, "read_path").value_or(QString()),
                                     .showCheckbox = true,
                                     .isIdentical = event_true(data, "is_identical")};
  QFuture<FileConfirmAnswer> asked;
  try {
    asked = showFileConfirmDialog(question);
  } catch (const std::exception& e) {
    JVQ_WARN(kLogTarget, "the overwrite question: {}", e.what());
    return answer(data, id, std::nullopt);
  }
  auto promise = job_fields::started_promise();
  QFuture<void> done = promise->future();
  job_fields::take<FileConfirmAnswer>(asked, &guard_, [this, data, id, promise](std::optional<FileConfirmAnswer> a) {
    if (a) fileConfirmRemember = a->applyToAll;
    job_fields::finish_after(answer(data, id, a ? a->overwrite : std::nullopt), &guard_, promise);
  });
  return done;
}

QFuture<void> FileDialogEventLoop::answer(const QJsonObject& data, std::int32_t id, std::optional<bool> reply) {
  JobController* jobs = jobs_.data();
  // The dialog may have been open for long: the batch may be gone meanwhile.
  if (!jobs || !jobs->hasTransferConflictJob(id)) {
    JVQ_INFO(kLogTarget, "Ignore override confirm result for inactive job: {}", logged(data));
    return ui_core::ready_future();
  }
  if (reply == false) {
    if (fileConfirmRemember) overrideConfirm_ = reply;
    return jobs->cancelTransferConflictBatch(id);
  }
  const bool needOverride = reply == true;
  const bool remember = fileConfirmRemember;
  if (remember) {
    jobs->rememberTransferConflictBatch(id, reply);
    skip_ = !needOverride;
    overrideConfirm_ = reply;
  }
  const QUuid session = jobs->sessionId();
  // Checked before the question was asked.
  const auto num = job_fields::text_field(data, "file_num").and_then(job_fields::parse_int).value_or(0);
  const auto fileNum = static_cast<std::int32_t>(job_fields::file_num(num));
  const bool upload = event_true(data, "is_upload");
  auto promise = job_fields::started_promise();
  QFuture<void> done = promise->future();
  job_fields::finish_after(
      job_fields::call_async(
          [&] { return jobs->impl().sessionSetConfirmOverrideFile(session, id, fileNum, needOverride, remember, upload); }),
      &guard_, promise, {},
      [id](const QString& e) { JVQ_WARN(kLogTarget, "Failed to answer the overwrite question of job {}: {}", id, e.toStdString()); });
  return done;
}

}  // namespace ui_models
