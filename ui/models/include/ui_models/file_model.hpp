#pragma once
// The file-transfer model of one session: the reader that turns the core's directory
// answers into awaited listings (FileFetcher), one FileController per side, and the
// FileModel that makes them with the session's job list and routes the core's file
// events to them. Window thread only; every continuation holds its owner weakly.
#include <QFuture>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "ui_core/timers.hpp"
#include "ui_models/files.hpp"

namespace bridge {
class CorvellaImpl;
}
namespace ui_core {
class OverlayDialogManager;
class WindowContext;
}  // namespace ui_core

namespace ui_models {

class FFI;
class FileModel;
class JobController;
class FileDialogEventLoop;
struct FileConfirmQuestion;
struct FileConfirmAnswer;

// The failure of a directory read, with the system's own text.
class FileReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::int64_t kRemoteReadTimeoutMs = 30'000;
inline constexpr std::int64_t kEmptyDirsTimeoutMs = 2'000;
inline constexpr std::int64_t kRecursiveReadTimeoutMs = 2'000;
inline constexpr const char* kSessionChangedError = "Remote directory read cancelled because the session changed";

class FileFetcher : public QObject {
  Q_OBJECT
 public:
  // `isWindows(isLocal)`: whether that side's names follow Windows rules when decoded.
  FileFetcher(bridge::CorvellaImpl& impl, ui_core::TimerFactory& timers, std::function<QUuid()> getSessionID,
              std::function<bool(bool isLocal)> isWindows);
  ~FileFetcher() override;

  QUuid sessionId() const { return getSessionID_(); }
  QFuture<FileDirectory> fetchDirectory(const QString& path, bool isLocal, bool showHidden);
  bool hasPendingRemoteRead(const QString& path) const;
  std::size_t pendingRemoteReads() const { return remoteReadTasks_.size(); }
  QFuture<std::vector<FileDirectory>> readEmptyDirs(const QString& path, bool isLocal, bool showHidden);
  QFuture<FileDirectory> fetchDirectoryRecursiveToRemove(int jobId, const QString& path, bool isLocal);

  // The completion side, fed by the file model's events.
  void beginRemoteSession();
  void tryCompleteTask(const std::optional<QString>& value, const std::optional<QString>& isLocal);
  void tryCompleteEmptyDirsTask(const std::optional<QString>& value, const std::optional<QString>& isLocal);
  bool tryCompleteRemoteTaskWithError(const QString& error);
  void tryCompleteRecursiveTaskWithError(std::int64_t jobId, const QString& error);
  bool isLikelyRemoteHomeResponse(const QString& path) const;

 private:
  struct RemoteReadTask;
  std::shared_ptr<RemoteReadTask> registerRemoteReadTask(const QString& path, bool showHidden);
  bool removeRemoteReadTask(const QString& path, const std::shared_ptr<RemoteReadTask>& task);
  bool completeRemoteReadTask(const QString& path, const FileDirectory& listing);

