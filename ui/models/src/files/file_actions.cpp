#include <QVariant>

#include "corvella_impl.hpp"
#include "files/completer.hpp"
#include "files/job_support.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/event_loop.hpp"
#include "ui_core/book_dialogs.hpp"
#include "ui_core/dialogs.hpp"
#include "ui_core/msgbox.hpp"
#include "ui_core/window_context.hpp"
#include "ui_models/file_dialogs.hpp"
#include "ui_models/file_jobs.hpp"
#include "ui_models/file_model.hpp"

namespace ui_models {

namespace {

const QUrl kRemoveView(QStringLiteral("qrc:/ui_models/FileRemoveDialogView.qml"));
// Empty directories of a sent folder are made on the other side by peers from this on.
const QString kEmptyDirsVersion = QStringLiteral("1.3.3");

bool dot_name(const QString& name) { return name == QLatin1String(".") || name == QLatin1String(".."); }

}  // namespace

void FileQuestionModel::setChecked(bool c) {
  if (c == checked_) return;
  checked_ = c;
  if (onChecked) onChecked(c);
  emit checkedChanged();
}

QList<QObject*> FileQuestionModel::buttons() const {
  QList<QObject*> out;
  for (const auto& b : owned) out << b.get();
  return out;
}

void FileController::createDir(const QString& path) { createDirWithRemote(path, !isLocal); }

void FileController::createDirWithRemote(const QString& path, bool isRemote) {
  const QStringList parts = PathUtil::split(path, isRemote ? model_.remoteIsWindows() : false);
  if (parts.isEmpty() || dot_name(parts.back())) {
    JVQ_WARN(kLogTarget, "createDir refused a path ending in a dot name");
    return;
  }
  const std::int32_t id = JobID::of(model_.window()).next();
  files_detail::then_always(
      this, "sessionCreateDir",
      files_detail::call([&] { return impl().sessionCreateDir(sessionId(), id, path, isRemote); }), [] {});
}

void FileController::renameAction(const Entry& entry, bool sideIsLocal) {
  ui_core::OverlayDialogManager* dialogs = dialogManager();
  if (!dialogs) return;
  ui_core::WindowContext& w = model_.window();
  QPointer<FileController> self(this);
  auto validator = [self, entry](const QString& name) -> std::optional<QString> {
    if (!self || name.isEmpty() || name == entry.name) return std::nullopt;
    ui_core::WindowContext& w = self->model_.window();
    const auto& entries = self->directory_->entries;
    if (std::any_of(entries.begin(), entries.end(), [&](const Entry& e) { return e.name == name; }))
      return w.translate(QStringLiteral("Already exists"));
    if (dot_name(name) || !PathUtil::validName(name, self->options_.isWindows))
      return w.translate(entry.isDirectory() ? QStringLiteral("Invalid folder name") : QStringLiteral("Invalid file name"));
    return std::nullopt;
  };
  auto submit = [self, entry, sideIsLocal](const QString& name) {
    if (!self || name.isEmpty() || name == entry.name) return;
    const std::int32_t id = JobID::of(self->model_.window()).next();
    files_detail::then_always(self.data(), "sessionRenameFile", files_detail::call([&] {
                                return self->impl().sessionRenameFile(self->sessionId(), id, entry.path, name, !sideIsLocal);
                              }),
                              [] {});
  };
  auto model = std::make_unique<ui_core::RenameDialogModel>(w, entry.name, submit, validator, std::function<void()>{});
  model->name_label = w.translate(QStringLiteral("Rename")) + QLatin1Char(' ') + entry.name;
  ui_core::showRenameDialog(*dialogs, std::move(model));
}

QFuture<std::optional<bool>> FileController::showRemoveDialog(const QString& title, const QString& content,
                                                              bool showCheckbox) {
  ui_core::OverlayDialogManager* dialogs = dialogManager();
  auto answer = files_detail::completer<std::optional<bool>>();
  if (!dialogs) {
    answer->complete(std::nullopt);
    return answer->future();
  }
  ui_core::WindowContext& w = model_.window();
  auto model = std::make_unique<RemoveDialogModel>();
  model->title = title;
  model->text = content;
  model->warning = w.translate(QStringLiteral("This is irreversible!"));
  model->showCheckbox = showCheckbox;
  model->checkLabel = w.translate(QStringLiteral("Do this for all conflicts"));
  model->setChecked(removeApplyToAll_);
  QPointer<FileController> self(this);
  model->onChecked = [self](bool c) {
    if (self) self->removeApplyToAll_ = c;
  };
  auto dialog = std::make_shared<QPointer<ui_core::Dialog>>();
  auto cancel = [dialog] {
    if (*dialog) (*dialog)->close(false);
  };
  auto ok = [dialog] {
    if (*dialog) (*dialog)->close(true);
  };
  model->owned.push_back(std::make_unique<ui_core::DialogButtonModel>(w.translate(QStringLiteral("Cancel")), true, cancel));
  model->owned.push_back(std::make_unique<ui_core::DialogButtonModel>(w.translate(QStringLiteral("OK")), false, ok));
  ui_core::DialogRequest request;
  request.view = kRemoveView;
  request.content = std::move(model);
  request.useAnimation = false;
  request.onSubmit = ok;
  request.onCancel = cancel;
  request.made = [dialog](ui_core::Dialog& d) { *dialog = &d; };
  // A dialog closed from outside answers none.
  job_fields::take<QVariant>(dialogs->show(std::move(request)), this, [answer](std::optional<QVariant> v) {
    answer->complete(v && v->isValid() ? std::optional<bool>(v->toBool()) : std::nullopt);
  });
  return answer->future();
}

void FileController::sendRemoveFile(const QString& path, int fileNum, int jobId) {
  files_detail::then_always(
      this, "sessionRemoveFile",
      files_detail::call([&] { return impl().sessionRemoveFile(sessionId(), jobId, path, fileNum, !isLocal); }), [] {});
}

QFuture<void> FileController::sendRemoveEmptyDir(const QString& path, int jobId) {
  // The deleted tree leaves the history: the path and what lies beneath it, no more.
  const PathContext& ctx = PathUtil::context(options_.isWindows);
  const qsizetype before = history_.size();
  history_.removeIf([&](const QString& h) {
    if (h == path) return true;
    return !path.isEmpty() && h.size() > path.size() && h.startsWith(path) &&
           (ctx.isSeparator(h[path.size()]) || ctx.isSeparator(path.back()));
  });
  if (history_.size() != before) emit historyChanged();
  auto done = files_detail::completer<void>();
  files_detail::then_always(
      this, "sessionRemoveAllEmptyDirs",
      files_detail::call([&] { return impl().sessionRemoveAllEmptyDirs(sessionId(), jobId, path, !isLocal); }),
      [done] { done->complete(); });
  return done->future();
}

// One deletion of the selected entries, entry by entry and file by file; it holds itself
// through its pending steps and stops once the controller is gone.
class FileController::RemoveRun : public std::enable_shared_from_this<RemoveRun> {
 public:
  RemoveRun(FileController& c, std::vector<Entry> entries)
      : c_(&c), jobs_(&c.model_.jobController()), entries_(std::move(entries)) {}

