// Incoming print jobs and taken screenshots: their dialogs and the answers to the core.
#include "ui_models/printing.hpp"

#include <QDir>
#include <QQmlEngine>
#include <QTimer>
#include <QUrl>

#include <algorithm>

#include "bridge/guarded.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "session/event_fields.hpp"
#include "ui_core/msgbox.hpp"
#include "ui_core/quick_dialogs.hpp"
#include "ui_core/window_context.hpp"
#include "ui_models/session.hpp"

namespace ui_models {

using session_fields::event_text;
using ui_abi::Op;

namespace {

const QUrl kPrinterView(QStringLiteral("qrc:/ui_models/PrinterDialogView.qml"));
const QString kJobActionKey = ui_core::option_key(ui_core::local_keys::kPrinterIncomingJobAction);
const QString kPrinterNameKey = QStringLiteral("printer-selected-name");
const QString kDialogSaveKey = QStringLiteral("allow-printer-dialog-save");
const QString kAutoPrintKey = QStringLiteral("allow-printer-auto-print");
const QString kScreenshotType = QStringLiteral("custom-nook-nocancel-hasclose");
const QString kScreenshotTitle = QStringLiteral("Take screenshot");
constexpr int kMinPrinterRows = 3, kMaxPrinterRows = 8;

void set_local_option(ui_core::WindowContext& w, const QString& key, const QString& value) {
  bridge::CorvellaImpl* impl = w.ffi().impl();
  if (!impl) return;
  (void)bridge::call_guarded(Op::mainSetLocalOption, [&] { return impl->mainSetLocalOption(key, value); });
}

constexpr const char* kSaveDialogQml = R"(
import QtQuick
import QtQuick.Dialogs
FileDialog { fileMode: FileDialog.SaveFile }
)";

class QmlSaveFilePicker : public SaveFilePicker {
 public:
  explicit QmlSaveFilePicker(QQmlEngine& engine) : engine_(&engine) {}
  QFuture<std::optional<QString>> save(const QString& title, const QString& fileName,
                                       const QString& extension) override {
    if (!engine_) return QtFuture::makeReadyFuture(std::optional<QString>());
    const QDir start = QDir::home();
    const QVariantMap properties{
        {QStringLiteral("title"), title},
        {QStringLiteral("currentFolder"), QUrl::fromLocalFile(start.path())},
        {QStringLiteral("selectedFile"), QUrl::fromLocalFile(start.filePath(fileName))},
        {QStringLiteral("defaultSuffix"), extension},
        {QStringLiteral("nameFilters"), QStringList{QStringLiteral("*.") + extension}}};
    return ui_core::open_quick_dialog(*engine_, kSaveDialogQml, properties, "selectedFile", "save picker")
        .then([](const std::optional<QUrl>& file) {
          return file ? std::optional<QString>(file->toLocalFile()) : std::nullopt;
        });
  }

 private:
  QPointer<QQmlEngine> engine_;
};

}  // namespace

std::unique_ptr<SaveFilePicker> qml_save_file_picker(QQmlEngine& engine) {
  return std::make_unique<QmlSaveFilePicker>(engine);
}

QString screenshotFileName(std::int64_t epochMs) {
  return QStringLiteral("screenshot_") + QString::number(epochMs / 1000) + QStringLiteral(".png");
}

int printerListHeight(qsizetype printers) {
  return kPrinterRowHeight * static_cast<int>(std::clamp<qsizetype>(printers, kMinPrinterRows, kMaxPrinterRows));
}

PrinterOptions PrinterOptions::load(ui_core::WindowContext& w) {
  PrinterOptions o;
  o.action = w.localOption(kJobActionKey);
  if (o.action != u"dismiss" && o.action != u"selected") o.action.clear();
  o.printerNames = w.getPrinterNames();
  o.printerName = w.localOption(kPrinterNameKey);
  if (o.action == u"selected" && !o.printerNames.contains(o.printerName)) {
    // The stored printer is gone: back to the default, the first installed one kept.
    o.action.clear();
    o.printerName = o.printerNames.value(0);
    set_local_option(w, kJobActionKey, o.action);
    set_local_option(w, kPrinterNameKey, o.printerName);
  }
  return o;
}

