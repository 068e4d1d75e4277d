#include "ui_files/job_queue_model.hpp"

#include <QColor>

#include "ui_core/rules.hpp"
#include "ui_core/vqk.hpp"
#include "ui_core/theme.hpp"
#include "ui_core/window_context.hpp"

namespace ui_files {

using ui_models::JobProgress;
using ui_models::JobState;
using ui_models::JobType;

QString job_speed_line(const JobProgress& job) {
  QString line = job.percentText();
  if (job.fileNumReported)
    line += QStringLiteral("  \u00B7  ") + ui_core::readable_file_size(job.speed) + QStringLiteral("/s");
  return line;
}

JobQueueModel::JobQueueModel(ui_models::JobController& jobs, QObject* parent)
    : QAbstractListModel(parent), jobs_(&jobs), rows_(static_cast<int>(jobs.jobTable().size())) {
  connect(&jobs, &ui_models::JobController::rowsInserted, this, [this](int first, int last) {
    if (first < 0 || last < first || first > rows_) return;
    beginInsertRows({}, first, last);
    rows_ += last - first + 1;
    endInsertRows();
    emit countChanged();
  });
  connect(&jobs, &ui_models::JobController::rowRemoved, this, [this](int row) {
    if (row < 0 || row >= rows_) return;
    beginRemoveRows({}, row, row);
    --rows_;
    endRemoveRows();
    emit countChanged();
  });
  connect(&jobs, &ui_models::JobController::rowChanged, this, [this](int row) {
    if (row < 0 || row >= rows_) return;
    emit dataChanged(index(row), index(row));
  });
  connect(&jobs, &ui_models::JobController::tableChanged, this, [this] {
    beginResetModel();
    rows_ = jobs_ ? static_cast<int>(jobs_->jobTable().size()) : 0;
    endResetModel();
    emit countChanged();
  });
}

const JobProgress* JobQueueModel::job(int row) const {
  if (!jobs_ || row < 0 || row >= rows_ || row >= static_cast<int>(jobs_->jobTable().size())) return nullptr;
  return &jobs_->jobTable()[static_cast<std::size_t>(row)];
}

QString JobQueueModel::translated(const char* key) const {
  return jobs_ ? jobs_->window().translate(QString::fromLatin1(key)) : QString::fromLatin1(key);
}

QString JobQueueModel::title() const {
  return jobs_ ? jobs_->window().lt(QStringLiteral("传输队列"), QStringLiteral("Transfers")) : QString();
}
QString JobQueueModel::emptyText() const { return translated("No transfers in progress"); }
QString JobQueueModel::resumeTip() const { return translated("Resume"); }
QString JobQueueModel::deleteTip() const { return translated("Delete"); }

int JobQueueModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

QVariant JobQueueModel::data(const QModelIndex& index, int role) const {
  const JobProgress* j = job(index.row());
  if (!j) return {};
  const bool deletion = j->type != JobType::transfer;
  switch (role) {
    case NameRole:
      return j->jobName;
    case StatusRole:
      return j->getStatus([this](const QString& key) { return jobs_->window().translate(key); });
    case BadgeRole:
      return deletion ? QStringLiteral("ft-trash") : j->isRemote ? QStringLiteral("ft-arrow-left") : QStringLiteral("ft-arrow-right");
    case BadgeColorRole:
      return QColor::fromRgba(deletion ? ui_core::VqkFt::kDeleteBadge : ui_core::kVqkBlue);
    case ActiveRole:
      return !deletion && j->state == JobState::inProgress;
    case ProgressRole:
      return j->progress();
    case SpeedLineRole:
      return job_speed_line(*j);
    case PausedRole:
      return j->state == JobState::paused;
    default:
      return {};
  }
}

QHash<int, QByteArray> JobQueueModel::roleNames() const {
  return {{NameRole, "name"},         {StatusRole, "status"},       {BadgeRole, "badge"},
          {BadgeColorRole, "badgeColor"}, {ActiveRole, "active"},   {ProgressRole, "progress"},
          {SpeedLineRole, "speedLine"}, {PausedRole, "paused"}};
}

void JobQueueModel::resume(int row) {
  if (const JobProgress* j = job(row)) jobs_->resumeJob(j->id);
}

void JobQueueModel::remove(int row) {
  const JobProgress* j = job(row);
  if (!j) return;
  const std::int32_t id = j->id;
  jobs_->removeAt(row);
  if (jobs_) jobs_->cancelJob(id);
}

}  // namespace ui_files
