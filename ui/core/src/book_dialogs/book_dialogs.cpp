#include "ui_core/book_dialogs.hpp"

#include "login/login_boxes.hpp"

namespace ui_core {

namespace lb = login_detail;

namespace {

const QUrl kRenameView(QStringLiteral("qrc:/qt/qml/Quillon/Core/RenameDialogView.qml"));
const QUrl kDeleteView(QStringLiteral("qrc:/qt/qml/Quillon/Core/DeleteConfirmView.qml"));
const QUrl kAddToAbView(QStringLiteral("qrc:/qt/qml/Quillon/Core/AddPeersToAbView.qml"));
const QUrl kNoteView(QStringLiteral("qrc:/qt/qml/Quillon/Core/EditAbPeerNoteView.qml"));
const QUrl kSharedPasswordView(QStringLiteral("qrc:/qt/qml/Quillon/Core/SharedAbPasswordView.qml"));

// The answer of a change: false when it failed or went unanswered.
void when_answered(QFuture<bool> f, QObject* guard, std::function<void(bool)> done) {
  auto once = std::make_shared<std::function<void(bool)>>(std::move(done));
  bridge::when_done(
      std::move(f), guard, [once](bool ok) { (*once)(ok); },
      [once](const std::exception& e) {
        JVQ_WARN(kLogTarget, "[dialog] the change failed: {}", e.what());
        (*once)(false);
      });
}

}  // namespace

BookDialogModel::BookDialogModel(WindowContext& w) : w_(&w) {
  cancel_ = lb::button(w, "Cancel", true, [this] { cancel(); });
  ok_ = lb::button(w, "OK", false, [this] { submit(); });
}

bool BookDialogModel::ending() {
  if (done_) return false;
  done_ = true;
  return true;
}

void BookDialogModel::end() {
  if (ending() && dialog_) dialog_->close();
}

void BookDialogModel::setBusy(bool busy) {
  in_progress_ = busy;
  ok_->set_enabled(!busy);
  emit changed();
}

RenameDialogModel::RenameDialogModel(WindowContext& w, const QString& oldName,
                                     std::function<void(const QString&)> submit,
                                     NameValidator validator, std::function<void()> onCancel)
    : BookDialogModel(w),
      text_(oldName),
      on_submit_(std::move(submit)),
      validator_(std::move(validator)),
      on_cancel_(std::move(onCancel)) {
  title = w.translate(QStringLiteral("Rename"));
  name_label = w.translate(QStringLiteral("Name"));
}

void RenameDialogModel::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  if (clear_error_on_edit) error_.clear();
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
  if (!ending()) return;
  setBusy(true);
  // The callback's outcome is its caller's to report; the dialog does not wait for it.
  auto submit = std::move(on_submit_);
  if (submit) submit(name);
  if (dialog_) dialog_->close();
  in_progress_ = false;
}

void RenameDialogModel::cancel() {
  if (!ending()) return;
  auto on_cancel = std::move(on_cancel_);
  if (on_cancel) on_cancel();
  if (dialog_) dialog_->close();
}

QFuture<void> renameDialog(WindowContext& w, const QString& oldName,
                           std::function<void(const QString&)> submit, NameValidator validator,
                           std::function<void()> onCancel) {
  showRenameDialog(w.dialogs(), std::make_unique<RenameDialogModel>(w, oldName, std::move(submit),
                                                                    std::move(validator), std::move(onCancel)));
  return QtFuture::makeReadyFuture();
}