PrinterDialog::PrinterDialog(ui_core::WindowContext& w, const QUuid& session, std::int32_t job, QString path)
    : w_(w), session_(session), job_(job), path_(std::move(path)), options_(PrinterOptions::load(w)) {
  auto tr = [&w](const char* t) { return w.translate(QString::fromLatin1(t)); };
  title = tr("Incoming Print Job");
  tip = tr("print-incoming-job-confirm-tip");
  default_label = tr("use-the-default-printer-tip");
  selected_label = tr("use-the-selected-printer-tip");
  save_label = tr("save-settings-tip");
  dont_show_label = tr("dont-show-again-tip");
  save_settings_ = w.mainGetLocalBoolOptionSync(kDialogSaveKey);
  selected_printer_ = options_.printerName;
  job_action_ = options_.action == u"dismiss" ? QString() : options_.action;
  QPointer<PrinterDialog> self(this);
  ok_ = std::make_unique<ui_core::DialogButtonModel>(tr("OK"), false, [self] {
    if (self) self->submit();
  });
  cancel_ = std::make_unique<ui_core::DialogButtonModel>(tr("Cancel"), true, [self] {
    if (self) self->cancel();
  });
}

PrinterDialog::~PrinterDialog() = default;

QList<QObject*> PrinterDialog::buttons() const { return {cancel_.get(), ok_.get()}; }

void PrinterDialog::chooseJobAction(const QString& action) {
  const QString value = action == u"selected" ? QStringLiteral("selected") : QString();
  if (value == job_action_) return;
  job_action_ = value;
  emit changed();
}

void PrinterDialog::selectPrinter(const QString& name) {
  if (job_action_ != u"selected" || !options_.printerNames.contains(name) || name == selected_printer_) return;
  selected_printer_ = name;
  emit changed();
}

void PrinterDialog::toggleSaveSettings() {
  save_settings_ = !save_settings_;
  (void)w_.mainSetLocalBoolOption(kDialogSaveKey, save_settings_);
  emit changed();
}

void PrinterDialog::toggleDontShowAgain() {
  dont_show_again_ = !dont_show_again_;
  emit changed();
}

void PrinterDialog::submit() {
  const QString printer = job_action_.isEmpty() ? QString() : selected_printer_;
  if (bridge::CorvellaImpl* impl = w_.ffi().impl())
    (void)bridge::call_guarded(Op::sessionPrinterResponse,
                               [&] { return impl->sessionPrinterResponse(session_, job_, path_, printer); });
  if (save_settings_ || dont_show_again_) {
    set_local_option(w_, kPrinterNameKey, printer);
    set_local_option(w_, kJobActionKey, job_action_);
  }
  if (dont_show_again_) (void)w_.mainSetLocalBoolOption(kAutoPrintKey, true);
  close();
}

void PrinterDialog::cancel() {
  if (dont_show_again_) set_local_option(w_, kJobActionKey, QStringLiteral("dismiss"));
  close();
}

void PrinterDialog::close() {
  if (dialog_) dialog_->close();
}

void FfiModel::handlePrinterRequest(const QJsonObject& event) {
  FFI* p = parent_.data();
  if (!p) return;
  const std::optional<int> job = wholeNumber(event.value(QLatin1String("id")));
  if (!job) {
    JVQ_WARN(kLogTarget, "a print job without a whole-number id ignored");
    return;
  }
  auto dialog = std::make_unique<PrinterDialog>(p->window(), sessionId, *job, event_text(event, "path"));
  PrinterDialog* d = dialog.get();
  ui_core::DialogRequest request;
  request.view = kPrinterView;
  request.content = std::move(dialog);
  request.onSubmit = [d] { d->submit(); };
  request.onCancel = [d] { d->cancel(); };
  request.made = [d](ui_core::Dialog& shown) { d->attach(shown); };
  (void)p->dialogs().show(std::move(request));
}

