#include <algorithm>

#include "corvella_impl.hpp"
#include "files/completer.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/event_loop.hpp"
#include "ui_models/file_model.hpp"

namespace ui_models {


namespace {

const QString kReadTimeout = QStringLiteral("Failed to read dir, timeout");

// Takes the task under `key` out of `map` (only when it is `only`, if given) and stops its
// timer; null when there was none.
template <class Map>
typename Map::mapped_type take(Map& map, const typename Map::key_type& key,
                               const typename Map::mapped_type& only = {}) {
  auto it = map.find(key);
  if (it == map.end() || (only && it->second != only)) return {};
  auto task = it->second;
  map.erase(it);
  task->timer->cancel();
  return task;
}

// A pending read under `key` that fails with `timeout_error` unless answered in time.
template <class Map>
auto add_pending(QObject* owner, Map& map, ui_core::TimerFactory& timers, const typename Map::key_type& key,
                 std::int64_t ms, QString timeout_error) {
  using Task = typename Map::mapped_type::element_type;
  auto task = std::make_shared<Task>();
  map[key] = task;
  QPointer<QObject> guard(owner);
  std::weak_ptr<Task> weak = task;
  task->timer = timers.single_shot(ms, [guard, &map, key, weak, timeout_error] {
    auto t = weak.lock();
    if (guard && t && take(map, key, t)) t->completer.fail(timeout_error);
  });
  return task;
}

// The failure of the call that asked for the read fails the read, if still pending.
template <class Map>
auto fail_pending(QObject* owner, Map& map, const typename Map::key_type& key,
                  const typename Map::mapped_type& task) {
  QPointer<QObject> guard(owner);
  std::weak_ptr<typename Map::mapped_type::element_type> weak = task;
  return [guard, &map, key, weak](const std::exception& e) {
    auto t = weak.lock();
    if (guard && t && take(map, key, t)) t->completer.fail(QString::fromUtf8(e.what()));
  };
}

}  // namespace

struct FileFetcher::RemoteReadTask {
  bool showHidden = false;
  files_detail::Completer<FileDirectory> completer;
  // Ends when the task leaves the map, whatever the reason.
  files_detail::Completer<void> removed;
  std::unique_ptr<ui_core::Timer> timer;
};

struct FileFetcher::EmptyDirsTask {
  files_detail::Completer<std::vector<FileDirectory>> completer;
  std::unique_ptr<ui_core::Timer> timer;
};

struct FileFetcher::RecursiveTask {
  files_detail::Completer<FileDirectory> completer;
  std::unique_ptr<ui_core::Timer> timer;
};

FileFetcher::FileFetcher(bridge::CorvellaImpl& impl, ui_core::TimerFactory& timers, std::function<QUuid()> getSessionID,
                         std::function<bool(bool isLocal)> isWindows)
    : impl_(impl), timers_(timers), getSessionID_(std::move(getSessionID)), isWindows_(std::move(isWindows)) {}

FileFetcher::~FileFetcher() {
  for (auto& [path, task] : remoteReadTasks_) task->timer->cancel();
}

bool FileFetcher::hasPendingRemoteRead(const QString& path) const {
  return std::any_of(remoteReadTasks_.begin(), remoteReadTasks_.end(),
                     [&](const auto& entry) { return entry.first == path; });
}

QFuture<FileDirectory> FileFetcher::fetchDirectory(const QString& path, bool isLocal, bool showHidden) {
  if (isLocal) {
    auto c = files_detail::completer<FileDirectory>();
    const bool windows = isWindows_(true);
    bridge::when_done(
        files_detail::call([&] { return impl_.sessionReadLocalDirSync(sessionId(), path, showHidden); }), this,
        [c, windows](const QString& text) {
          auto listing = FileDirectory::fromJson(text, windows);
          if (listing)
            c->complete(std::move(*listing));
          else
            c->fail(QString::fromStdString(listing.error().message));
        },
        [c](const std::exception& e) { c->fail(QString::fromUtf8(e.what())); });
    return c->future();
  }
  const int generation = sessionGeneration_;
  auto pending = std::find_if(remoteReadTasks_.begin(), remoteReadTasks_.end(),
                              [&](const auto& entry) { return entry.first == path; });
  if (pending == remoteReadTasks_.end()) {
    std::shared_ptr<RemoteReadTask> task = registerRemoteReadTask(path, showHidden);
    QPointer<FileFetcher> self(this);
    auto fail = [self, path, task](const std::exception& e) {
      if (self && self->removeRemoteReadTask(path, task)) task->completer.fail(QString::fromUtf8(e.what()));
    };
    bridge::when_done(
        files_detail::call([&] { return impl_.sessionReadRemoteDir(sessionId(), path, showHidden); }), this, [] {}, fail);
    return task->completer.future();
  }
  std::shared_ptr<RemoteReadTask> task = pending->second;
  if (task->showHidden == showHidden) return task->completer.future();
  // The other flag: ask again once that read has left, unless the session moved on.
  auto c = files_detail::completer<FileDirectory>();
  QPointer<FileFetcher> self(this);
  ui_core::after(task->removed.future(), this, [self, c, path, showHidden, generation] {
    if (!self) return;
    if (self->sessionGeneration_ != generation) return c->fail(QString::fromLatin1(kSessionChangedError));
    files_detail::forward(self->fetchDirectory(path, false, showHidden), self.data(), c);
  });
  return c->future();
}

std::shared_ptr<FileFetcher::RemoteReadTask> FileFetcher::registerRemoteReadTask(const QString& path,
                                                                                 bool showHidden) {
  auto task = std::make_shared<RemoteReadTask>();
  task->showHidden = showHidden;
  remoteReadTasks_.emplace_back(path, task);
  QPointer<FileFetcher> self(this);
  std::weak_ptr<RemoteReadTask> weak = task;
  task->timer = timers_.single_shot(kRemoteReadTimeoutMs, [self, path, weak] {
    auto t = weak.lock();
    if (self && t && self->removeRemoteReadTask(path, t)) t->completer.fail(kReadTimeout);
  });
  return task;
}

bool FileFetcher::removeRemoteReadTask(const QString& path, const std::shared_ptr<RemoteReadTask>& task) {
  auto it = std::find_if(remoteReadTasks_.begin(), remoteReadTasks_.end(),
                         [&](const auto& entry) { return entry.first == path; });
  if (it == remoteReadTasks_.end() || it->second != task) return false;
  remoteReadTasks_.erase(it);
  task->timer->cancel();
  task->removed.complete();
  return true;
}

bool FileFetcher::completeRemoteReadTask(const QString& path, const FileDirectory& listing) {
  auto it = std::find_if(remoteReadTasks_.begin(), remoteReadTasks_.end(),
                         [&](const auto& entry) { return entry.first == path; });
  if (it == remoteReadTasks_.end()) return false;
  std::shared_ptr<RemoteReadTask> task = it->second;
  if (!removeRemoteReadTask(path, task)) return false;
  task->completer.complete(listing);
  return true;
}

QFuture<std::vector<FileDirectory>> FileFetcher::readEmptyDirs(const QString& path, bool isLocal, bool showHidden) {
  using Dirs = std::vector<FileDirectory>;
  if (isLocal) {
    auto c = files_detail::completer<Dirs>();
    const bool windows = isWindows_(true);
    bridge::when_done(
        files_detail::call([&] { return impl_.sessionReadLocalEmptyDirsRecursiveSync(sessionId(), path, showHidden); }), this,
        [c, windows](const QString& text) {
          auto dirs = FileDirectory::listFromJson(text, windows);
          if (dirs)
            c->complete(std::move(*dirs));
          else
            c->fail(QString::fromStdString(dirs.error().message));
        },
        [c](const std::exception& e) { c->fail(QString::fromUtf8(e.what())); });
    return c->future();
  }
  // Registered before asking: an answer that overtakes the call's own reply still finds it.
  if (readEmptyDirsTasks_.count(path))
    return files_detail::failed<Dirs>(QStringLiteral("Failed to registerReadEmptyDirsTask, already have same read job"));
  auto task = add_pending(this, readEmptyDirsTasks_, timers_, path, kEmptyDirsTimeoutMs,
                          QStringLiteral("Failed to read empty dirs, timeout"));
  bridge::when_done(
      files_detail::call([&] { return impl_.sessionReadRemoteEmptyDirsRecursiveSync(sessionId(), path, showHidden); }), this,
      [] {}, fail_pending(this, readEmptyDirsTasks_, path, task));
  return task->completer.future();
}

QFuture<FileDirectory> FileFetcher::fetchDirectoryRecursiveToRemove(int jobId, const QString& path, bool isLocal) {
  if (readRecursiveTasks_.count(jobId))
    return files_detail::failed<FileDirectory>(
        QStringLiteral("Failed to registerRemoveTask, already have same ReadRecursive job"));
  // Registered before asking, as the empty-directories read.
  auto task = add_pending(this, readRecursiveTasks_, timers_, jobId, kRecursiveReadTimeoutMs, kReadTimeout);
  bridge::when_done(
      files_detail::call([&] { return impl_.sessionReadDirToRemoveRecursive(sessionId(), jobId, path, !isLocal); }), this, [] {},
      fail_pending(this, readRecursiveTasks_, jobId, task));
  return task->completer.future();
}

void FileFetcher::beginRemoteSession() {
  ++sessionGeneration_;
  const auto pending = remoteReadTasks_;
  for (const auto& [path, task] : pending)
    if (removeRemoteReadTask(path, task)) task->completer.fail(QString::fromLatin1(kSessionChangedError));
}

bool FileFetcher::isLikelyRemoteHomeResponse(const QString& path) const {
  if (remoteReadTasks_.empty()) return true;
  if (remoteReadTasks_.size() == 1 && remoteReadTasks_.front().first.isEmpty()) return !hasPendingRemoteRead(path);
  return false;
}

void FileFetcher::tryCompleteTask(const std::optional<QString>& value, const std::optional<QString>& isLocal) {
  if (!value || !isLocal) return;
  const bool remote = *isLocal == QLatin1String("false");
  auto listing = FileDirectory::fromJson(*value, isWindows_(!remote));
  if (!listing) {
    JVQ_WARN(kLogTarget, "tryCompleteJob err: {}", listing.error().message);
    return;
  }
  if (listing->id <= 0) {
    // Local reads do not wait for events.
    if (!remote || listing->path.isEmpty()) return;
    if (!completeRemoteReadTask(listing->path, *listing) && isLikelyRemoteHomeResponse(listing->path))
      completeRemoteReadTask(QString(), *listing);
    return;
  }
  if (auto task = take(readRecursiveTasks_, listing->id)) task->completer.complete(std::move(*listing));
}

void FileFetcher::tryCompleteEmptyDirsTask(const std::optional<QString>& value, const std::optional<QString>& isLocal) {
  if (!value || !isLocal) return;
  auto answer = FileDirectory::emptyDirsFromJson(*value, isWindows_(*isLocal != QLatin1String("false")));
  if (!answer) {
    JVQ_WARN(kLogTarget, "tryCompleteJob err: {}", answer.error().message);
    return;
  }
  if (auto task = take(readEmptyDirsTasks_, answer->path)) task->completer.complete(std::move(answer->dirs));
}

bool FileFetcher::tryCompleteRemoteTaskWithError(const QString& error) {
  // The core's error names no directory: it can only be the one pending read.
  if (remoteReadTasks_.size() != 1) return false;
  const auto [path, task] = remoteReadTasks_.front();
  if (!removeRemoteReadTask(path, task)) return false;
  task->completer.fail(error);
  return true;
}

void FileFetcher::tryCompleteRecursiveTaskWithError(std::int64_t jobId, const QString& error) {
  if (auto task = take(readRecursiveTasks_, jobId)) task->completer.fail(error);
}

}  // namespace ui_models