  bridge::CorvellaImpl& impl_;
  ui_core::TimerFactory& timers_;
  std::function<QUuid()> getSessionID_;
  std::function<bool(bool)> isWindows_;
  // In insertion order: a pending read's place decides nothing, but a copy walks them in turn.
  std::vector<std::pair<QString, std::shared_ptr<RemoteReadTask>>> remoteReadTasks_;
  struct EmptyDirsTask;
  struct RecursiveTask;
  std::map<QString, std::shared_ptr<EmptyDirsTask>> readEmptyDirsTasks_;
  std::map<std::int64_t, std::shared_ptr<RecursiveTask>> readRecursiveTasks_;
  int sessionGeneration_ = 0;
};

// The ready sequence lets the session settle before the first open, and retries once.
inline constexpr std::int64_t kReadySettleMs = 100;
inline constexpr std::int64_t kReadyRetryMs = 1000;

// One side of the window: its listing, history, sort, selection and actions.
class FileController : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString path READ path NOTIFY directoryChanged)
  Q_PROPERTY(QString homePath READ homePath NOTIFY optionsChanged)
  Q_PROPERTY(bool showHidden READ showHidden NOTIFY optionsChanged)
  Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY historyChanged)
 public:
  FileController(FileModel& model, bool isLocal);
  ~FileController() override;

  const bool isLocal;

  const FileDirectory& directory() const { return *directory_; }
  const DirectoryOptions& options() const { return options_; }
  const QStringList& history() const { return history_; }
  SortBy sortBy() const { return sortBy_; }
  bool sortAscending() const { return sortAscending_; }
  SelectedItems& selectedItems() { return selectedItems_; }
  QString path() const { return directory_->path; }
  bool showHidden() const { return options_.showHidden; }
  bool canGoBack() const { return !history_.isEmpty(); }
  int openSeq() const { return openRequestId_; }

  DirectoryData directoryData() const { return {options_, directory_}; }
  QString homePath() const { return options_.home; }
  void setHomePath(const QString& home);
  // The session's dialog manager; null once the session is gone.
  ui_core::OverlayDialogManager* dialogManager() const;

  // Navigation; the futures answer true when the open ended without a failure of its own.
  QFuture<bool> openDirectory(const QString& path);
  QFuture<bool> refresh();
  void pushHistory();
  QFuture<bool> goToParent();
  Q_INVOKABLE void goToParentDirectory();
  Q_INVOKABLE void goBack();
  Q_INVOKABLE void goToHomeDirectory();
  Q_INVOKABLE void toggleShowHidden();
  void changeSortStyle(SortBy sort, bool isAscend);

  // Session start and end (the file model's).
  QFuture<void> onReady();
  QFuture<void> close();
  void initDirAndHome(const QJsonObject& event);

  // Actions on this side's entries.
  void createDir(const QString& path);
  void createDirWithRemote(const QString& path, bool isRemote);
  void renameAction(const Entry& entry, bool isLocal);
  QFuture<void> removeAction(const SelectedItems& items);
  // True for OK, false for Cancel, none when no dialog could be shown or it was dismissed.
  QFuture<std::optional<bool>> showRemoveDialog(const QString& title, const QString& content, bool showCheckbox);
  void sendRemoveFile(const QString& path, int fileNum, int jobId);
  QFuture<void> sendRemoveEmptyDir(const QString& path, int jobId);
  QFuture<void> sendFiles(const SelectedItems& items, const DirectoryData& otherSide);

  bool removeApplyToAll() const { return removeApplyToAll_; }

 signals:
  void directoryChanged();
  void optionsChanged();
  void historyChanged();
  void sortChanged();

 private:
  friend class FileModel;
  QFuture<bool> openDirectoryPath(const QString& path, bool isBack);
  // The current path, the stored one and the home, in turn until one opens.
  QFuture<bool> tryOpenReadyDirs(const QString& stored);
  void setDirectory(FileDirectory listing);
  void setOptions(const DirectoryOptions& options);
  bridge::CorvellaImpl& impl() const;
  QUuid sessionId() const;
  class RemoveRun;

  FileModel& model_;
  DirectoryOptions options_;
  std::shared_ptr<const FileDirectory> directory_;
  QStringList history_;
  SortBy sortBy_ = SortBy::name;
  bool sortAscending_ = true;
  int openRequestId_ = 0;
  // The folder the newest open is reading, until its answer came.
  std::optional<QString> openingPath_;
  bool removeApplyToAll_ = false;
  SelectedItems selectedItems_;
  // The ready sequence's two waits (each set outside the other's callback); a newer
  // sequence replaces them, which drops the older one.
  std::unique_ptr<ui_core::Timer> settle_, retry_;
};

class FileModel : public QObject {
  Q_OBJECT
 public:
  explicit FileModel(FFI& parent);
  ~FileModel() override;

  FFI* parent() const;
  ui_core::WindowContext& window() const { return w_; }
  bridge::CorvellaImpl& impl() const { return impl_; }
  QUuid sessionId() const;
  ui_core::OverlayDialogManager* dialogManager() const;

  FileFetcher& fileFetcher() { return *fileFetcher_; }
  JobController& jobController() { return *jobController_; }
  FileController& localController() { return *localController_; }
  FileController& remoteController() { return *remoteController_; }
  // Its "Do this for all conflicts" box is `fileConfirmRemember`.
  FileDialogEventLoop& evtLoop() { return *evtLoop_; }

  // The session is up (its peer information arrived): cancels the reads still pending
  // from before, then opens the local side's first directory and then the remote one's.
  QFuture<void> onReady();
  // Stores both sides' last directories; the page's dispose waits for it.
  QFuture<void> close();
  QFuture<void> refreshAll();

  void receiveFileDir(const QJsonObject& event);
  void receiveEmptyDirs(const QJsonObject& event);
  void handleJobError(const QJsonObject& event);
  void postOverrideFileConfirm(const QJsonObject& event);
  // The overwrite question, as the loop asks it; none without the session's dialogs.
  QFuture<FileConfirmAnswer> showFileConfirmDialog(const FileConfirmQuestion& question);

  int readyGeneration() const { return readyGeneration_; }
  // A recursive listing made for a job: the job's totals.
  void applyReceiveDetails(const FileDirectory& listing);

  // The remote side's platform and version, from the session's peer information.
  bool remoteIsWindows() const;
  QString peerVersion() const;

 private:
  QPointer<FFI> parent_;
  ui_core::WindowContext& w_;
  bridge::CorvellaImpl& impl_;
  QUuid session_;
  std::unique_ptr<FileFetcher> fileFetcher_;
  std::shared_ptr<JobController> jobController_;
  std::unique_ptr<FileController> localController_, remoteController_;
  std::shared_ptr<FileDialogEventLoop> evtLoop_;
  int readyGeneration_ = 0;
};

}  // namespace ui_models
