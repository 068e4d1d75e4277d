#include "ui_home/update_progress.hpp"

#include "common_options.hpp"

#include <QJsonDocument>
#include <QPointer>

#include <nlohmann/json.hpp>

#include "bridge/call.hpp"
#include "bridge/guarded.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/json/value.hpp"
#include "log_target.hpp"
#include "ui_core/msgbox.hpp"
#include "ui_core/event_loop.hpp"
#include "ui_core/window_context.hpp"
#include "ui_home/home_page.hpp"

namespace ui_home {

namespace {

using ui_abi::Op;

const QUrl kProgressView(QStringLiteral("qrc:/qt/qml/Quillon/Home/UpdateProgressView.qml"));
const QString kErrorType = QStringLiteral("custom-nocancel-nook-hasclose");

QUuid window_session(ui_core::WindowContext& w) {
  ui_core::FFI* ffi = w.globalFFI();
  return ffi && ffi->sessionId ? *ffi->sessionId : QUuid();
}

// The error dialog of a failed download or unpacking: Download opens the release page,
// Retry (not after unpacking) starts again, Close leaves.
void show_update_error(ui_core::WindowContext& w, const QString& releasePageUrl, bool isExtractDmg) {
  ui_core::OverlayDialogManager& dialogs = w.dialogs();
  dialogs.dismissAll();
  auto tr = [&w](const QString& t) { return w.translate(t); };
  auto model = std::make_unique<ui_core::MessageBoxModel>();
  ui_core::msgboxContent(*model, w, kErrorType, tr(QStringLiteral("Error")),
                         tr(QStringLiteral("download-new-version-failed-tip")));
  QPointer<ui_core::WindowContext> win(&w);
  model->owned.push_back(std::make_unique<ui_core::DialogButtonModel>(
      tr(QStringLiteral("Download")), false, [win, releasePageUrl] {
        if (!win) return;
        win->openLink(releasePageUrl);
        win->dialogs().dismissAll();
      }));
  if (!isExtractDmg)
    model->owned.push_back(std::make_unique<ui_core::DialogButtonModel>(
        tr(QStringLiteral("Retry")), false, [win, releasePageUrl] {
          if (!win) return;
          win->dialogs().dismissAll();
          handleUpdate(*win, releasePageUrl);
        }));
  auto close = [win] {
    if (win) win->dialogs().dismissAll();
  };
  model->owned.push_back(
      std::make_unique<ui_core::DialogButtonModel>(tr(QStringLiteral("Close")), false, close));
  ui_core::DialogRequest request;
  request.view = ui_core::kMessageBoxView;
  request.content = std::move(model);
  request.tag = UpdateProgress::kErrorTag;
  request.onCancel = close;
  dialogs.show(std::move(request));
}

// Non-negative integers only: a size is never negative or fractional.
std::optional<std::int64_t> size_of(const nlohmann::json& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(u);
    return std::nullopt;
  }
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return v.get<std::int64_t>();
  return std::nullopt;
}

}  // namespace

std::optional<UpdateTarget> update_target(const QString& releasePageUrl) {
  auto version = checked_update_version(releasePageUrl);
  if (!version) return std::nullopt;
  QString base = releasePageUrl;
  base.replace(QLatin1String("tag"), QLatin1String("download"));
  return UpdateTarget{base, base.mid(base.lastIndexOf(QLatin1Char('/')) + 1)};
}

DownloadData decode_download_data(const QString& answer) {
  DownloadData d;
  if (answer.startsWith(QLatin1String("error:"))) {
    d.error = answer.mid(6);
    return d;
  }
  auto parsed = jvq_common::json::parse_value(answer.toStdString());
  if (!parsed || !parsed->is_object()) {
    d.failure = parsed ? QStringLiteral("not a JSON object")
                       : QString::fromStdString(parsed.error().message);
    return d;
  }
  const nlohmann::json& o = *parsed;
  if (auto it = o.find("total_size"); it != o.end()) d.totalBytes = size_of(*it);
  if (auto it = o.find("downloaded_size"); it != o.end()) d.downloadedBytes = size_of(*it);
  if (!d.downloadedBytes) d.failure = QStringLiteral("\"downloaded_size\" is not an integer");
  if (auto it = o.find("error"); it != o.end() && !it->is_null())
    d.error = it->is_string() ? QString::fromStdString(it->get<std::string>())
                              : QString::fromStdString(it->dump());
  return d;
}