void showRenameDialog(OverlayDialogManager& dialogs, std::unique_ptr<RenameDialogModel> model) {
  lb::show_model(dialogs, std::move(model), kRenameView, std::nullopt, true, true);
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

// --- adding peers to a book ---

AddPeersToAbDialogModel::AddPeersToAbDialogModel(WindowContext& w, QList<BookChoice> books,
                                                 const QString& chosen,
                                                 std::function<QFuture<bool>(const QString&)> addTo)
    : BookDialogModel(w), books_(std::move(books)), add_to_(std::move(addTo)) {
  title = w.translate(QStringLiteral("Add to address book"));
  const bool listed = std::any_of(books_.begin(), books_.end(),
                                  [&](const BookChoice& b) { return b.name == chosen; });
  chosen_ = listed || books_.isEmpty() ? chosen : books_.front().name;
  field_ = labelOf(chosen_);
}

QVariantList AddPeersToAbDialogModel::books() const {
  QVariantList out;
  for (const BookChoice& b : books_) out << QVariantMap{{"name", b.name}, {"label", b.label}};
  return out;
}

int AddPeersToAbDialogModel::chosenIndex() const {
  for (qsizetype i = 0; i < books_.size(); ++i)
    if (books_[i].name == chosen_) return static_cast<int>(i);
  return -1;
}

QString AddPeersToAbDialogModel::labelOf(const QString& name) const {
  for (const BookChoice& b : books_)
    if (b.name == name) return b.label;
  return name;
}

void AddPeersToAbDialogModel::setFieldText(const QString& text) {
  if (text == field_) return;
  field_ = text;
  emit changed();
}

void AddPeersToAbDialogModel::choose(const QString& name) {
  if (std::none_of(books_.begin(), books_.end(), [&](const BookChoice& b) { return b.name == name; })) return;
  chosen_ = name;
  field_ = labelOf(name);
  emit changed();
}

void AddPeersToAbDialogModel::submit() {
  if (done_ || in_progress_ || !w_) return;
  if (field_ != labelOf(chosen_)) {
    // The field's text comes from the user: shown as typed, in a plain toast.
    w_->toasts().show(QStringLiteral("illegal address book name: ") + field_, ToastKind::Error);
    return;
  }
  if (!add_to_) return end();
  setBusy(true);
  QPointer<AddPeersToAbDialogModel> self(this);
  when_answered(add_to_(chosen_), this, [self](bool added) {
    if (!self) return;
    self->setBusy(false);
    if (added) self->end();
  });
}

QFuture<void> addPeersToAbDialog(WindowContext& w, QList<BookChoice> books, const QString& chosen,
                                 std::function<QFuture<bool>(const QString&)> addTo) {
  lb::show_model(w.dialogs(),
                 std::make_unique<AddPeersToAbDialogModel>(w, std::move(books), chosen, std::move(addTo)),
                 kAddToAbView, std::nullopt, true, true);
  return QtFuture::makeReadyFuture();
}

// --- a peer's note ---

EditAbPeerNoteDialogModel::EditAbPeerNoteDialogModel(WindowContext& w, const QString& note,
                                                     std::function<QFuture<bool>(const QString&)> change)
    : BookDialogModel(w), change_(std::move(change)) {
  title = w.translate(QStringLiteral("Edit note"));
  note_label = w.translate(QStringLiteral("Note"));
  setText(note);
}

void EditAbPeerNoteDialogModel::setText(const QString& text) {
  QString cut = text;
  if (cut.size() > kMaxLength) {
    qsizetype end = kMaxLength;
    // A surrogate pair stays whole: the half that does not fit goes with its other half.
    if (cut.at(end - 1).isHighSurrogate()) --end;
    cut.truncate(end);
  }
  // A text that was cut is told too, so that the field drops what it could not take.
  if (cut == text_ && text == cut) return;
  text_ = cut;
  if (!in_progress_) error_.clear();
  emit changed();
}

void EditAbPeerNoteDialogModel::submit() {
  if (done_ || in_progress_ || !w_) return;
  if (!change_) return end();
  error_.clear();
  setBusy(true);
  QPointer<EditAbPeerNoteDialogModel> self(this);
  when_answered(change_(text_), this, [self](bool stored) {
    if (!self) return;
    // Kept open on a failure: the note typed is not lost, and OK may try again.
    if (!stored && self->w_) self->error_ = self->w_->translate(QStringLiteral("Failed"));
    self->setBusy(false);
    if (stored) self->end();
  });
}

QFuture<void> editAbPeerNoteDialog(WindowContext& w, const QString& note,
                                   std::function<QFuture<bool>(const QString&)> change) {
  lb::show_model(w.dialogs(), std::make_unique<EditAbPeerNoteDialogModel>(w, note, std::move(change)),
                 kNoteView, std::nullopt, true, true);
  return QtFuture::makeReadyFuture();
}

// --- a shared book's password for a peer ---

SharedAbPasswordDialogModel::SharedAbPasswordDialogModel(WindowContext& w, bool hasPassword, bool personalBook,
                                                         std::function<QFuture<bool>(const QString&)> change)
    : BookDialogModel(w),
      field_([&w](const QString& t) { return w.translate(t); }, QString(), QString()),
      change_(std::move(change)) {
  title = w.translate(hasPassword ? QStringLiteral("Change Password") : QStringLiteral("Set shared password"));
  if (!personalBook) warning = w.translate(QStringLiteral("share_warning_tip"));
  field_.title.clear();
  field_.hint.clear();
  if (hasPassword) {
    remove_ = lb::button(w, "Remove", false, [this] { remove(); });
    remove_->danger = true;
  }
  ok_->set_enabled(false);
  connect(&field_, &PasswordFieldModel::changed, this,
          [this] { ok_->set_enabled(!in_progress_ && !field_.text.isEmpty()); });
}

QList<QObject*> SharedAbPasswordDialogModel::buttons() const {
  QList<QObject*> out{cancel_.get()};
  if (remove_) out << remove_.get();
  out << ok_.get();
  return out;
}

void SharedAbPasswordDialogModel::submit() {
  if (field_.text.isEmpty()) return;
  run(field_.text);
}

void SharedAbPasswordDialogModel::remove() {
  if (remove_) run(QString());
}

void SharedAbPasswordDialogModel::run(const QString& password) {
  if (done_ || in_progress_ || !w_) return;
  if (!change_) return end();
  if (remove_) remove_->set_enabled(false);
  setBusy(true);
  QPointer<SharedAbPasswordDialogModel> self(this);
  when_answered(change_(password), this, [self](bool stored) {
    if (!self) return;
    self->setBusy(false);
    if (stored && self->w_) self->w_->showToast(self->w_->translate(QStringLiteral("Successful")));
    self->end();
  });
}

QFuture<void> setSharedAbPasswordDialog(WindowContext& w, bool hasPassword, bool personalBook,
                                        std::function<QFuture<bool>(const QString&)> change) {
  lb::show_model(w.dialogs(),
                 std::make_unique<SharedAbPasswordDialogModel>(w, hasPassword, personalBook, std::move(change)),
                 kSharedPasswordView, std::nullopt, true, true);
  return QtFuture::makeReadyFuture();
}

// --- the books that hold a peer ---

QFuture<void> existInDialog(WindowContext& w, const QString& bookNames) {
  auto state = lb::box_link(w, w.dialogs());
  auto model = std::make_unique<MessageBoxModel>();
  model->title = w.translate(QStringLiteral("Exist in"));
  // Book names come from the server: one plain piece, no links.
  model->text = bookNames;
  model->pieces << QVariantMap{{"text", bookNames}, {"link", false}, {"target", QString()}};
  auto close = [state] {
    if (state->first()) state->close();
  };
  model->owned.push_back(lb::button(w, "OK", false, close));
  lb::show_box(w.dialogs(), std::move(model), state, std::nullopt, close, close);
  return QtFuture::makeReadyFuture();
}

}  // namespace ui_core
