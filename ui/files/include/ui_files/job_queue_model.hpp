#pragma once
// The transfer queue's rows: the session's job table as the queue shows each job (badge,
// name, status, bar and progress line, Resume while paused), following the controller's
// row signals so that a change redraws its row only.
#include <QAbstractListModel>
#include <QPointer>

#include "ui_models/file_jobs.hpp"

namespace ui_files {

class JobQueueModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString emptyText READ emptyText CONSTANT)
  Q_PROPERTY(QString resumeTip READ resumeTip CONSTANT)
  Q_PROPERTY(QString deleteTip READ deleteTip CONSTANT)
 public:
  enum Role {
    NameRole = Qt::UserRole + 1,
    StatusRole,
    BadgeRole,       // the badge's glyph
    BadgeColorRole,  // red for deletions, else the accent
    ActiveRole,      // a running transfer: with bar and progress line
    ProgressRole,    // 0..1
    SpeedLineRole,   // the percentage, and the speed once the core reported
    PausedRole,
  };
  explicit JobQueueModel(ui_models::JobController& jobs, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  int count() const { return rows_; }
  QString title() const;
  QString emptyText() const;
  QString resumeTip() const;
  QString deleteTip() const;

  // The row's job resumes.
  Q_INVOKABLE void resume(int row);
  // The row goes from the queue and its job is cancelled in the core.
  Q_INVOKABLE void remove(int row);

 signals:
  void countChanged();

 private:
  const ui_models::JobProgress* job(int row) const;
  QString translated(const char* key) const;

  QPointer<ui_models::JobController> jobs_;
  // The rows the views were told of; the table itself has already changed when its
  // signals come.
  int rows_ = 0;
};

// The queue's progress line: "42%", and "42%  ·  1.50 MB/s" once the core reported.
QString job_speed_line(const ui_models::JobProgress& job);

}  // namespace ui_files
