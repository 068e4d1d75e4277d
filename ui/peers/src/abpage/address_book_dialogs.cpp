#include "ui_peers/address_book_dialogs.hpp"

#include <QQuickItem>
#include <QRegularExpression>
#include <QUrl>

#include "bridge/call.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/book_dialogs.hpp"
#include "ui_core/dialogs.hpp"
#include "ui_core/rules.hpp"
#include "ui_core/theme.hpp"
#include "ui_core/window_context.hpp"
#include "ui_peers/address_book_tag.hpp"
#include "ui_peers/address_books.hpp"
#include "ui_remote/menu_entry_button.hpp"
#include "ui_remote/menu_route.hpp"
#include "ui_remote/show_menu.hpp"

namespace ui_peers {

namespace {

QUrl view(const char* file) { return QUrl(QStringLiteral("qrc:/qt/qml/Quillon/Peers/") + QString::fromLatin1(file)); }

template <class Model>
void show_dialog(ui_core::WindowContext& w, std::unique_ptr<Model> model, const char* file) {
  Model* m = model.get();
  ui_core::DialogRequest request;
  request.view = view(file);
  request.content = std::move(model);
  request.made = [m](ui_core::Dialog& d) {
    m->attach(d);
    d.on_submit = [m] { m->submit(); };
    d.on_cancel = [m] { m->cancel(); };
  };
  (void)w.dialogs().show(std::move(request));
}

}  // namespace

void showAbMenu(ui_core::WindowContext& w, QQuickItem& item, const ui_remote::MenuEntries& entries, QPointF at) {
  ui_remote::MenuConfig config;
  config.product = w.product();
  (void)ui_remote::showMenuAt(item, entries, config, at,
                              config.product ? ui_remote::productMenuOptions(w.theme().dark())
                                             : ui_remote::classicMenuOptions());
}

std::optional<QString> tagRenameError(const QString& name, const QString& current, const QStringList& tags,
                                      const std::function<QString(const QString&)>& translate) {
  const QString n = name.trimmed();
  if (n.isEmpty()) return translate(QStringLiteral("Can not be empty"));
  if (n != current && tags.contains(n)) return translate(QStringLiteral("Already exists"));
  return std::nullopt;
}

ui_remote::MenuEntries tagChipMenu(ui_core::WindowContext& w, AbModel& model, const QString& name) {
  QPointer<AbModel> m(&model);
  ui_core::WindowContext* wp = &w;
  ui_remote::MenuEntryBase::Options dismiss;
  dismiss.dismissOnClicked = true;
  auto tr = [wp](const char* k) { return wp->translate(QString::fromLatin1(k)); };
  ui_remote::MenuEntries out;
  out.push_back(ui_remote::MenuEntryButton::text(
      tr("Rename"),
      [wp, m, name] {
        if (!m) return;
        auto validator = [wp, m, name](const QString& text) -> std::optional<QString> {
          return tagRenameError(text, name, m ? m->current().tags : QStringList(),
                                [wp](const QString& k) { return wp->translate(k); });
        };
        (void)ui_core::renameDialog(
            *wp, name,
            [m, name](const QString& to) {
              if (m && to != name) (void)m->renameTag(name, to);
            },
            validator);
      },
      dismiss));
  out.push_back(ui_remote::MenuEntryButton::text(
      tr("Change Color"),
      [wp, m, name] {
        if (!m) return;
        const QRgb was = m->getCurrentAbTagColor(name);
        tagColorDialog(*wp, QColor::fromRgba(was), [m, name, was](QColor c) {
          if (m && c.rgba() != was) (void)m->setTagColor(name, c.rgba());
        });
      },
      dismiss));
  out.push_back(ui_remote::MenuEntryButton::text(
      tr("Delete"),
      [m, name] {
        if (m) (void)m->deleteTag(name);
      },
      dismiss));
  return out;
}

QStringList splitTagNames(const QString& text) {
  static const QRegularExpression kSeparators(QStringLiteral("[\\s,;\\n]+"));
  return text.trimmed().split(kSeparators, Qt::SkipEmptyParts);
}

std::optional<QString> reservedTagName(const QStringList& names, const QString& translatedUntagged) {
  for (const QString& reserved : {AbAccess::kUntagged, translatedUntagged})
    if (names.contains(reserved)) return reserved;
  return std::nullopt;
}

// --- the dialogs' common part ---

AbDialogBase::AbDialogBase(ui_core::WindowContext& w, QString t) : title(std::move(t)), w_(w) {
  cancel_ = std::make_unique<ui_core::DialogButtonModel>(w.translate(QStringLiteral("Cancel")), true,
                                                         [this] { cancel(); });
  ok_ = std::make_unique<ui_core::DialogButtonModel>(w.translate(QStringLiteral("OK")), false, [this] { submit(); });
}

void AbDialogBase::attach(ui_core::Dialog& d) { dialog_ = &d; }

void AbDialogBase::close() {
  if (dialog_) dialog_->close();
}

void AbDialogBase::setInProgress(bool on) {
  in_progress_ = on;
  emit changed();
}

// --- Add ID ---

AbAddIdDialog::AbAddIdDialog(ui_core::WindowContext& w, AbModel& model)
    : AbDialogBase(w, w.translate(QStringLiteral("Add ID"))), model_(&model) {
  takes_password = !model.current().isPersonal();
  tag_choices_ = model.current().tags;
  for (const char* k : {"Alias", "Password", "Note", "Tags", "share_warning_tip"})
    texts.insert(QString::fromLatin1(k), w.translate(QString::fromLatin1(k)));
  connect(&id_, &ui_core::IDTextEditingController::changed, this, &AbDialogBase::changed);
}

QVariantList AbAddIdDialog::tagChips() const {
  if (!model_) return {};
  return abTagChips(*model_, tag_choices_, chosen_, false, [this](const QString& k) { return w_.translate(k); });
}

void AbAddIdDialog::togglePassword() {
  password_visible_ = !password_visible_;
  emit changed();
}

void AbAddIdDialog::tapTag(const QString& name) {
  chosen_ = toggledTag(chosen_, name);
  emit changed();
}

void AbAddIdDialog::submit() {
  if (inProgress() || !model_) return;
  id_error_.clear();
  setInProgress(true);
  const QString id = id_.id();
  if (id.isEmpty()) return close();
  if (model_->idContainByCurrent(id)) {
    id_error_ = w_.translate(QStringLiteral("ID already exists"));
    return setInProgress(false);
  }
  QPointer<AbAddIdDialog> self(this);
  bridge::when_done(
      model_->addIdToCurrent(id, alias.trimmed(), takes_password ? password : QString(), chosen_, note.left(kMaxNote)),
      this,
      [self](const std::optional<QString>& error) {
        if (!self) return;
        if (!error) return self->close();
        // The model's text as it is, under the ID field.
        self->id_error_ = *error;
        self->setInProgress(false);
      },
      [self](const std::exception& e) {
        if (!self) return;
        self->id_error_ = QString::fromUtf8(e.what());
        self->setInProgress(false);
      });
}

void addIdToCurrentAb(ui_core::WindowContext& w, AbModel& model) {
  if (model.isCurrentAbFull()) return;
  show_dialog(w, std::make_unique<AbAddIdDialog>(w, model), "AbAddIdDialogView.qml");
}

// --- Add Tag ---

AbAddTagDialog::AbAddTagDialog(ui_core::WindowContext& w, AbModel& model)
    : AbDialogBase(w, w.translate(QStringLiteral("Add Tag"))), model_(&model) {
  explanation = w.translate(QStringLiteral("whitelist_sep"));
}

void AbAddTagDialog::submit() {
  if (inProgress() || !model_) return;
  setInProgress(true);
  const QStringList names = splitTagNames(text);
  if (names.isEmpty()) return close();
  if (auto reserved = reservedTagName(names, w_.translate(AbAccess::kUntagged))) {
    const QString msg = w_.translate(QStringLiteral("Tag name cannot be")) + QStringLiteral(" \"") + *reserved +
                        QLatin1Char('"');
    w_.toasts().show(msg, ui_core::ToastKind::Error);
    return setInProgress(false);
  }
  // The model reports a failed write itself, after the dialog closed.
  (void)model_->addTags(names);
  close();
}

void abAddTag(ui_core::WindowContext& w, AbModel& model) {
  show_dialog(w, std::make_unique<AbAddTagDialog>(w, model), "AbAddTagDialogView.qml");
}

// --- Edit Tag ---

EditAbTagDialog::EditAbTagDialog(ui_core::WindowContext& w, AbModel& model, QStringList tags,
                                 std::function<QFuture<void>(const QStringList&)> submit)
    : AbDialogBase(w, w.translate(QStringLiteral("Edit Tag"))),
      model_(&model),
      book_tags_(model.current().tags),
      selection_(std::move(tags)),
      on_submit_(std::move(submit)) {}

QVariantList EditAbTagDialog::tagChips() const {
  if (!model_) return {};
  return abTagChips(*model_, book_tags_, selection_, false, [this](const QString& k) { return w_.translate(k); });
}

void EditAbTagDialog::tapTag(const QString& name) {
  selection_ = toggledTag(selection_, name);
  emit changed();
}

void EditAbTagDialog::submit() {
  if (submitted_) return;
  submitted_ = true;
  setInProgress(true);
  if (!on_submit_) return close();
  QPointer<EditAbTagDialog> self(this);
  bridge::when_done(
      on_submit_(selection_), this,
      [self] {
        if (self) self->close();
      },
      [self](const std::exception& e) {
        JVQ_DEBUG(kLogTarget, "edit tags: {}", e.what());
        if (self) self->close();
      });
}

void editAbTagDialog(ui_core::WindowContext& w, AbModel& model, const QStringList& tags,
                     std::function<QFuture<void>(const QStringList&)> submit) {
  show_dialog(w, std::make_unique<EditAbTagDialog>(w, model, tags, std::move(submit)), "AbEditTagDialogView.qml");
}

// --- colour picker ---

TagColorDialog::TagColorDialog(ui_core::WindowContext& w, QColor start, std::function<void(QColor)> chosen)
    : AbDialogBase(w, QString()), color_(start), chosen_(std::move(chosen)) {
  primary_title = w.translate(QStringLiteral("Primary Color"));
  hsv_title = w.translate(QStringLiteral("HSV Color"));
}

void TagColorDialog::setColor(const QColor& c) {
  if (!c.isValid() || c == color_) return;
  color_ = c;
  emit changed();
}

QVariantList TagColorDialog::primaries() {
  // The primary swatches (each at its 500 shade) and the greys.
  static const QRgb kPrimaries[] = {0xFFF44336, 0xFFE91E63, 0xFF9C27B0, 0xFF673AB7, 0xFF3F51B5, 0xFF2196F3,
                                    0xFF03A9F4, 0xFF00BCD4, 0xFF009688, 0xFF4CAF50, 0xFF8BC34A, 0xFFCDDC39,
                                    0xFFFFEB3B, 0xFFFFC107, 0xFFFF9800, 0xFFFF5722, 0xFF795548, 0xFF9E9E9E,
                                    0xFF607D8B, 0xFF000000};
  QVariantList out;
  for (QRgb c : kPrimaries) out << QColor::fromRgba(c);
  return out;
}

void TagColorDialog::submit() {
  auto chosen = std::move(chosen_);
  const QColor c = color_;
  close();
  if (chosen) chosen(c);
}

void tagColorDialog(ui_core::WindowContext& w, QColor start, std::function<void(QColor)> chosen) {
  show_dialog(w, std::make_unique<TagColorDialog>(w, start, std::move(chosen)), "TagColorDialogView.qml");
}

}  // namespace ui_peers
