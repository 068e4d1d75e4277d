#include "ui_models/cm_file_model.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>

#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "server/cm_log.hpp"
#include "ui_core/platform_ffi.hpp"
#include "ui_core/timers.hpp"
#include "ui_core/window_context.hpp"
#include "ui_models/server_model.hpp"
#include "ui_models/session.hpp"

namespace ui_models {

namespace {

std::expected<QJsonDocument, QString> decode(const QString& text) {
  QJsonParseError error;
  QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError) return std::unexpected(error.errorString());
  return doc;
}

// A file-action record: "connId", "id", "path", "dir", by the rules of the other records.
struct FileActionLog {
  std::int64_t connId = 0, id = 0;
  QString path{};
  bool dir = false;
};

std::expected<FileActionLog, QString> file_action_of(const QString& text) {
  auto doc = decode(text);
  if (!doc) return std::unexpected(doc.error());
  if (!doc->isObject()) return std::unexpected(QStringLiteral("not a JSON object"));
  const QJsonObject o = doc->object();
  FileActionLog a;
  auto integer = [&](const char* key, std::int64_t& into) -> bool {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return true;
    const double d = v.toDouble();
    if (!v.isDouble() || d != static_cast<double>(static_cast<std::int64_t>(d)) || d > 9.0e15 || d < -9.0e15)
      return false;
    into = static_cast<std::int64_t>(d);
    return true;
  };
  if (!integer("connId", a.connId)) return std::unexpected(QStringLiteral("\"connId\" is no integer"));
  if (!integer("id", a.id)) return std::unexpected(QStringLiteral("\"id\" is no integer"));
  const QJsonValue path = o.value(QLatin1String("path"));
  if (path.isString())
    a.path = path.toString();
  else if (!path.isUndefined() && !path.isNull())
    return std::unexpected(QStringLiteral("\"path\" is no text"));
  const QJsonValue dir = o.value(QLatin1String("dir"));
  if (dir.isBool())
    a.dir = dir.toBool();
  else if (!dir.isUndefined() && !dir.isNull())
    return std::unexpected(QStringLiteral("\"dir\" is no bool"));
  return a;
}

bool inside(const QString& name, const QString& dir) {
  if (name.size() <= dir.size() || !name.startsWith(dir)) return false;
  const QChar next = name.at(dir.size());
  return next == QLatin1Char('/') || next == QLatin1Char('\\');
}

}  // namespace

QString CmFileLog::display(const Translate& tr) const {
  if (state == JobState::done && errorText == QLatin1String("skipped")) return tr(QStringLiteral("Skipped"));
  return jobStateDisplay(state, tr);
}

int CmFileLogTable::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : length(); }

QVariant CmFileLogTable::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= length()) return {};
  const CmFileLog& r = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case StateRole:
      return static_cast<int>(r.state);
    case IdRole:
      return static_cast<qlonglong>(r.id);
    case SpeedRole:
      return r.speed;
    case FinishedSizeRole:
      return static_cast<double>(r.finishedSize);
    case TotalSizeRole:
      return static_cast<double>(r.totalSize);
    case ActionRole:
      return static_cast<int>(r.action);
    case NameRole:
      return r.name;
    case ErrorTextRole:
      return r.errorText;
    default:
      return {};
  }
}

QHash<int, QByteArray> CmFileLogTable::roleNames() const {
  return {{StateRole, "state"},           {IdRole, "jobId"},         {SpeedRole, "speed"},
          {FinishedSizeRole, "finishedSize"}, {TotalSizeRole, "totalSize"}, {ActionRole, "action"},
          {NameRole, "name"},             {ErrorTextRole, "errorText"}};
}

CmFileLog* CmFileLogTable::findById(std::int64_t id) {
  const auto it = std::find(ids_.begin(), ids_.end(), id);
  return it == ids_.end() ? nullptr : &rows_[static_cast<std::size_t>(it - ids_.begin())];
}

CmFileLog& CmFileLogTable::append(CmFileLog row) {
  // Against floods: the newest rows stay.
  if (length() >= kMaxRows) {
    beginRemoveRows({}, 0, 0);
    rows_.erase(rows_.begin());
    ids_.erase(ids_.begin());
    endRemoveRows();
  }
  beginInsertRows({}, length(), length());
  ids_.push_back(row.id);
  rows_.push_back(std::move(row));
  endInsertRows();
  return rows_.back();
}

