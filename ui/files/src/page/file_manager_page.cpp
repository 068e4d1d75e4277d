#include "ui_files/file_manager_page.hpp"

#include <QFileInfo>

#include <cmath>
#include <QGuiApplication>
#include <QPromise>
#include <QQmlComponent>
#include <QQuickItem>
#include <QStyleHints>

#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/event_loop.hpp"
#include "ui_core/msgbox.hpp"
#include "ui_core/window_context.hpp"
#include "ui_files/files_module.hpp"
#include "ui_models/file_jobs.hpp"
#include "ui_models/file_model.hpp"
#include "ui_models/session.hpp"
#include "ui_remote/start_args.hpp"

namespace ui_files {

PaneWidths pane_widths(int available) {
  const int w = std::max(available, 0);
  const int pane = (w - w / 4) / 2;
  return {pane, w - 2 * pane};
}

std::expected<std::vector<ui_models::Entry>, QString> dropped_entries(const QList<QUrl>& urls) {
  std::vector<ui_models::Entry> out;
  for (const QUrl& url : urls) {
    if (!url.isLocalFile()) continue;
    const QString path = url.toLocalFile();
    const QFileInfo info(path);
    if (!info.exists()) return std::unexpected(QStringLiteral("%1: No such file or directory").arg(path));
    ui_models::Entry e;
    e.path = path;
    e.name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    e.sortKey = e.name.toLower();
    e.modifiedTime = 0;
    // A folder goes as a folder: the send walks it; as a file of size 0 it would make an
    // empty file of its name on the peer.
    if (info.isDir()) {
      e.entryType = 0;
      e.size = 0;
    } else {
      if (!info.isReadable()) return std::unexpected(QStringLiteral("%1: Permission denied").arg(path));
      e.entryType = 4;
      e.size = info.size();
    }
    out.push_back(std::move(e));
  }
  return out;
}

FileManagerPage::FileManagerPage(ui_core::WindowContext& w, ui_core::TimerFactory& timers, const QJsonObject& arg,
                                 QObject* parent)
    : QObject(parent), w_(w), timers_(timers), peer_(arg.value(QStringLiteral("id")).toString()) {
  ui_models::StartArgs start = ui_remote::start_args_of(arg, ui_core::WindowType::FileTransfer);
  start.isFileTransfer = true;
  ffi_ = std::make_shared<ui_models::FFI>(w, ui_remote::session_of(arg));
  ffi_->connType = ui_models::ConnType::fileTransfer;
  // The session's dialogs, its loading box and confirmations, cover this page only.
  ffi_->dialogs().setOverlayState(&layer_);
  ui_models::FileModel& model = *ffi_->fileModel();
  local_side_ = std::make_unique<ControllerSide>(model, true);
  remote_side_ = std::make_unique<ControllerSide>(model, false);
  auto translate = [w = QPointer<ui_core::WindowContext>(&w)](const QString& key) {
    return w ? w->translate(key) : key;
  };
  auto double_click = [] { return std::int64_t{QGuiApplication::styleHints()->mouseDoubleClickInterval()}; };
  local_view_ = std::make_unique<FileManagerView>(*local_side_, timers, translate, double_click);
  remote_view_ = std::make_unique<FileManagerView>(*remote_side_, timers, translate, double_click);
  local_view_->window = &w;
  remote_view_->window = &w;
  local_side_->attach(*local_view_);
  remote_side_->attach(*remote_view_);
  queue_ = std::make_unique<JobQueueModel>(model.jobController());
  ffi_->start(start);
  tag_ = ui_models::FFI::tag(ui_models::ConnType::fileTransfer, peer_);
  w.registry().put(ffi_, tag_);
  w.wakelock().enable(this);
  // The app active again (resumed): every view of the queue reads it afresh.
  lifecycle_ = connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive && !ffi_->closed) ffi_->fileModel()->jobController().refresh();
  });
  JVQ_INFO(kLogTarget, "File manager page init success with id {}", peer_.toStdString());
}

FileManagerPage::~FileManagerPage() {
  if (!closing_) close();
  finish();
  // What is left of the session's close runs now: its bridge goes after this page.
  ffi_->finishClose();
}