void FfiModel::handleScreenshot(const QJsonObject& event) {
  FFI* p = parent_.data();
  if (screenshotTimer) screenshotTimer->cancel();
  screenshotTimer.reset();
  if (!p) return;
  ui_core::WindowContext& w = p->window();
  const QString msg = event_text(event, "msg");
  if (!msg.isEmpty()) {
    ui_core::MsgBoxArgs a;
    a.session = sessionId;
    a.type = kScreenshotType;
    a.title = kScreenshotTitle;
    a.text = msg;
    ui_core::msgBox(w, p->dialogs(), std::move(a));
    return;
  }
  p->dialogs().dismissAll();
  QPointer<FFI> ffi(p);
  const QUuid session = sessionId;
  auto handle = [ffi, session](const QString& action) {
    if (!ffi) return QtFuture::makeReadyFuture(QString());
    bridge::CorvellaImpl& impl = ffi->impl();
    return bridge::call_guarded(Op::sessionHandleScreenshot,
                                [&] { return impl.sessionHandleScreenshot(session, action); });
  };
  auto model = std::make_unique<ui_core::MessageBoxModel>();
  ui_core::msgboxContent(*model, w, kScreenshotType, w.translate(kScreenshotTitle),
                         w.translate(QStringLiteral("screenshot-action-tip")));
  const QString save_title = w.translate(QStringLiteral("Save as")) + QStringLiteral("...");
  auto save = [ffi, session, handle, save_title] {
    if (!ffi) return;
    ffi->dialogs().dismissAll();
    // After the dialogs went: the system's dialog takes the window.
    QTimer::singleShot(0, ffi.data(), [ffi, session, handle, save_title] {
      if (!ffi) return;
      FfiModel& m = *ffi->ffiModel();
      if (!m.saveFilePicker) m.saveFilePicker = qml_save_file_picker(ffi->window().engine());
      const QString name = screenshotFileName(ffi->window().timers().now_ms());
      bridge::when_done(
          m.saveFilePicker->save(save_title, name, QStringLiteral("png")), ffi.data(),
          [ffi, session, handle](const std::optional<QString>& path) {
            if (!path) {
              (void)handle(QStringLiteral("2"));
              return;
            }
            bridge::when_done(
                handle(QStringLiteral("0:") + *path), ffi.data(),
                [ffi, session](const QString& answer) {
                  if (!ffi || answer.isEmpty()) return;
                  ui_core::MsgBoxArgs a;
                  a.session = session;
                  a.type = kScreenshotType + QStringLiteral("-error");
                  a.title = kScreenshotTitle;
                  a.text = answer;
                  ui_core::msgBox(ffi->window(), ffi->dialogs(), std::move(a));
                },
                [](const std::exception& e) { JVQ_WARN(kLogTarget, "saving the screenshot: {}", e.what()); });
          },
          [](const std::exception& e) { JVQ_WARN(kLogTarget, "the save picker: {}", e.what()); });
    });
  };
  auto then_close = [ffi, handle](const char* action) {
    return [ffi, handle, action] {
      (void)handle(QString::fromLatin1(action));
      if (ffi) ffi->dialogs().dismissAll();
    };
  };
  model->owned.push_back(std::make_unique<ui_core::DialogButtonModel>(save_title, false, save));
  model->owned.push_back(std::make_unique<ui_core::DialogButtonModel>(
      w.translate(QStringLiteral("Copy to clipboard")), false, then_close("1")));
  model->owned.push_back(std::make_unique<ui_core::DialogButtonModel>(w.translate(QStringLiteral("Cancel")),
                                                                      false, then_close("2")));
  ui_core::DialogRequest request;
  request.view = ui_core::kMessageBoxView;
  request.content = std::move(model);
  request.tag = kScreenshotType + QLatin1Char('-') + kScreenshotTitle + QLatin1Char('-') + kScreenshotTitle;
  (void)p->dialogs().show(std::move(request));
}

}  // namespace ui_models