int CmFileLogTable::removeIf(const std::function<bool(const CmFileLog&)>& drop) {
  int removed = 0;
  for (int i = length() - 1; i >= 0; --i) {
    if (!drop(rows_[static_cast<std::size_t>(i)])) continue;
    beginRemoveRows({}, i, i);
    rows_.erase(rows_.begin() + i);
    ids_.erase(ids_.begin() + i);
    endRemoveRows();
    ++removed;
  }
  return removed;
}

void CmFileLogTable::notify() {
  if (!rows_.empty()) emit dataChanged(index(0), index(length() - 1));
  emit changed();
}

CmFileModel::CmFileModel(ServerModel& server, ui_core::TimerFactory& timers) : server_(server), timers_(timers) {}

CmFileModel::~CmFileModel() = default;

CmFileModel& CmFileModel::of(ui_core::WindowContext& w) {
  auto& server = w.globalFFI()->model<ServerModel>(w);
  return w.globalFFI()->model<CmFileModel>(server, w.timers());
}

CmFileLogTable* CmFileModel::jobTable(std::int64_t id) const {
  auto it = jobTables_.find(id);
  return it == jobTables_.end() ? nullptr : it->second.get();
}

CmFileLogTable* CmFileModel::table_of(std::int64_t connId) const {
  CmFileLogTable* table = jobTable(connId);
  if (!table) JVQ_DEBUG(kLogTarget, "jobTable should not be null");
  return table;
}

void CmFileModel::onFileTransferLog(const QJsonObject& event) {
  using Handle = void (CmFileModel::*)(const QString&);
  static const std::pair<QLatin1String, Handle> kinds[] = {
      {QLatin1String("transfer"), &CmFileModel::on_file_transfer},
      {QLatin1String("remove"), &CmFileModel::on_file_remove},
      {QLatin1String("create_dir"), &CmFileModel::on_dir_create},
      {QLatin1String("rename"), &CmFileModel::on_rename},
  };
  for (const auto& [key, handle] : kinds) {
    const QJsonValue v = event.value(key);
    if (v.isUndefined()) continue;
    if (!v.isString()) {
      JVQ_DEBUG(kLogTarget, "onFileTransferLog: \"{}\" is no JSON text", key.data());
      return;
    }
    (this->*handle)(v.toString());
    return;
  }
}

void CmFileModel::on_file_transfer(const QString& json) {
  auto doc = decode(json);
  if (!doc) {
    JVQ_DEBUG(kLogTarget, "onFileTransferLog:{}", cm_for_log(doc.error()));
    return;
  }
  if (!stopwatch_running_) {
    stopwatch_running_ = true;
    stopwatch_start_ = timers_.steady_ms();
  }
  const std::int64_t reading = timers_.steady_ms() - stopwatch_start_;
  const bool sample = reading - lastSampleMs_ >= kSampleMs;
  if (sample) lastSampleMs_ = reading;
  auto one = [this, sample](const QJsonValue& v) {
    if (!v.isObject()) {
      JVQ_DEBUG(kLogTarget, "onFileTransferLog:not a transfer object");
      return false;
    }
    auto job = TransferJobData::fromJson(v.toObject());
    if (!job) {
      JVQ_DEBUG(kLogTarget, "onFileTransferLog:{}", cm_for_log(job.error()));
      return false;
    }
    deal_one_job(*job, sample);
    return true;
  };
  if (doc->isArray()) {
    for (const QJsonValue& v : doc->array())
      if (!one(v)) return;
  } else if (!one(doc->object())) {
    return;
  }
  if (current_) emit current_->changed();
}