  QFuture<void> start() {
    nextEntry();
    return done_.future();
  }

 private:
  QString tr(const char* text) const { return c_->model_.window().translate(QString::fromLatin1(text)); }

  void nextEntry() {
    if (!c_ || !jobs_) return;
    if (next_ == entries_.size()) {
      (void)c_->refresh();
      return done_.complete();
    }
    entry_ = entries_[next_++];
    const std::int32_t readId = JobID::of(c_->model_.window()).next();
    declined_ = false;
    if (entry_.isDrive()) return nextEntry();
    if (entry_.isFile()) {
      title_ = tr("Are you sure you want to delete this file?");
      files_ = {entry_};
      return startJob();
    }
    title_ = tr("Not an empty directory");
    if (auto* dialogs = c_->dialogManager()) dialogs->showLoading(tr("Waiting"));
    auto self = shared_from_this();
    bridge::when_done(
        c_->model_.fileFetcher().fetchDirectoryRecursiveToRemove(readId, entry_.path, c_->isLocal), c_.data(),
        [self](FileDirectory listing) {
          if (listing.path.isEmpty()) listing.path = self->entry_.path;
          listing.format(self->c_->options_.isWindows);
          if (auto* dialogs = self->c_->dialogManager()) dialogs->dismissAll();
          self->files_ = std::move(listing.entries);
          self->files_.empty() ? self->emptyDirectory() : self->startJob();
        },
        [self](const std::exception& e) {
          const QString error = QString::fromUtf8(e.what());
          if (auto* dialogs = self->c_->dialogManager()) {
            dialogs->dismissAll();
            ui_core::MsgBoxArgs box;
            box.session = self->c_->sessionId();
            box.type = QStringLiteral("custom-error-nook-nocancel-hasclose");
            box.title = QStringLiteral("Error");
            box.text = error;
            ui_core::msgBox(self->c_->model_.window(), *dialogs, std::move(box));
          } else {
            JVQ_WARN(kLogTarget, "removeAction error msgbox failed: {}", error.toStdString());
          }
          self->nextEntry();
        });
  }