UpdateProgress::UpdateProgress(ui_core::WindowContext& w, QString releasePageUrl, QString packageUrl)
    : w_(w),
      window_(&w),
      extracting_(w.globalFFI()->model<UpdateExtracting>()),
      release_page_url_(std::move(releasePageUrl)),
      package_url_(std::move(packageUrl)) {
  connect(&extracting_, &ui_core::ObservableBool::changed, this, &UpdateProgress::changed);
  cancel_ = std::make_unique<ui_core::DialogButtonModel>(w.translate(QStringLiteral("Cancel")), true,
                                                         [this] { cancel(); });
}

UpdateProgress::~UpdateProgress() {
  cancelQueryTimer();
  cancel_timer_.reset();
  if (!window_) return;
  w_.ffi().unregisterEventHandler(kDownloadEvent, kDownloadEvent);
  w_.ffi().unregisterEventHandler(kExtractEvent, kExtractEvent);
}

QString UpdateProgress::title() const {
  if (extracting()) return w_.translate(QStringLiteral("Preparing for installation ..."));
  return w_.translate(QStringLiteral("Downloading {") + w_.appName() + QStringLiteral("}"));
}

double UpdateProgress::value() const {
  if (extracting()) return -1;
  if (!total_) return 0;
  if (*total_ == 0) return 1;
  return std::min(1.0, static_cast<double>(downloaded_) / static_cast<double>(*total_));
}

void UpdateProgress::initState() {
  cancel_hook_.value = [this] { cancelQueryTimer(); };
  QPointer<UpdateProgress> self(this);
  auto handler = [self](void (UpdateProgress::*member)(const QJsonObject&)) {
    return [self, member](const QJsonObject& event) {
      if (self) (self->*member)(event);
      return ui_core::ready_future();
    };
  };
  w_.ffi().registerEventHandler(kDownloadEvent, kDownloadEvent,
                                handler(&UpdateProgress::handleDownloadNewVersion), true);
  set_common(w_, QStringLiteral("download-new-version"), package_url_);
  w_.ffi().registerEventHandler(kExtractEvent, kExtractEvent,
                                handler(&UpdateProgress::handleExtractUpdateDmg), true);
}

void UpdateProgress::handleDownloadNewVersion(const QJsonObject& event) {
  if (event.contains(QLatin1String("id"))) {
    const QJsonValue id = event.value(QLatin1String("id"));
    downloader_id_.value = id.isString() ? id.toString() : QString::number(id.toInteger());
    query_timer_ = w_.timers().periodic(kPollMs, [this] { _updateDownloadData(); });
    return;
  }
  if (event.contains(QLatin1String("error")))
    return _onError(event.value(QLatin1String("error")).toVariant().toString());
  _onError(QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact)));
}

void UpdateProgress::_updateDownloadData() {
  const DownloadData d =
      decode_download_data(common_sync(w_, QStringLiteral("download-data-") + downloader_id_.value));
  QString error = d.error;
  if (d.totalBytes) total_ = d.totalBytes;
  if (!d.failure.isEmpty()) {
    ++failed_reads_;
    JVQ_WARN(kLogTarget, "Failed to get download data {}, error {}", package_url_.toStdString(),
             d.failure.toStdString());
    if (failed_reads_ > kTolerated && error.isEmpty()) error = d.failure;
  } else {
    downloaded_ = *d.downloadedBytes;
  }
  if (!error.isEmpty()) return _onError(error);
  if (d.failure.isEmpty() && total_ && downloaded_ >= *total_) {
    cancelQueryTimer();
    set_common(w_, QStringLiteral("remove-downloader"), downloader_id_.value);
    if (*total_ == 0) return _onError(QStringLiteral("The download file size is 0."));
    emit changed();
    set_common(w_, QStringLiteral("extract-update-dmg"), package_url_);
    extracting_.set(true);
    return;
  }
  emit changed();
}

void UpdateProgress::handleExtractUpdateDmg(const QJsonObject& event) {
  extracting_.set(false);
  const QString err = event.value(QLatin1String("err")).toVariant().toString();
  if (!err.isEmpty()) return _onError(err, true);
  updateMsgBox();
}

