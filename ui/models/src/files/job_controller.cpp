#include <QJsonDocument>
#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "bridge/guarded.hpp"
#include "corvella_impl.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/json/reader.hpp"
#include "log_target.hpp"
#include "ui_core/msgbox.hpp"
#include "ui_core/rules.hpp"
#include "ui_core/window_context.hpp"
#include "ui_models/file_jobs.hpp"
#include "ui_models/session.hpp"
#include "job_support.hpp"

namespace ui_models {

using ui_abi::Op;
namespace json = jvq_common::json;

namespace job_fields {

std::optional<std::int64_t> parse_int(const QString& text) {
  const QByteArray bytes = text.toLatin1();
  const char* first = bytes.constData();
  const char* last = first + bytes.size();
  if (first == last) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last) return std::nullopt;
  return value;
}

std::optional<double> parse_real(const QString& text) {
  // The core writes a speed it could not measure as "NaN" or "inf".
  if (text == QLatin1String("NaN") || text == QLatin1String("nan")) return std::nan("");
  if (text == QLatin1String("inf")) return HUGE_VAL;
  if (text == QLatin1String("-inf")) return -HUGE_VAL;
  const QByteArray bytes = text.toLatin1();
  const char* first = bytes.constData();
  const char* last = first + bytes.size();
  // Digits with an optional fraction only: from_chars would also take exponents and hex.
  const char* p = first;
  if (p != last && *p == '-') ++p;
  const char* digits = p;
  while (p != last && *p >= '0' && *p <= '9') ++p;
  if (p == digits) return std::nullopt;
  const bool whole = std::any_of(digits, p, [](char c) { return c != '0'; });
  if (p != last && *p == '.') {
    ++p;
    while (p != last && *p >= '0' && *p <= '9') ++p;
  }
  if (p != last) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(first, last, value, std::chars_format::fixed);
  // Out of range: too large when it has a whole part, else too small to tell from zero.
  if (error == std::errc::result_out_of_range) return whole ? (*first == '-' ? -HUGE_VAL : HUGE_VAL) : 0.0;
  if (error != std::errc() || end != last) return std::nullopt;
  return value;
}

std::optional<std::int32_t> job_id(const QJsonValue& v) {
  std::optional<std::int64_t> n;
  if (v.isString()) {
    n = parse_int(v.toString());
  } else if (v.isDouble()) {
    const double d = v.toDouble();
    if (std::isfinite(d) && std::trunc(d) == d && std::abs(d) <= 2147483648.0) n = static_cast<std::int64_t>(d);
  }
  if (!n || *n < INT32_MIN || *n > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(*n);
}

QString for_log(const QJsonObject& event) {
  const QString text = QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact));
  return ui_core::redact_for_log(text.left(kMaxLoggedEventChars));
}

}  // namespace job_fields

