#include <QJsonValue>

#include "corvella_impl.hpp"
#include "files/completer.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/event_loop.hpp"
#include "ui_core/window_context.hpp"
#include "ui_models/file_model.hpp"
#include "ui_models/session.hpp"

namespace ui_models {


namespace {

const QString kDot = QStringLiteral(".");
const QString kDotDot = QStringLiteral("..");

QString option_name(bool isLocal, const char* what) {
  return QString::fromLatin1(isLocal ? "local_" : "remote_") + QString::fromLatin1(what);
}

}  // namespace

FileController::FileController(FileModel& model, bool isLocal)
    : isLocal(isLocal), model_(model), directory_(std::make_shared<FileDirectory>()), selectedItems_(isLocal) {}

FileController::~FileController() = default;

bridge::CorvellaImpl& FileController::impl() const { return model_.impl(); }
QUuid FileController::sessionId() const { return model_.sessionId(); }
ui_core::OverlayDialogManager* FileController::dialogManager() const { return model_.dialogManager(); }

void FileController::setDirectory(FileDirectory listing) {
  directory_ = std::make_shared<const FileDirectory>(std::move(listing));
  emit directoryChanged();
}

void FileController::setOptions(const DirectoryOptions& options) {
  if (options == options_) return;
  options_ = options;
  emit optionsChanged();
}

void FileController::setHomePath(const QString& home) {
  DirectoryOptions o = options_;
  o.home = home;
  setOptions(o);
}

QFuture<bool> FileController::openDirectory(const QString& path) {
  if (path == kDot) return refresh();
  if (path == kDotDot) return goToParent();
  return openDirectoryPath(path, false);
}

// A folder still on its way is what the side will show: that is what a refresh reads again
// (a transfer ending just after a click would otherwise put the old folder back).
QFuture<bool> FileController::refresh() { return openDirectoryPath(openingPath_.value_or(directory_->path), true); }

void FileController::pushHistory() {
  const QString& current = directory_->path;
  if (!history_.isEmpty() && history_.back() == current) return;
  history_.push_back(current);
  emit historyChanged();
}

QFuture<bool> FileController::openDirectoryPath(const QString& path, bool isBack) {
  if (!isBack) pushHistory();
  const bool showHidden = options_.showHidden, isWindows = options_.isWindows;
  QString read = path;
  // "/C:" on a Windows side is the root of drive C:.
  if (isWindows && read.size() > 1 && read.startsWith(QLatin1Char('/'))) {
    read.remove(0, 1);
    if (!read.endsWith(QLatin1Char('\\'))) read += QLatin1Char('\\');
  }
  const int request = ++openRequestId_;
  openingPath_ = path;
  auto done = files_detail::completer<bool>();
  QPointer<FileController> self(this);
  bridge::when_done(
      model_.fileFetcher().fetchDirectory(read, isLocal, showHidden), this,
      [self, request, done, isWindows](FileDirectory listing) {
        if (self->openRequestId_ != request) return done->complete(true);
        self->openingPath_.reset();
        listing.format(isWindows, self->sortBy_);
        self->selectedItems_.reconcile(listing.entries);
        self->setDirectory(std::move(listing));
        done->complete(true);
      },
      [self, request, done, read](const std::exception& e) {
        if (!self || self->openRequestId_ != request) return done->complete(true);
        self->openingPath_.reset();
        JVQ_WARN(kLogTarget, "Failed to openDirectory {}: {}", read.toStdString(), e.what());
        done->complete(false);
      });
  return done->future();
}

QFuture<bool> FileController::goToParent() {
  const bool windows = options_.isWindows;
  const QString parent = PathUtil::dirname(directory_->path, windows);
  // Above a drive's root a Windows side lists its drives.
  if (parent == directory_->path && windows) return openDirectoryPath(QStringLiteral("/"), false);
  return openDirectoryPath(parent, false);
}

void FileController::goToParentDirectory() { (void)goToParent(); }

void FileController::goBack() {
  while (!history_.isEmpty()) {
    const QString last = history_.takeLast();
    emit historyChanged();
    if (last.isEmpty()) return;
    if (last == directory_->path) continue;
    (void)openDirectoryPath(last, true);
    return;
  }
}

void FileController::goToHomeDirectory() {
  if (isLocal) {
    (void)openDirectory(options_.home);
    return;
  }
  // The peer answers the empty path with its home.
  setHomePath(QString());
  (void)openDirectory(QString());
}

void FileController::toggleShowHidden() {
  DirectoryOptions o = options_;
  o.showHidden = !o.showHidden;
  setOptions(o);
  (void)refresh();
}

void FileController::changeSortStyle(SortBy sort, bool isAscend) {
  sortBy_ = sort;
  sortAscending_ = isAscend;
  FileDirectory sorted = *directory_;
  sorted.changeSortStyle(sort, isAscend);
  setDirectory(std::move(sorted));
  emit sortChanged();
}

QFuture<bool> FileController::tryOpenReadyDirs(const QString& stored) {
  QStringList candidates;
  for (const QString& p : {directory_->path, stored})
    if (!p.isEmpty() && !candidates.contains(p)) candidates.push_back(p);
  if (!candidates.contains(options_.home)) candidates.push_back(options_.home);
  auto done = files_detail::completer<bool>();
  auto next = std::make_shared<std::function<void(qsizetype)>>();
  QPointer<FileController> self(this);
  *next = [self, candidates, done, weak = std::weak_ptr(next)](qsizetype i) {
    auto step = weak.lock();
    if (!self || !step) return;
    if (i == candidates.size()) return done->complete(false);
    bridge::when_done(
        self->openDirectoryPath(candidates[i], true), self.data(),
        [done, step, i](bool opened) { opened ? done->complete(true) : (*step)(i + 1); },
        [step, i](const std::exception&) { (*step)(i + 1); });
  };
  // Each pending open holds the loop; nothing else does.
  (*next)(0);
  return done->future();
}

QFuture<void> FileController::onReady() {
  auto done = files_detail::completer<void>();
  const int generation = model_.readyGeneration();
  QPointer<FileController> self(this);
  // Each step goes on only while this is the newest ready sequence.
  auto current = [self, generation] { return self && self->model_.readyGeneration() == generation; };
  auto open_twice = [self, current, done](const QString& stored) {
    bridge::when_done(
        self->tryOpenReadyDirs(stored), self.data(),
        [self, current, done, stored](bool opened) {
          if (!current()) return done->complete();
          self->retry_ = self->model_.window().timers().single_shot(kReadyRetryMs, [self, current, done, stored,
                                                                                  opened] {
            if (!current() || opened) return done->complete();
            bridge::when_done(
                self->tryOpenReadyDirs(stored), self.data(), [done](bool) { done->complete(); },
                [done](const std::exception&) { done->complete(); });
          });
        },
        [done](const std::exception&) { done->complete(); });
  };
  auto read_stored = [self, current, open_twice] {
    if (!current()) return;
    files_detail::with_text(self.data(), "sessionGetPeerOption",
              files_detail::call([&] { return self->impl().sessionGetPeerOption(self->sessionId(), option_name(self->isLocal, "dir")); }),
              [current, open_twice](const QString& stored) {
                if (current()) open_twice(stored);
              });
  };
  auto set_options = [self, current, read_stored](const QString& home) {
    if (!current()) return;
    files_detail::with_text(self.data(), "sessionGetPeerOption",
              files_detail::call([&] {
                return self->impl().sessionGetPeerOption(self->sessionId(), option_name(self->isLocal, "show_hidden"));
              }),
              [self, current, read_stored, home](const QString& hidden) {
                if (!current()) return;
                DirectoryOptions o = self->options_;
                if (self->isLocal) o.home = home;
                o.showHidden = !hidden.isEmpty();
                o.isWindows = !self->isLocal && self->model_.remoteIsWindows();
                self->setOptions(o);
                self->settle_ = self->model_.window().timers().single_shot(kReadySettleMs, read_stored);
              });
  };
  if (isLocal)
    files_detail::with_text(this, "mainGetHomeDir", files_detail::call([&] { return impl().mainGetHomeDir(); }), set_options);
  else
    set_options(QString());
  return done->future();
}

QFuture<void> FileController::close() {
  auto done = files_detail::completer<void>();
  QPointer<FileController> self(this);
  const QString path = directory_->path;
  const QString hidden = options_.showHidden ? QStringLiteral("Y") : QString();
  auto clear = [self, done] {
    if (self) {
      self->settle_.reset();
      self->retry_.reset();
      self->setDirectory(FileDirectory{});
      self->setOptions(DirectoryOptions{});
    }
    done->complete();
  };
  auto store_hidden = [self, hidden, clear] {
    if (!self) return;
    files_detail::then_always(
        self.data(), "sessionPeerOption",
        files_detail::call([&] { return self->impl().sessionPeerOption(self->sessionId(), option_name(self->isLocal, "show_hidden"), hidden); }),
        clear);
  };
  files_detail::then_always(
      this, "sessionPeerOption",
      files_detail::call([&] { return impl().sessionPeerOption(sessionId(), option_name(isLocal, "dir"), path); }), store_hidden);
  return done->future();
}

void FileController::initDirAndHome(const QJsonObject& event) {
  const QJsonValue value = event.value(QLatin1String("value"));
  if (!value.isString()) {
    JVQ_WARN(kLogTarget, "initDirAndHome err=no listing text");
    return;
  }
  auto listing = FileDirectory::fromJson(value.toString(), options_.isWindows);
  if (!listing) {
    JVQ_WARN(kLogTarget, "initDirAndHome err={}", listing.error().message);
    return;
  }
  const bool home_answer = model_.fileFetcher().isLikelyRemoteHomeResponse(listing->path);
  listing->format(options_.isWindows, sortBy_);
  if (listing->id > 0) {
    model_.applyReceiveDetails(*listing);
    return;
  }
  if (!options_.home.isEmpty() || !home_answer) return;
  setHomePath(listing->path);
  JVQ_INFO(kLogTarget, "init remote home: {}", listing->path.toStdString());
  if (openRequestId_ == 0) setDirectory(std::move(*listing));
}

}  // namespace ui_models
