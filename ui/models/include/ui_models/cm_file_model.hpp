#pragma once
// The log of what a remote side does with this device's files over a file-transfer
// connection: transfers both ways, deletions, new folders and renames, one log per
// connection, counted into the connection's unread counter. The log shown is that of the
// selected connection-manager tab. Window thread only.
#include <QAbstractListModel>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "ui_models/file_jobs.hpp"

namespace ui_core {
class Timer;
class TimerFactory;
class WindowContext;
}  // namespace ui_core

namespace ui_models {

class ServerModel;

enum class CmFileAction { none, remoteToLocal, localToRemote, remove, createDir, rename };

// One row of a log.
struct CmFileLog {
  JobState state = JobState::none;
  std::int64_t id = 0;
  double speed = 0;  // bytes between the two latest samples of the row
  std::int64_t finishedSize = 0, totalSize = 0;
  CmFileAction action = CmFileAction::none;
  QString name{};
  QString errorText{};  // empty, "skipped" or the job's error
  std::int64_t lastTransferred = 0;

  // The row's status text: "Skipped" for a skipped one, else its state's label.
  QString display(const Translate& tr) const;
  bool isTransfer() const { return action == CmFileAction::remoteToLocal || action == CmFileAction::localToRemote; }
  bool operator==(const CmFileLog&) const = default;
};

// One connection's rows, oldest first; at most kMaxRows, the oldest going first.
class CmFileLogTable : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int length READ length NOTIFY changed)
 public:
  static constexpr int kMaxRows = 5000;
  enum Role {
    StateRole = Qt::UserRole + 1,
    IdRole,
    SpeedRole,
    FinishedSizeRole,
    TotalSizeRole,
    ActionRole,
    NameRole,
    ErrorTextRole,
  };
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  int length() const { return static_cast<int>(rows_.size()); }
  const std::vector<CmFileLog>& rows() const { return rows_; }
  // The first row of job or entry `id`, of any action, or null. A row's id stays as it
  // was appended.
  CmFileLog* findById(std::int64_t id);
  CmFileLog& append(CmFileLog row);
  // Drops the rows `drop` says so of; their count.
  int removeIf(const std::function<bool(const CmFileLog&)>& drop);
  // Rows changed in place: the views read them again.
  void notify();

 signals:
  void changed();

 private:
  std::vector<CmFileLog> rows_;
  // The rows' ids side by side: a lookup walks these, not the rows.
  std::vector<std::int64_t> ids_;
};

class CmFileModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* currentJobTable READ currentJobTableObject NOTIFY currentJobTableChanged)
 public:
  static constexpr std::int64_t kSampleMs = 1000;

  // `server`: its clients and tab controller; the stopwatch runs on `timers`' steady clock.
  CmFileModel(ServerModel& server, ui_core::TimerFactory& timers);
  ~CmFileModel() override;
  // The window's one, beside its server model (made at first use).
  static CmFileModel& of(ui_core::WindowContext& w);

  // Whether the side page (chat or file log) is shown; unset: never.
  std::function<bool()> sidePageShown;

  // The "cm_file_transfer_log" event.
  void onFileTransferLog(const QJsonObject& event);
  // The log of connection `id` becomes the one shown, one turn of the event loop later.
  void updateCurrentClientId(std::int64_t id);

  // The rows shown; empty until a connection is chosen.
  CmFileLogTable& currentJobTable() { return current_ ? *current_ : empty_; }
  QObject* currentJobTableObject() { return &currentJobTable(); }
  // The log of connection `id`, or null.
  CmFileLogTable* jobTable(std::int64_t id) const;

 signals:
  void currentJobTableChanged();

 private:
  void on_file_transfer(const QString& json);
  void on_file_remove(const QString& json);
  void on_dir_create(const QString& json);
  void on_rename(const QString& json);
  void deal_one_job(const TransferJobData& job, bool sample);
  void add_unread(std::int64_t connId);
  // The log of the connection, or null (logged).
  CmFileLogTable* table_of(std::int64_t connId) const;
  bool shown_now(std::int64_t connId) const;

  ServerModel& server_;
  ui_core::TimerFactory& timers_;
  std::map<std::int64_t, std::unique_ptr<CmFileLogTable>> jobTables_;
  CmFileLogTable empty_;
  QPointer<CmFileLogTable> current_;
  bool stopwatch_running_ = false;
  std::int64_t stopwatch_start_ = 0, lastSampleMs_ = 0;
  std::unique_ptr<ui_core::Timer> switch_;
};

}  // namespace ui_models
