// The overwrite question of a transfer: the path of the file that exists, whether both
// files are the same, the box that answers the rest of the send, and Cancel, Skip, OK.
#include <QVariant>

#include "files/completer.hpp"
#include "files/job_support.hpp"
#include "ui_core/dialogs.hpp"
#include "ui_core/msgbox.hpp"
#include "ui_core/window_context.hpp"
#include "ui_models/file_dialogs.hpp"
#include "ui_models/file_jobs.hpp"
#include "ui_models/file_model.hpp"

namespace ui_models {

namespace {

const QUrl kOverwriteView(QStringLiteral("qrc:/ui_models/FileOverwriteDialogView.qml"));

// What a button closes the dialog with; a dialog closed from outside gives nothing.
enum class Reply { cancel, skip, ok };

std::optional<bool> overwrite_of(const QVariant& v) {
  if (!v.isValid()) return std::nullopt;
  switch (static_cast<Reply>(v.toInt())) {
    case Reply::cancel:
      return false;
    case Reply::ok:
      return true;
    case Reply::skip:
      break;
  }
  return std::nullopt;
}

}  // namespace

QFuture<FileConfirmAnswer> FileModel::showFileConfirmDialog(const FileConfirmQuestion& question) {
  auto answer = files_detail::completer<FileConfirmAnswer>();
  ui_core::OverlayDialogManager* dialogs = dialogManager();
  if (!dialogs) {
    answer->complete(FileConfirmAnswer{});
    return answer->future();
  }
  auto model = std::make_unique<OverwriteDialogModel>();
  model->title = question.title;
  model->text = question.content;
  model->question = w_.translate(QStringLiteral("This file exists, skip or overwrite this file?"));
  model->identical = question.isIdentical;
  if (question.isIdentical) model->identicalTip = w_.translate(QStringLiteral("identical_file_tip"));
  model->showCheckbox = question.showCheckbox;
  model->checkLabel = w_.translate(QStringLiteral("Do this for all conflicts"));
  // Each question starts unticked; the box outlives the dialog's model in `ticked`.
  auto ticked = std::make_shared<bool>(false);
  model->onChecked = [ticked](bool c) { *ticked = c; };
  auto dialog = std::make_shared<QPointer<ui_core::Dialog>>();
  auto closer = [dialog](Reply r) {
    return [dialog, r] {
      if (*dialog) (*dialog)->close(static_cast<int>(r));
    };
  };
  const std::pair<const char*, Reply> buttons[] = {{"Cancel", Reply::cancel}, {"Skip", Reply::skip}, {"OK", Reply::ok}};
  for (const auto& [label, reply] : buttons)
    model->owned.push_back(
        std::make_unique<ui_core::DialogButtonModel>(w_.translate(QLatin1String(label)), reply != Reply::ok, closer(reply)));
  ui_core::DialogRequest request;
  request.view = kOverwriteView;
  request.content = std::move(model);
  request.useAnimation = false;
  request.onSubmit = closer(Reply::ok);
  request.onCancel = closer(Reply::cancel);
  request.made = [dialog](ui_core::Dialog& d) { *dialog = &d; };
  job_fields::take<QVariant>(dialogs->show(std::move(request)), this, [answer, ticked](std::optional<QVariant> v) {
    answer->complete(FileConfirmAnswer{.overwrite = v ? overwrite_of(*v) : std::nullopt, .applyToAll = *ticked});
  });
  return answer->future();
}

}  // namespace ui_models