  void emptyDirectory() {
    jobId_ = jobs_->addDeleteDirJob(entry_.path, entry_.size, !c_->isLocal, 0);
    auto self = shared_from_this();
    ask(tr("Are you sure you want to delete this empty directory?"), entry_.name, false,
        [self](std::optional<bool> answer) {
          if (answer == true) {
            ui_core::after(self->c_->sendRemoveEmptyDir(self->entry_.path, self->jobId_), self->c_.data(),
                           [self] { self->nextEntry(); });
            return;
          }
          self->jobs_->updateJobStatus(self->jobId_, std::nullopt, JobState::done);
          self->nextEntry();
        });
  }

  void startJob() {
    jobId_ = entry_.isFile() ? jobs_->addDeleteFileJob(entry_.path, entry_.size, !c_->isLocal)
                             : jobs_->addDeleteDirJob(entry_.path, entry_.size, !c_->isLocal,
                                                      static_cast<std::int64_t>(files_.size()));
    askFile(0);
  }

  void askFile(std::size_t i) {
    if (!c_ || !jobs_) return;
    const std::size_t n = files_.size();
    if (i >= n) return nextEntry();
    const bool dir = !entry_.isFile();
    const QString content =
        dir ? tr("Are you sure you want to delete the file of this directory?") + QStringLiteral("\n\n\n") + files_[i].path
            : files_[i].path;
    QString title = title_;
    if (n >= 2) title += QStringLiteral(" (%1/%2)").arg(i + 1).arg(n);
    auto self = shared_from_this();
    ask(title, content, dir, [self, i, n](std::optional<bool> answer) {
      const bool ok = answer == true;
      auto after_answer = [self, i, n, ok] {
        if (!self->c_) return;
        if (!self->c_->removeApplyToAll_) return self->askFile(i + 1);
        if (ok) return self->removeRest(i + 1);
        self->jobs_->updateJobStatus(self->jobId_, static_cast<std::int64_t>(n), JobState::done);
        self->nextEntry();
      };
      if (!ok) {
        self->declined_ = true;
        self->jobs_->updateJobStatus(self->jobId_, static_cast<std::int64_t>(i));
        return after_answer();
      }
      self->removeOne(i, after_answer);
    });
  }

  // Sends the removal of file i, waits for its result and, after the last file of a
  // directory none of whose files was kept, removes the emptied tree.
  void removeOne(std::size_t i, std::function<void()> then) {
    c_->sendRemoveFile(files_[i].path, static_cast<int>(i), jobId_);
    auto self = shared_from_this();
    bridge::when_done(
        jobs_->jobResultListener().start(), c_.data(),
        [self, then](const QJsonObject& result) {
          if (!job_fields::text_field(result, "err").value_or(QString()).isEmpty()) self->declined_ = true;
          const QString last = QString::number(self->files_.size() - 1);
          if (!self->entry_.isFile() && !self->declined_ && job_fields::text_field(result, "file_num") == last) {
            ui_core::after(self->c_->sendRemoveEmptyDir(self->entry_.path, self->jobId_), self->c_.data(), then);
            return;
          }
          then();
        },
        [self, then](const std::exception& e) {
          JVQ_WARN(kLogTarget, "remove error: {}", e.what());
          self->declined_ = true;
          then();
        });
  }

  void removeRest(std::size_t j) {
    if (!c_) return;
    if (j >= files_.size()) return nextEntry();
    auto self = shared_from_this();
    removeOne(j, [self, j] { self->removeRest(j + 1); });
  }

  void ask(const QString& title, const QString& content, bool box, std::function<void(std::optional<bool>)> then) {
    bridge::when_done(c_->showRemoveDialog(title, content, box), c_.data(), then,
                      [then](const std::exception&) { then(std::nullopt); });
  }