void UpdateProgress::updateMsgBox() {
  ui_core::MsgBoxArgs a;
  a.session = window_session(w_);
  a.type = QStringLiteral("custom-nocancel");
  const QString app = w_.appName();
  a.title = QStringLiteral("{") + app + QStringLiteral("} Update");
  a.text = QStringLiteral("{") + app + QStringLiteral("}-to-update-tip");
  a.submitTimeout = kSubmitSeconds;
  QPointer<ui_core::WindowContext> win(&w_);
  // The box replaces this dialog, so the submit keeps what it needs itself.
  a.onSubmit = [win, package = package_url_] {
    JVQ_INFO(kLogTarget, "Downloaded, update to new version now");
    if (win) set_common(*win, QStringLiteral("update-me"), package);
  };
  ui_core::msgBox(w_, w_.dialogs(), std::move(a));
}

void UpdateProgress::cancelQueryTimer() { query_timer_.reset(); }

void UpdateProgress::_onError(const QString& error, bool isExtractDmg) {
  cancelQueryTimer();
  JVQ_WARN(kLogTarget, "{} new version error: {}", isExtractDmg ? "Extract" : "Download",
           error.toStdString());
  // The dialog that owns this goes now: nothing of it is touched after.
  show_update_error(w_, release_page_url_, isExtractDmg);
}

void UpdateProgress::cancel() {
  if (cancelling_) return;
  cancelling_ = true;
  cancel_hook_.value();
  set_common(w_, QStringLiteral("cancel-downloader"), downloader_id_.value);
  cancel_poll(std::make_shared<int>(kCancelPolls));
}

void UpdateProgress::cancel_poll(std::shared_ptr<int> left) {
  if (*left == 0) return close_dialog();
  --*left;
  cancel_timer_ = w_.timers().single_shot(kPollMs, [this, left] {
    auto* impl = w_.ffi().impl();
    if (!impl) return close_dialog();
    QFuture<QString> f = bridge::call_guarded(Op::mainGetCommon, [&] {
      return impl->mainGetCommon(QStringLiteral("download-data-") + downloader_id_.value);
    });
    if (!f.isValid()) return close_dialog();
    bridge::when_done(
        f, this,
        [this, left](const QString& answer) {
          if (answer == kNotFound) return close_dialog();
          cancel_poll(left);
        },
        [this, left](const std::exception&) { cancel_poll(left); });
  });
}

void UpdateProgress::close_dialog() {
  cancel_timer_.reset();
  w_.dialogs().dismissByTag(kDownloadTag);
}

void handleUpdate(ui_core::WindowContext& w, const QString& releasePageUrl) {
  // The flow's dialogs and flag belong to the window's session-less FFI.
  if (!w.globalFFI()) {
    JVQ_WARN(kLogTarget, "update not started: the window has no dialogs yet");
    return;
  }
  w.globalFFI()->model<UpdateExtracting>().set(false);
  auto target = update_target(releasePageUrl);
  if (!target) {
    JVQ_WARN(kLogTarget, "update address refused: not of the pinned form");
    ui_core::MsgBoxArgs a;
    a.session = window_session(w);
    a.type = QStringLiteral("custom-nocancel-error");
    a.title = QStringLiteral("Error");
    a.text = QStringLiteral("The update address is not valid.");
    ui_core::msgBox(w, w.dialogs(), std::move(a));
    return;
  }
  const QString file = common_sync(w, QStringLiteral("download-file-") + target->version);
  if (file.startsWith(QLatin1String("error:"))) {
    ui_core::MsgBoxArgs a;
    a.session = window_session(w);
    a.type = kErrorType;
    a.title = QStringLiteral("Error");
    a.text = file.mid(6);
    a.link = releasePageUrl;
    ui_core::msgBox(w, w.dialogs(), std::move(a));
    return;
  }
  auto progress = std::make_unique<UpdateProgress>(w, releasePageUrl,
                                                   target->downloadBase + QLatin1Char('/') + file);
  UpdateProgress* state = progress.get();
  w.dialogs().dismissAll();
  ui_core::DialogRequest request;
  request.view = kProgressView;
  request.content = std::move(progress);
  request.tag = UpdateProgress::kDownloadTag;
  request.onCancel = [state] { state->cancel(); };
  w.dialogs().show(std::move(request));
  // The dialog is there (or the manager had no layer and dropped it).
  if (w.dialogs().existing(UpdateProgress::kDownloadTag)) state->initState();
}

}  // namespace ui_home