void CmFileModel::deal_one_job(const TransferJobData& job, bool sample) {
  CmFileLogTable* table = table_of(job.connId);
  if (!table) return;
  CmFileLog* row = table->findById(job.id);
  if (!row) {
    row = &table->append(CmFileLog{.id = job.id});
    add_unread(job.connId);
  }
  row->action = job.isRemote ? CmFileAction::remoteToLocal : CmFileAction::localToRemote;
  row->name = job.dataSource;
  row->totalSize = job.totalSize;
  row->finishedSize = std::min(job.finishedSize, job.totalSize);
  if (row->finishedSize > 0) row->state = row->finishedSize < row->totalSize ? JobState::inProgress : JobState::done;
  if (job.done) {
    row->state = JobState::done;
  } else if (job.cancel || job.error == QLatin1String("skipped")) {
    row->state = JobState::done;
    row->errorText = QStringLiteral("skipped");
  } else if (!job.error.isEmpty()) {
    row->state = JobState::error;
    row->errorText = job.error;
  }
  if (sample) {
    row->speed = std::max<double>(0, static_cast<double>(job.transferred - row->lastTransferred));
    row->lastTransferred = job.transferred;
  }
  table->notify();
}

void CmFileModel::on_dir_create(const QString& json) {
  auto a = file_action_of(json);
  if (!a) {
    JVQ_DEBUG(kLogTarget, "{}", cm_for_log(a.error()));
    return;
  }
  CmFileLogTable* table = table_of(a->connId);
  if (!table) return;
  table->append(CmFileLog{.state = JobState::done, .id = a->id, .action = CmFileAction::createDir, .name = a->path});
  add_unread(a->connId);
  table->notify();
}

void CmFileModel::on_rename(const QString& json) {
  auto doc = decode(json);
  std::expected<FileRenamenLog, QString> r =
      !doc ? std::unexpected(doc.error())
           : doc->isObject() ? FileRenamenLog::fromJson(doc->object())
                             : std::unexpected(QStringLiteral("not a JSON object"));
  if (!r) {
    JVQ_DEBUG(kLogTarget, "{}", cm_for_log(r.error()));
    return;
  }
  CmFileLogTable* table = table_of(r->connId);
  if (!table) return;
  table->append(CmFileLog{.state = JobState::done,
                          .id = 0,
                          .action = CmFileAction::rename,
                          .name = r->path + QStringLiteral(" -> ") + r->newName});
  add_unread(r->connId);
  table->notify();
}

void CmFileModel::on_file_remove(const QString& json) {
  auto a = file_action_of(json);
  if (!a) {
    JVQ_DEBUG(kLogTarget, "{}", cm_for_log(a.error()));
    return;
  }
  Client* client = a->connId >= INT32_MIN && a->connId <= INT32_MAX
                       ? server_.clients().find(static_cast<std::int32_t>(a->connId))
                       : nullptr;
  CmFileLogTable* table = table_of(a->connId);
  if (!table) return;
  int folded = 0;
  if (a->dir) {
    const QString dir = a->path;
    folded = table->removeIf(
        [&dir](const CmFileLog& r) { return r.action == CmFileAction::remove && inside(r.name, dir); });
  }
  table->append(CmFileLog{.state = JobState::done, .id = a->id, .action = CmFileAction::remove, .name = a->path});
  if (!shown_now(a->connId) && client) {
    int unread = client->unreadChatMessageCount();
    if (unread >= folded) unread -= folded;
    client->setUnreadChatMessageCount(unread + 1);
  }
  table->notify();
}

bool CmFileModel::shown_now(std::int64_t connId) const {
  if (!sidePageShown || !sidePageShown()) return false;
  const ui_core::TabInfo* tab = server_.tabController().selectedTab();
  return tab && tab->key == QString::number(connId);
}

void CmFileModel::add_unread(std::int64_t connId) {
  if (shown_now(connId)) return;
  if (connId < INT32_MIN || connId > INT32_MAX) return;
  if (Client* c = server_.clients().find(static_cast<std::int32_t>(connId)))
    c->setUnreadChatMessageCount(c->unreadChatMessageCount() + 1);
}

void CmFileModel::updateCurrentClientId(std::int64_t id) {
  auto& slot = jobTables_[id];
  if (!slot) slot = std::make_unique<CmFileLogTable>();
  QPointer<CmFileLogTable> table(slot.get());
  switch_ = timers_.single_shot(0, [this, table] {
    if (!table || current_ == table) return;
    current_ = table;
    emit currentJobTableChanged();
  });
}

}  // namespace ui_models