  QPointer<FileController> c_;
  QPointer<JobController> jobs_;
  std::vector<Entry> entries_;
  std::size_t next_ = 0;
  Entry entry_;
  QString title_;
  std::vector<Entry> files_;
  std::int32_t jobId_ = 0;
  // A file of the directory was kept (declined or failed): the directory stays.
  bool declined_ = false;
  files_detail::Completer<void> done_;
};

QFuture<void> FileController::removeAction(const SelectedItems& items) {
  removeApplyToAll_ = false;
  if (items.isLocal != isLocal) {
    JVQ_WARN(kLogTarget, "Failed to removeFile, wrong files");
    return ui_core::ready_future();
  }
  return std::make_shared<RemoveRun>(*this, items.items())->start();
}

QFuture<void> FileController::sendFiles(const SelectedItems& items, const DirectoryData& otherSide) {
  auto done = files_detail::completer<void>();
  if (items.isLocal != isLocal) {
    done->complete();
    return done->future();
  }
  const bool isRemote = !isLocal;
  const QString target = otherSide.directory ? otherSide.directory->path : QString();
  const bool otherWindows = otherSide.options.isWindows, includeHidden = otherSide.options.showHidden;
  const PathContext& other = PathUtil::context(otherWindows);
  std::vector<Entry> sent;
  std::vector<std::int32_t> ids;
  JobController& jobs = model_.jobController();
  for (const Entry& e : items.items()) {
    // A name that would not land as one entry inside the target is refused.
    if (!other.isSingleName(e.name)) {
      JVQ_WARN(kLogTarget, "sendFiles refused an entry whose name is no single name on the other side");
      continue;
    }
    sent.push_back(e);
    ids.push_back(jobs.addTransferJob(e.path, e.size, isRemote));
  }
  jobs.registerTransferConflictBatch(ids);
  for (std::size_t i = 0; i < sent.size(); ++i) {
    const Entry& e = sent[i];
    const QString to = other.join(target, e.name);
    const std::int32_t id = ids[i];
    files_detail::then_always(this, "sessionSendFiles", files_detail::call([&] {
                                return impl().sessionSendFiles(sessionId(), id, e.path, to, includeHidden, isRemote,
                                                               e.isDirectory());
                              }),
                              [] {});
    JVQ_INFO(kLogTarget, "path: {}, toPath: {}, to: {}", e.path.toStdString(), target.toStdString(), to.toStdString());
  }
  if (!isLocal && model_.window().versionCmp(model_.peerVersion(), kEmptyDirsVersion) < 0) {
    done->complete();
    return done->future();
  }
  // The empty directories of the sent folders, made on the other side one folder at a time,
  // each below the target as its folder lies below its own parent: a folder dropped from
  // the system's file manager need not lie in this side's current directory.
  auto folders = std::make_shared<std::vector<Entry>>();
  for (const Entry& e : sent)
    if (e.isDirectory()) folders->push_back(e);
  const bool hereWindows = options_.isWindows;
  QPointer<FileController> self(this);
  auto step = std::make_shared<std::function<void(std::size_t)>>();
  *step = [self, folders, hereWindows, target, otherWindows, includeHidden, done,
           weak = std::weak_ptr(step)](std::size_t i) {
    auto next = weak.lock();
    if (!self || !next) return;
    if (i >= folders->size()) return done->complete();
    const QString here = PathUtil::dirname((*folders)[i].path, hereWindows);
    bridge::when_done(
        self->model_.fileFetcher().readEmptyDirs((*folders)[i].path, self->isLocal, includeHidden), self.data(),
        [self, next, i, here, hereWindows, target, otherWindows](const std::vector<FileDirectory>& dirs) {
          for (const FileDirectory& d : dirs) {
            const std::optional<QString> there =
                PathUtil::getOtherSidePath(here, d.path, hereWindows, target, otherWindows);
            if (!there) {
              JVQ_WARN(kLogTarget, "sendFiles refused an empty directory outside the sent folder");
              continue;
            }
            self->createDirWithRemote(*there, self->isLocal);
          }
          (*next)(i + 1);
        },
        [done](const std::exception& e) {
          JVQ_WARN(kLogTarget, "readEmptyDirs failed: {}", e.what());
          done->complete();
        });
  };
  (*step)(0);
  return done->future();
}

}  // namespace ui_models
