#include "ui_core/book_dialogs.hpp"

#include "login/login_boxes.hpp"

namespace ui_core {

namespace lb = login_detail;

namespace {

const QUrl kRenameView(QStringLiteral("qrc:/qt/qml/Quillon/Core/RenameDialogView.qml"));
const QUrl kDeleteView(QStringLiteral("qrc:/qt/qml/Quillon/Core/DeleteConfirmView.qml"));

}  // namespace

RenameDialogModel::RenameDialogModel(WindowContext& w, const QString& oldName,
                                     std::function<void(const QString&)> submit,
                                     NameValidator validator, std::function<void()> onCancel)
    : text_(oldName),
      on_submit_(std::move(submit)),
      validator_(std::move(validator)),
      on_cancel_(std::move(onCancel)) {
  title = w.translate(QStringLiteral("Rename"));
  name_label = w.translate(QStringLiteral("Name"));
  cancel_ = lb::button(w, "Cancel", true, [this] { cancel(); });
  ok_ = lb::button(w, "OK", false, [this] { this->submit(); });
}

void RenameDialogModel::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  emit changed();
}

void RenameDialogModel::submit() {
  if (done_) return;
  const QString name = text_.trimmed();
  if (validator_) {
    if (auto error = validator_(name)) {
      error_ = *error;
      emit changed();
      return;
    }
  }
  done_ = true;
  in_progress_ = true;
  emit changed();
  // The callback's outcome is its caller's to report; the dialog does not wait for it.
  auto submit = std::move(on_submit_);
  if (submit) submit(name);
  if (dialog_) dialog_->close();
  in_progress_ = false;
}

void RenameDialogModel::cancel() {
  if (done_) return;
  done_ = true;
  auto on_cancel = std::move(on_cancel_);
  if (on_cancel) on_cancel();
  if (dialog_) dialog_->close();
}

QFuture<void> renameDialog(WindowContext& w, const QString& oldName,
                           std::function<void(const QString&)> submit, NameValidator validator,
                           std::function<void()> onCancel) {
  lb::show_model(w.dialogs(),
                 std::make_unique<RenameDialogModel>(w, oldName, std::move(submit),
                                                     std::move(validator), std::move(onCancel)),
                 kRenameView, std::nullopt, true, true);
  return QtFuture::makeReadyFuture();
}

QFuture<void> deleteConfirmDialog(WindowContext& w, std::function<QFuture<void>()> submit,
                                  const QString& title) {
  auto state = lb::box_link(w, w.dialogs());
  auto model = std::make_unique<MessageBoxModel>();
  // The title names a peer: outside text, shown as it is.
  model->title = title;
  model->icon = QStringLiteral("delete");
  model->icon_colour = QStringLiteral("#ff0000");
  auto cancel = [state] {
    if (state->first()) state->close();
  };
  // OK waits for the deletion, then closes whatever its outcome.
  auto ok = [state, submit = std::move(submit)] {
    if (!state->first()) return;
    if (!submit || !state->win) return state->close();
    bridge::when_done(
        submit(), state->win.data(), [state] { state->close(); },
        [state](const std::exception& e) {
          JVQ_WARN(kLogTarget, "[dialog] deletion failed: {}", e.what());
          state->close();
        });
  };
  model->owned.push_back(lb::button(w, "Cancel", true, cancel));
  model->owned.push_back(lb::button(w, "OK", false, ok));
  lb::show_box(w.dialogs(), std::move(model), state, std::nullopt, ok, cancel, kDeleteView);
  return QtFuture::makeReadyFuture();
}

}  // namespace ui_core