namespace {

using job_fields::call_async;
using job_fields::finish_after;
using job_fields::for_log;
using job_fields::started_promise;
using job_fields::parse_int;
using job_fields::text_field;

std::string log_text(const QString& s) { return s.toStdString(); }

// One cancel after the other, in the batch's order; a failed one does not stop the rest.
void cancel_each(QPointer<JobController> self, QUuid session, std::shared_ptr<const std::vector<std::int32_t>> ids,
                 std::size_t i, std::shared_ptr<QPromise<void>> promise) {
  if (!self || i >= ids->size()) {
    promise->finish();
    return;
  }
  const std::int32_t job = (*ids)[i];
  ui_core::after(
      call_async([&] { return self->impl().sessionCancelJob(session, job); }), self,
      [self, session, ids, i, promise] { cancel_each(self, session, ids, i + 1, promise); },
      [self, session, ids, i, promise, job](const QString& e) {
        JVQ_WARN(kLogTarget, "Failed to cancel transfer job {} in conflict batch: {}", job, log_text(e));
        cancel_each(self, session, ids, i + 1, promise);
      });
}

// The stored job and the update's info are small objects of the core's: read strictly,
// with exact 64-bit integers.
std::string_view object_fault_text(json::Fault f) {
  switch (f) {
    case json::Fault::NotObject:
      return "not an object";
    case json::Fault::RecursionLimit:
      return "nested too deep";
    default:
      return "not JSON";
  }
}
constexpr json::Rules kObjectRules{.max_depth = 16, .check_utf8 = true, .text = object_fault_text};

using Fields = std::vector<json::BufferedEntry>;

std::expected<Fields, QString> read_job_object(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  json::Stream s(std::string_view(bytes.constData(), bytes.size()), kObjectRules);
  auto v = s.buffer_value();
  if (!v) return std::unexpected(QString::fromStdString(v.error().message));
  if (!s.at_end()) return std::unexpected(QStringLiteral("text after the object"));
  if (v->type != json::BufferedValue::Type::Object) return std::unexpected(QStringLiteral("not an object"));
  return std::move(v->entries);
}

const json::BufferedValue* field_of(const Fields& f, std::string_view key) {
  // The last of repeated keys counts, as the core's own reader takes it.
  const json::BufferedValue* found = nullptr;
  for (const auto& e : f)
    if (e.key == key) found = &e.value;
  return found;
}

std::optional<std::int64_t> as_int(const json::BufferedValue* v) {
  if (!v) return std::nullopt;
  if (v->type == json::BufferedValue::Type::Unsigned) {
    if (v->num.u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(v->num.u);
  }
  if (v->type == json::BufferedValue::Type::Negative) return v->num.i;
  return std::nullopt;
}

std::optional<double> as_real(const json::BufferedValue* v) {
  if (!v) return std::nullopt;
  if (v->type == json::BufferedValue::Type::Real) return v->num.d;
  if (auto i = as_int(v)) return static_cast<double>(*i);
  return std::nullopt;
}

std::optional<bool> as_bool(const json::BufferedValue* v) {
  if (!v || v->type != json::BufferedValue::Type::Bool) return std::nullopt;
  return v->b;
}

std::optional<QString> as_text(const json::BufferedValue* v) {
  if (!v || v->type != json::BufferedValue::Type::Text) return std::nullopt;
  return QString::fromStdString(v->text);
}

std::optional<std::int32_t> to_int32(std::int64_t v) {
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

struct StoredJob {
  QString remote, to;
  bool showHidden = false, isRemote = false, autoStart = false;
  std::int32_t fileNum = 0;
  std::optional<std::int32_t> id;
};

std::expected<StoredJob, QString> read_stored_job(const QString& text) {
  auto f = read_job_object(text);
  if (!f) return std::unexpected(f.error());
  StoredJob j;
  auto remote = as_text(field_of(*f, "remote")), to = as_text(field_of(*f, "to"));
  auto hidden = as_bool(field_of(*f, "show_hidden")), is_remote = as_bool(field_of(*f, "is_remote"));
  auto file_num = as_int(field_of(*f, "file_num"));
  if (!remote) return std::unexpected(QStringLiteral("\"remote\" is not a text"));
  if (!to) return std::unexpected(QStringLiteral("\"to\" is not a text"));
  if (!hidden) return std::unexpected(QStringLiteral("\"show_hidden\" is not a bool"));
  if (!is_remote) return std::unexpected(QStringLiteral("\"is_remote\" is not a bool"));
  if (!file_num) return std::unexpected(QStringLiteral("\"file_num\" is not an integer"));
  auto num = to_int32(job_fields::file_num(*file_num));
  if (!num) return std::unexpected(QStringLiteral("\"file_num\" is out of range"));
  j.remote = *remote;
  j.to = *to;
  j.showHidden = *hidden;
  j.isRemote = *is_remote;
  j.fileNum = *num;
  j.autoStart = as_bool(field_of(*f, "auto_start")).value_or(false);
  if (j.autoStart)
    if (auto id = as_int(field_of(*f, "id"))) j.id = to_int32(*id);
  return j;
}

}  // namespace

// --- JobProgress ---------------------------------------------------------------------

double JobProgress::progress() const {
  if (totalSize < 1) return 0;
  return std::clamp(static_cast<double>(finishedSize) / static_cast<double>(totalSize), 0.0, 1.0);
}

QString JobProgress::percentText() const {
  if (totalSize < 1) return QStringLiteral("0%");
  return QString::number(std::round(progress() * 100), 'f', 0) + QLatin1Char('%');
}

QString jobStateDisplay(JobState state, const Translate& tr) {
  switch (state) {
    case JobState::none:
      return tr(QStringLiteral("Waiting"));
    case JobState::inProgress:
      return tr(QStringLiteral("Transfer file"));
    case JobState::done:
      return tr(QStringLiteral("Finished"));
    case JobState::error:
      return tr(QStringLiteral("Error"));
    case JobState::paused:
      break;
  }
  return QString();
}

QString JobProgress::display(const Translate& tr) const {
  if (type == JobType::transfer && state == JobState::done) {
    if (err == QLatin1String("cancel")) return tr(QStringLiteral("Cancel"));
    if (err == QLatin1String("skipped")) return tr(QStringLiteral("Skipped"));
  }
  if (type == JobType::deleteFile && err == QLatin1String("cancel")) return tr(QStringLiteral("Cancel"));
  return jobStateDisplay(state, tr);
}

QString JobProgress::getStatus(const Translate& tr) const {
  const std::int64_t shownNum = fileNumReported ? fileNum + 1 : fileNum;
  const bool done = state == JobState::done;
  const std::int64_t finished = done ? totalSize : finishedSize;
  const std::int64_t count = done ? fileCount : std::min(shownNum, fileCount);
  const QString counter = QStringLiteral("%1/%2 files").arg(count).arg(fileCount);
  const QString sizePart = totalSize >= 1 ? ui_core::readable_file_size(static_cast<double>(totalSize)) : QString();
  const QString progressPart =
      finished >= 1 && totalSize >= 1
          ? ui_core::readable_file_size(static_cast<double>(finished)) + QStringLiteral(" / ") + sizePart
          : QString();
  const QString label = display(tr);
  switch (type) {
    case JobType::deleteFile:
      return label;
    case JobType::deleteDir: {
      QString s = (done || state == JobState::error) ? label + QLatin1Char(' ') : QString();
      s += counter;
      if (!sizePart.isEmpty()) s += QStringLiteral(", ") + sizePart;
      return s;
    }
    case JobType::transfer:
      break;
  }
  QStringList pieces;
  if (state != JobState::inProgress && state != JobState::none) pieces << label;
  pieces << counter;
  if (!sizePart.isEmpty() && state != JobState::inProgress) pieces << sizePart;
  if (!progressPart.isEmpty() && state == JobState::inProgress) pieces << progressPart;
  pieces.removeAll(QString());
  return pieces.join(QStringLiteral(", "));
}

// --- JobID -----------------------------------------------------------------------------

JobID& JobID::of(ui_core::WindowContext& w) {
  static const QString kTag = QStringLiteral("transfer-job-id");
  auto found = w.registry().find<JobID>(kTag);
  if (found) return **found;
  return *w.registry().put(std::make_shared<JobID>(w), kTag);
}

std::int32_t JobID::next() {
  QString error;
  try {
    bridge::CorvellaImpl* impl = w_.ffi().impl();
    if (!impl) throw std::runtime_error("the bridge is not bound");
    const QString text = impl->mainGetCommonSync(QStringLiteral("transfer-job-id"));
    if (auto n = parse_int(text); n && *n >= INT32_MIN && *n <= INT32_MAX) return static_cast<std::int32_t>(*n);
    error = QStringLiteral("not a number: ") + text.left(64);
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  }
  JVQ_WARN(kLogTarget, "Failed to get transfer job id: {}", log_text(error));
  return ++fallback_;
}

// --- JobResultListener -------------------------------------------------------------------

JobResultListener::~JobResultListener() {
  timer_.reset();
  if (promise_) {
    promise_->setException(std::make_exception_ptr(std::runtime_error("Time out")));
    promise_->finish();
  }
}

QFuture<QJsonObject> JobResultListener::start() {
  if (promise_)
    return QtFuture::makeExceptionalFuture<QJsonObject>(
        std::make_exception_ptr(std::runtime_error("Already start listen")));
  promise_ = std::make_shared<QPromise<QJsonObject>>();
  promise_->start();
  QFuture<QJsonObject> f = promise_->future();
  timer_ = timers_.single_shot(kTimeoutMs, [this] {
    auto p = std::move(promise_);
    promise_.reset();
    if (!p) return;
    p->setException(std::make_exception_ptr(std::runtime_error("Time out")));
    p->finish();
  });
  return f;
}

void JobResultListener::complete(const QJsonObject& result) {
  if (!promise_) return;
  if (timer_) timer_->cancel();
  auto p = std::move(promise_);
  promise_.reset();
  p->addResult(result);
  p->finish();
}

// --- JobController -------------------------------------------------------------------------

JobController::JobController(ui_core::WindowContext& w, bridge::CorvellaImpl& impl,
                             std::function<QUuid()> getSessionID,
                             std::function<ui_core::OverlayDialogManager*()> getDialogManager,
                             QObject* parent)
    : QObject(parent),
      w_(w),
      impl_(impl),
      getSessionID_(std::move(getSessionID)),
      getDialogManager_(std::move(getDialogManager)),
      listener_(w.timers()),
      lastTipMs_(w.timers().steady_ms()) {}

JobController::~JobController() = default;

int JobController::getJob(std::int32_t id) const {
  for (std::size_t i = 0; i < jobs_.size(); ++i)
    if (jobs_[i].id == id) return static_cast<int>(i);
  return -1;
}

const JobProgress* JobController::job(std::int32_t id) const {
  const int i = getJob(id);
  return i < 0 ? nullptr : &jobs_[static_cast<std::size_t>(i)];
}

std::int32_t JobController::append(JobProgress job) {
  job.id = JobID::of(w_).next();
  const std::int32_t id = job.id;
  jobs_.push_back(std::move(job));
  const int row = static_cast<int>(jobs_.size()) - 1;
  emit rowsInserted(row, row);
  return id;
}

std::int32_t JobController::addTransferJob(const QString& path, std::int64_t size, bool isRemote) {
  return append(JobProgress{.type = JobType::transfer, .state = JobState::inProgress,
                            .totalSize = job_fields::size(size).value_or(0), .isRemote = isRemote, .jobName = path});
}

std::int32_t JobController::addDeleteFileJob(const QString& path, std::int64_t size, bool isRemote) {
  return append(JobProgress{.type = JobType::deleteFile, .state = JobState::none,
                            .totalSize = job_fields::size(size).value_or(0), .isRemote = isRemote, .jobName = path});
}

std::int32_t JobController::addDeleteDirJob(const QString& path, std::int64_t size, bool isRemote,
                                            std::int64_t fileCount) {
  return append(JobProgress{.type = JobType::deleteDir, .state = JobState::none,
                            .totalSize = job_fields::size(size).value_or(0), .fileCount = std::max<std::int64_t>(fileCount, 0),
                            .isRemote = isRemote, .jobName = path});
}

void JobController::updateJobStatus(std::int32_t id, std::optional<std::int64_t> fileNum,
                                    std::optional<JobState> state) {
  const int row = getJob(id);
  if (row < 0) return;
  JobProgress& j = jobs_[static_cast<std::size_t>(row)];
  j.fileNumReported = true;
  if (fileNum) j.fileNum = job_fields::file_num(*fileNum);
  j.err = QStringLiteral("cancel");
  j.state = state.value_or(JobState::error);
  changed(row);
}

bool JobController::updateJob(std::int32_t id, const std::function<void(JobProgress&)>& change) {
  const int row = getJob(id);
  if (row < 0) return false;
  change(jobs_[static_cast<std::size_t>(row)]);
  changed(row);
  return true;
}

void JobController::removeAt(int index) {
  if (index < 0 || index >= static_cast<int>(jobs_.size())) return;
  jobs_.erase(jobs_.begin() + index);
  emit rowRemoved(index);
}

void JobController::refresh() { emit tableChanged(); }

QFuture<void> JobController::cancelJob(std::int32_t id) {
  unregisterTransferConflictJob(id);
  const QUuid session = sessionId();
  return call_async([&] { return impl_.sessionCancelJob(session, id); });
}

void JobController::resumeJob(std::int32_t id) {
  const int row = getJob(id);
  if (row < 0) {
    JVQ_INFO(kLogTarget, "jobId {} is not exists", id);
    return;
  }
  JobProgress& j = jobs_[static_cast<std::size_t>(row)];
  const QUuid session = sessionId();
  const bool remote = j.isRemote;
  ui_core::after(call_async([&] { return impl_.sessionResumeJob(session, id, remote); }), this, [] {},
                 [id](const QString& e) { JVQ_WARN(kLogTarget, "Failed to resume job {}: {}", id, log_text(e)); });
  j.state = JobState::inProgress;
  changed(row);
}

void JobController::tryUpdateJobProgress(const QJsonObject& event) {
  const auto id = job_fields::job_id(event.value(QLatin1String("id")));
  const int row = id ? getJob(*id) : -1;
  if (row < 0) return;
  JobProgress& j = jobs_[static_cast<std::size_t>(row)];
  bool ok = false;
  if (auto num = text_field(event, "file_num").and_then(parse_int)) {
    j.fileNum = job_fields::file_num(*num);
    if (auto speed = text_field(event, "speed").and_then(job_fields::parse_real)) {
      j.speed = job_fields::speed(*speed);
      if (auto finished = text_field(event, "finished_size").and_then(parse_int)) {
        if (auto size = job_fields::size(*finished)) j.finishedSize = *size;
        j.fileNumReported = true;
        ok = true;
      }
    }
  }
  changed(row);
  if (!ok) JVQ_WARN(kLogTarget, "Failed to tryUpdateJobProgress, evt: {}", log_text(for_log(event)));
}

QFuture<bool> JobController::jobDone(const QJsonObject& event) {
  listener_.complete(event);
  const std::int32_t id = job_fields::job_id(event.value(QLatin1String("id"))).value_or(-1);
  const int row = getJob(id);
  if (row < 0) {
    unregisterTransferConflictJob(id);
    return QtFuture::makeReadyFuture(true);
  }
  JobProgress& j = jobs_[static_cast<std::size_t>(row)];
  const std::optional<QString> numText = text_field(event, "file_num");
  // A directory's late entry changes nothing at all, so no view misses a change.
  if (j.type == JobType::deleteDir) {
    const std::optional<std::int64_t> num = numText ? parse_int(*numText) : std::optional<std::int64_t>(0);
    if (num && job_fields::file_num(*num) < j.fileNum) return QtFuture::makeReadyFuture(true);
  }
  j.fileNumReported = true;
  switch (j.type) {
    case JobType::deleteFile:
      j.state = JobState::done;
      break;
    case JobType::deleteDir: {
      std::optional<std::int64_t> num = numText ? parse_int(*numText) : std::optional<std::int64_t>(0);
      if (num) {
        const std::int64_t n = job_fields::file_num(*num);
        j.fileNum = n;
        if (n >= j.fileCount - 1) j.state = JobState::done;
      }
      break;
    }
    case JobType::transfer: {
      const std::optional<QString> speedText = text_field(event, "speed");
      if (!numText) {
        j.fileNum = 0;
        j.speed = 0;
      } else {
        if (auto n = parse_int(*numText)) j.fileNum = job_fields::file_num(*n);
        if (!speedText) {
          j.speed = 0;
        } else if (auto s = job_fields::parse_real(*speedText)) {
          j.speed = job_fields::speed(*s);
        }
      }
      j.state = JobState::done;
      break;
    }
  }
  const bool ended = j.state == JobState::done || j.state == JobState::error;
  const bool answer = j.type != JobType::deleteDir || j.state == JobState::done;
  changed(row);
  if (ended) unregisterTransferConflictJob(id);
  return QtFuture::makeReadyFuture(answer);
}

void JobController::jobError(const QJsonObject& event) {
  const QString err = text_field(event, "err").value_or(QString());
  const auto id = job_fields::job_id(event.value(QLatin1String("id")));
  if (!id) {
    JVQ_INFO(kLogTarget, "Ignore job error with invalid id: {}", log_text(for_log(event)));
    return;
  }
  const int row = getJob(*id);
  if (row < 0) {
    unregisterTransferConflictJob(*id);
  } else {
    JobProgress& j = jobs_[static_cast<std::size_t>(row)];
    if (j.state == JobState::done && j.err == QLatin1String("cancel")) return;
    j.state = JobState::error;
    j.err = err;
    j.fileNumReported = true;
    const auto num = text_field(event, "file_num").and_then(parse_int);
    switch (j.type) {
      case JobType::transfer:
        if (num) j.fileNum = job_fields::file_num(*num);
        if (err == QLatin1String("skipped")) {
          j.state = JobState::done;
          j.finishedSize = j.totalSize;
        }
        break;
      case JobType::deleteDir:
        listener_.complete(event);
        if (num) j.fileNum = job_fields::file_num(*num);
        break;
      case JobType::deleteFile:
        listener_.complete(event);
        break;
    }
    changed(row);
    unregisterTransferConflictJob(*id);
  }
  if (err == QLatin1String("one-way-file-transfer-tip")) {
    const std::int64_t now = w_.timers().steady_ms();
    ui_core::OverlayDialogManager* dialogs = dialogManager();
    if (now - lastTipMs_ > kOneWayTipMs && dialogs) {
      lastTipMs_ = now;
ui_core::MsgBoxArgs box;
      box.session = sessionId();
      box.type = QStringLiteral("custom-nocancel");
      box.title = QStringLiteral("Error");
      box.text = QStringLiteral("one-way-file-transfer-tip");
      ui_core::msgBox(w_, *dialogs, std::move(box));
    }
  }
  JVQ_INFO(kLogTarget, "jobError {}", log_text(for_log(event)));
}

void JobController::updateFolderFiles(const QJsonObject& event) {
  const QString info = text_field(event, "info").value_or(QString());
  auto f = read_job_object(info);
  std::optional<std::int64_t> id, entries;
  std::optional<double> total;
  if (f) {
    id = as_int(field_of(*f, "id"));
    entries = as_int(field_of(*f, "num_entries"));
    total = as_real(field_of(*f, "total_size"));
  }
  if (!f || !id || !entries || !total) {
    JVQ_WARN(kLogTarget, "update folder files: not an update ({}): {}",
             log_text(f ? QStringLiteral("missing fields") : f.error()),
             log_text(ui_core::redact_for_log(info.left(kMaxLoggedEventChars))));
    return;
  }
  if (auto job = to_int32(*id)) {
    updateJob(*job, [&](JobProgress& j) {
      j.fileCount = job_fields::file_num(*entries);
      if (auto size = job_fields::size(std::trunc(*total))) j.totalSize = *size;
    });
  }
  JVQ_INFO(kLogTarget, "update folder files: {}", log_text(ui_core::redact_for_log(info.left(kMaxLoggedEventChars))));
}

QFuture<void> JobController::loadLastJob(const QJsonObject& event) {
  JVQ_INFO(kLogTarget, "load last job: {}", log_text(for_log(event)));
  auto stored = read_stored_job(text_field(event, "value").value_or(QString()));
  if (!stored) {
    JVQ_WARN(kLogTarget, "Failed to load last job: {}", log_text(stored.error()));
    return ui_core::ready_future();
  }
  bool autoStart = stored->autoStart;
  std::int32_t id = autoStart && stored->id ? *stored->id : -1;
  if (id < 0) {
    id = JobID::of(w_).next();
    autoStart = false;
  }
  const QString& path = stored->isRemote ? stored->remote : stored->to;
  const QString& to = stored->isRemote ? stored->to : stored->remote;
  if (!autoStart) {
    jobs_.push_back(JobProgress{.type = JobType::transfer, .state = JobState::paused, .id = id,
                                .fileNum = stored->fileNum, .isRemote = stored->isRemote, .jobName = path});
    const int row = static_cast<int>(jobs_.size()) - 1;
    emit rowsInserted(row, row);
  }
  registerTransferConflictBatch({id});
  const QUuid session = sessionId();
  const bool remote = stored->isRemote;
  auto promise = started_promise();
  QFuture<void> done = promise->future();
  QFuture<void> added = call_async([&] {
    return impl_.sessionAddJob(session, id, path, to, stored->fileNum, stored->showHidden, remote);
  });
  QPointer<JobController> self(this);
  auto log_failure = [id](const QString& e) { JVQ_WARN(kLogTarget, "Failed to add the last job {}: {}", id, log_text(e)); };
  ui_core::after(
      added, this,
      [self, promise, autoStart, session, id, remote] {
        if (!autoStart || !self) {
          promise->finish();
          return;
        }
        finish_after(call_async([&] { return self->impl_.sessionResumeJob(session, id, remote); }), self, promise, {},
                     [id](const QString& e) { JVQ_WARN(kLogTarget, "Failed to resume job {}: {}", id, log_text(e)); });
      },
      [promise, log_failure](const QString& e) {
        log_failure(e);
        promise->finish();
      });
  return done;
}

// --- Conflict batches --------------------------------------------------------------------------

void JobController::registerTransferConflictBatch(const std::vector<std::int32_t>& ids) {
  if (ids.empty()) return;
  const std::int64_t batch = nextConflictBatchId_++;
  for (std::int32_t id : ids) {
    auto it = std::find_if(conflictBatchOfJob_.begin(), conflictBatchOfJob_.end(),
                           [id](const auto& e) { return e.first == id; });
    if (it != conflictBatchOfJob_.end())
      it->second = batch;
    else
      conflictBatchOfJob_.emplace_back(id, batch);
  }
}

void JobController::unregisterTransferConflictJob(std::int32_t id) {
  auto it = std::find_if(conflictBatchOfJob_.begin(), conflictBatchOfJob_.end(),
                         [id](const auto& e) { return e.first == id; });
  if (it == conflictBatchOfJob_.end()) return;
  const std::int64_t batch = it->second;
  conflictBatchOfJob_.erase(it);
  const bool left = std::any_of(conflictBatchOfJob_.begin(), conflictBatchOfJob_.end(),
                                [batch](const auto& e) { return e.second == batch; });
  if (!left && rememberedBatch_ == batch) {
    rememberedBatch_.reset();
    rememberedOverride_.reset();
  }
}

std::optional<std::int64_t> JobController::transferConflictBatchId(std::int32_t id) const {
  for (const auto& [job, batch] : conflictBatchOfJob_)
    if (job == id) return batch;
  return std::nullopt;
}

bool JobController::hasTransferConflictJob(std::int32_t id) const { return transferConflictBatchId(id).has_value(); }

void JobController::rememberTransferConflictBatch(std::int32_t id, std::optional<bool> answer) {
  rememberedBatch_ = transferConflictBatchId(id);
  rememberedOverride_ = answer;
}

std::optional<bool> JobController::transferConflictRememberOverrideConfirm(std::optional<std::int64_t> batch) const {
  if (batch && batch == rememberedBatch_) return rememberedOverride_;
  return std::nullopt;
}

QFuture<void> JobController::cancelTransferConflictBatch(std::int32_t id) {
  std::vector<std::int32_t> ids;
  if (auto batch = transferConflictBatchId(id)) {
    for (const auto& [job, b] : conflictBatchOfJob_)
      if (b == *batch) ids.push_back(job);
    for (std::int32_t job : ids) unregisterTransferConflictJob(job);
  } else {
    ids.push_back(id);
  }
  std::vector<int> rows;
  for (std::int32_t job : ids) {
    const int row = getJob(job);
    if (row < 0) continue;
    JobProgress& j = jobs_[static_cast<std::size_t>(row)];
    if (j.state == JobState::done) continue;
    j.state = JobState::done;
    j.err = QStringLiteral("cancel");
    j.fileNumReported = true;
    rows.push_back(row);
  }
  // Told after every row is cancelled, so no view sees half a batch.
  for (int row : rows) changed(row);
  auto promise = started_promise();
  QFuture<void> done = promise->future();
  cancel_each(this, sessionId(), std::make_shared<const std::vector<std::int32_t>>(std::move(ids)), 0, promise);
  return done;
}

}  // namespace ui_models

// --- The incoming file log's records ------------------------------------------------------

namespace ui_models {
namespace {

// Each reader leaves `out` at its default for a missing or null key and fails on a value
// of another type.
struct LogFields {
  const QJsonObject& o;
  QString fault{};
  // The key's value, or none when it is absent or null (its default stays); one lookup.
  std::optional<QJsonValue> given(const char* key) const {
    QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    return v;
  }
  void wrong(const char* key, const char* kind) {
    if (fault.isEmpty()) fault = QStringLiteral("\"%1\" is not %2").arg(QLatin1String(key), QLatin1String(kind));
  }
  void integer(const char* key, std::int64_t& out) {
    const auto v = given(key);
    if (!v) return;
    const double d = v->toDouble();
    // Beyond 2^53 a JSON number is no longer exact here.
    if (!v->isDouble() || std::trunc(d) != d || std::abs(d) > static_cast<double>(job_fields::kMaxSize))
      return wrong(key, "an integer");
    out = static_cast<std::int64_t>(d);
  }
  void text(const char* key, QString& out) {
    const auto v = given(key);
    if (!v) return;
    if (!v->isString()) return wrong(key, "a text");
    out = v->toString();
  }
  void flag(const char* key, bool& out) {
    const auto v = given(key);
    if (!v) return;
    if (!v->isBool()) return wrong(key, "a bool");
    out = v->toBool();
  }
};

// A JSON value as its text: a text as it is, anything else as JSON writes it.
QString value_text(const QJsonValue& v) {
  if (v.isString()) return v.toString();
  if (v.isDouble()) {
    const double d = v.toDouble();
    if (std::trunc(d) == d && std::abs(d) <= static_cast<double>(job_fields::kMaxSize))
      return QString::number(static_cast<std::int64_t>(d));
    return QString::number(d);
  }
  if (v.isBool()) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  return QString();
}

}  // namespace

std::expected<TransferJobData, QString> TransferJobData::fromJson(const QJsonObject& o) {
  TransferJobData d;
  LogFields f{o};
  f.integer("connId", d.connId);
  if (const auto id = f.given("id")) d.id = parse_int(value_text(*id)).value_or(0);
  f.text("dataSource", d.dataSource);
  f.flag("isRemote", d.isRemote);
  f.integer("totalSize", d.totalSize);
  f.integer("finishedSize", d.finishedSize);
  f.integer("transferred", d.transferred);
  f.flag("done", d.done);
  f.flag("cancel", d.cancel);
  f.text("error", d.error);
  if (!f.fault.isEmpty()) return std::unexpected(f.fault);
  return d;
}

std::expected<FileRenamenLog, QString> FileRenamenLog::fromJson(const QJsonObject& o) {
  FileRenamenLog d;
  LogFields f{o};
  f.integer("connId", d.connId);
  f.text("path", d.path);
  f.text("newName", d.newName);
  if (!f.fault.isEmpty()) return std::unexpected(f.fault);
  return d;
}

}  // namespace ui_models
