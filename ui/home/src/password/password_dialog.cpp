/*
 * Runs the dialog that sets or removes the permanent password. The setters keep the typed text and
 * decide whether OK is enabled; submit() checks the rules and the confirmation, then hands over to
 * store(), which remove() also uses with an empty password. The store is asynchronous: a waiting
 * flag holds off a second request until the answer comes, a failure leaves the dialog open with an
 * error, and success closes it. setPasswordDialog() builds the model, gives it to the dialog and
 * wires the two together.
 */
#include "ui_home/password_dialog.hpp"

#include "common_options.hpp"

#include <QColor>
#include <QPointer>

#include "bridge/call.hpp"
#include "bridge/guarded.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/window_context.hpp"

namespace ui_home {

namespace {

using ui_abi::Op;

const QUrl kSetPasswordView(QStringLiteral("qrc:/qt/qml/Quillon/Home/SetPasswordView.qml"));

}  // namespace

// The translators keep a reference to the window, so the window must outlive this model.
SetPasswordModel::SetPasswordModel(ui_core::WindowContext& w, std::function<void()> notEmptyCallback)
    : w_(w),
      not_empty_(std::move(notEmptyCallback)),
      rules_(ui_core::permanent_password_rules([&w](const QString& t) { return w.translate(t); })),
      strength_([&w](const QString& t) { return w.translate(t); }, w.product()) {
  auto tr = [&w](const QString& t) { return w.translate(t); };
  title = tr(QStringLiteral("Set Password"));
  password_label = tr(QStringLiteral("Password"));
  confirmation_label = tr(QStringLiteral("Confirmation"));
  product = w.product();
  local_set_ = common_sync(w, QStringLiteral("local-permanent-password-set")) == QLatin1String("true");
  // A preset password is looked for only when no local one is set, so at most one of the two tips
  // applies.
  const bool preset =
      !local_set_ && common_sync(w, QStringLiteral("permanent-password-set")) == QLatin1String("true");
  if (local_set_)
    password_tip = tr(QStringLiteral("password-hidden-tip"));
  else if (preset)
    password_tip = tr(QStringLiteral("preset-password-in-use-tip"));
  if (auto* impl = w.ffi().impl()) {
    const std::uint64_t max = bridge::call_guarded(Op::mainMaxEncryptLen, [&] { return impl->mainMaxEncryptLen(); });
    // The limit is cut down before the cast: an int cannot hold the full 64-bit range, and
    // 4294967296, for example, would turn into 0.
    max_length = static_cast<int>(std::min<std::uint64_t>(max, 32767));
  }
  cancel_ = std::make_unique<ui_core::DialogButtonModel>(tr(QStringLiteral("Cancel")), true, [this] { cancel(); });
  remove_ = std::make_unique<ui_core::DialogButtonModel>(tr(QStringLiteral("Remove")), false, [this] { remove(); });
  ok_ = std::make_unique<ui_core::DialogButtonModel>(tr(QStringLiteral("OK")), false, [this] { submit(); });
  ok_->set_enabled(false);
}

void SetPasswordModel::setPassword(const QString& text) {
  password_ = text;
  strength_text_ = text.trimmed();
  strength_.setPassword(strength_text_);
  password_error_.clear();
  // Text in either field enables OK, and blanks do not count. With only the confirmation filled
  // in, submit() runs and reports the mismatch.
  can_submit_ = !strength_text_.isEmpty() || !confirmation_.trimmed().isEmpty();
  ok_->set_enabled(can_submit_);
  emit changed();
}

void SetPasswordModel::setConfirmation(const QString& text) {
  confirmation_ = text;
  confirm_error_.clear();
  can_submit_ = !password_.trimmed().isEmpty() || !confirmation_.trimmed().isEmpty();
  ok_->set_enabled(can_submit_);
  emit changed();
}

QVariantList rule_tags(const std::vector<ui_core::ValidationRule>& rules, const QString& text) {
  QVariantList out;
  for (const auto& r : rules) {
    const bool met = r.test(text);
    out << QVariantMap{{"name", r.name},
                       {"met", met},
                       {"text", QColor::fromRgba(met ? SetPasswordModel::kMetText : SetPasswordModel::kUnmetText)},
                       {"fill", QColor::fromRgba(met ? SetPasswordModel::kMetFill : SetPasswordModel::kUnmetFill)}};
  }
  return out;
}

// Uses the trimmed text, as submit() does, so the tags agree with what submitting will accept.
QVariantList SetPasswordModel::ruleTags() const { return rule_tags(rules_, strength_text_); }

// Remove is offered only for a password set locally. The pointers are borrowed; the model keeps
// ownership of its buttons.
QList<QObject*> SetPasswordModel::buttons() const {
  if (local_set_) return {cancel_.get(), remove_.get(), ok_.get()};
  return {cancel_.get(), ok_.get()};
}

QString SetPasswordModel::prompt(const QString& text) const {
  return w_.translate(QStringLiteral("Prompt")) + QStringLiteral(": ") + text;
}

void SetPasswordModel::submit() {
  // The dialog's own submit action also leads here, past the OK button, so the button being
  // disabled is not enough.
  if (!can_submit_ || waiting_) return;
  password_error_.clear();
  confirm_error_.clear();
  const QString pass = password_.trimmed();
  if (!pass.isEmpty()) {
    QStringList unmet;
    for (const auto& r : rules_)
      if (!r.test(pass)) unmet << r.name;
    if (!unmet.isEmpty()) {
      password_error_ = prompt(unmet.join(QStringLiteral(", ")));
      emit changed();
      return;
    }
  }
  // A blank password stops here: OK needs text in one of the fields, so the confirmation is not
  // blank and differs. Clearing the stored password is left to remove().
  if (confirmation_.trimmed() != pass) {
    confirm_error_ = prompt(w_.translate(QStringLiteral("The confirmation is not identical.")));
    emit changed();
    return;
  }
  emit changed();
  store(pass, !pass.isEmpty());
}

void SetPasswordModel::remove() {
  if (!local_set_ || waiting_) return;
  password_error_.clear();
  confirm_error_.clear();
  emit changed();
  store(QString(), false);
}

void SetPasswordModel::store(const QString& password, bool run_callback) {
  auto* impl = w_.ffi().impl();
  QFuture<bool> f;
  if (impl)
    f = bridge::call_guarded(Op::mainSetPermanentPasswordWithResult,
                             [&] { return impl->mainSetPermanentPasswordWithResult(password); });
  // Shared by the three ways to fail: no valid future, a false answer and an exception. Dropping
  // the waiting flag lets the user try again.
  auto failed = [this] {
    waiting_ = false;
    password_error_ = prompt(w_.translate(QStringLiteral("Failed")));
    emit changed();
  };
  if (!f.isValid()) return failed();
  // Set before the answer is awaited; until it falls, submit() and remove() return at once. Cancel
  // is not held back.
  waiting_ = true;
  bridge::when_done(
      f, this,
      [this, run_callback, failed](bool stored) {
        if (!stored) return failed();
        waiting_ = false;
        // The callback may open other dialogs: this one goes first.
        auto callback = run_callback ? not_empty_ : std::function<void()>();
        // The callback was copied out of the member first, so nothing after this call reads the
        // model, which belongs to the dialog being closed.
        close();
        if (callback) callback();
      },
      [failed](const std::exception& e) {
        JVQ_WARN(kLogTarget, "permanent password not stored: {}", e.what());
        failed();
      });
}

void SetPasswordModel::cancel() { close(); }

void SetPasswordModel::close() {
  if (dialog_) dialog_->close();
}

void setPasswordDialog(ui_core::WindowContext& w, std::function<void()> notEmptyCallback) {
  auto model = std::make_unique<SetPasswordModel>(w, std::move(notEmptyCallback));
  // Taken before the model moves into the request. The request's content owns the model, and the
  // lambdas below hold only this plain pointer.
  SetPasswordModel* m = model.get();
  ui_core::DialogRequest request;
  request.view = kSetPasswordView;
  request.content = std::move(model);
  request.onSubmit = [m] { m->submit(); };
  request.onCancel = [m] { m->cancel(); };
  // Tells the model which dialog it is in; without this, close() has nothing to close.
  request.made = [m](ui_core::Dialog& d) { m->attach(d); };
  w.dialogs().show(std::move(request));
}

}  // namespace ui_home