void FileManagerPage::shown() {
  QPointer<ui_core::WindowContext> w(&w_);
  const QString peer = peer_;
  if (!ffi_->closed)
    loading_tag_ = ffi_->dialogs().showLoading(w_.translate(QStringLiteral("Connecting...")), [w, peer] {
      if (w) ui_core::closeConnection(*w, peer);
    });
  ui_core::DesktopTabController* tabs = w_.tabs();
  if (tabs && tabs->onSelected) tabs->onSelected(peer_);
}

QQuickItem* FileManagerPage::makeView() {
  register_files_module();
  QQmlComponent component(&w_.engine(), QUrl(QStringLiteral("qrc:/qt/qml/Quillon/Files/FileManagerPage.qml")));
  QObject* made = component.createWithInitialProperties({{QStringLiteral("page"), QVariant::fromValue<QObject*>(this)}});
  auto* item = qobject_cast<QQuickItem*>(made);
  if (!item) {
    JVQ_ERROR(kLogTarget, "the file manager page's view: {}", component.errorString().toStdString());
    delete made;
  }
  return item;
}

QVariantMap FileManagerPage::columns(double available) const {
  const PaneWidths widths = pane_widths(static_cast<int>(std::floor(std::max(available, 0.0))));
  return {{QStringLiteral("pane"), widths.pane}, {QStringLiteral("transfers"), widths.transfers}};
}

QString FileManagerPage::dropped(const QList<QUrl>& urls, bool onLocalPane) {
  if (onLocalPane || ffi_->closed) return {};
  auto entries = dropped_entries(urls);
  if (!entries) {
    JVQ_WARN(kLogTarget, "a drop of files is abandoned: {}", entries.error().toStdString());
    ui_core::MsgBoxArgs box;
    box.session = ffi_->session();
    box.type = QStringLiteral("custom-error-nook-nocancel-hasclose");
    box.title = QStringLiteral("Error");
    box.text = entries.error();
    ui_core::msgBox(w_, ffi_->dialogs(), std::move(box));
    return entries.error();
  }
  if (entries->empty()) return {};
  ui_models::FileModel& model = *ffi_->fileModel();
  // Before the remote side has a folder there is nowhere to send to: a path without one
  // would land wherever the peer's process runs.
  if (model.remoteController().directory().path.isEmpty()) {
    JVQ_WARN(kLogTarget, "a drop of files before the remote folder is known is ignored");
    return {};
  }
  ui_models::SelectedItems items(true);
  for (const ui_models::Entry& e : *entries) items.add(e);
  (void)model.localController().sendFiles(items, model.remoteController().directoryData());
  return {};
}

QFuture<void> FileManagerPage::close() {
  if (closing_) return *closing_;
  disconnect(lifecycle_);
  closed_ = std::make_shared<QPromise<void>>();
  closed_->start();
  closing_ = closed_->future();
  QPointer<FileManagerPage> self(this);
  // The model's close stores the last directories through the core; a core that never
  // answers keeps the session open no longer than the wait.
  close_wait_ = timers_.single_shot(kModelCloseWaitMs, [self] {
    if (!self) return;
    JVQ_WARN(kLogTarget, "the file model of {} did not close in time", self->peer_.toStdString());
    self->finish();
  });
  ui_core::after(
      ffi_->fileModel()->close(), this, [self] { if (self) self->finish(); },
      [self](const QString& e) {
        if (!self) return;
        JVQ_WARN(kLogTarget, "the file model of {} closed with: {}", self->peer_.toStdString(), e.toStdString());
        self->finish();
      });
  return *closing_;
}

void FileManagerPage::finish() {
  if (finished_ || !closed_) return;
  finished_ = true;
  close_wait_.reset();
  ui_core::OverlayDialogManager& dialogs = ffi_->dialogs();
  if (w_.registry().find<ui_models::FFI>(tag_).value_or(nullptr) == ffi_) w_.registry().remove<ui_models::FFI>(tag_);
  w_.wakelock().disable(this);
  std::shared_ptr<QPromise<void>> done = closed_;
  QPointer<FileManagerPage> self(this);
  QFuture<void> session = ffi_->close(true);
  dialogs.dismissAll();
  ui_core::after(
      session, this, [done] { done->finish(); },
      [done, self](const QString& e) {
        if (self) JVQ_WARN(kLogTarget, "the session of {} closed with: {}", self->peer_.toStdString(), e.toStdString());
        done->finish();
      });
}

}  // namespace ui_files
