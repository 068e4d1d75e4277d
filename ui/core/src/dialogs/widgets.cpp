#include "ui_core/widgets.hpp"

#include <QPointer>

#include "bridge/call.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"

namespace ui_core {

void Toasts::show(const QString& text, std::optional<ToastKind> kind, double align_y) {
  if (!overlay_) return;
  std::unique_ptr<ToastModel, Later> model(new ToastModel());
  model->text = text;
  model->product = product_;
  model->kind =
      static_cast<int>(kind.value_or(product_ ? vqk_toast_kind_of(text) : ToastKind::Info));
  model->align_y = product_ ? -0.86 : align_y;
  ToastModel* m = model.get();
  Shown s{std::move(model), nullptr, nullptr, {}};
  if (product_) {
    // One slot: the shown toast goes at once, without its exit.
    clearToasts();
    s.timer = timers_.single_shot(kProductMs, [this, m] {
      m->leave();
      for (auto& x : shown_)
        if (x.model.get() == m)
          x.exit = timers_.single_shot(kProductExitMs, [this, m] { drop(m); });
    });
  } else {
    s.timer = timers_.single_shot(kClassicMs, [this, m] { drop(m); });
  }
  shown_.push_back(std::move(s));
  emit entriesChanged();
}

void Toasts::showFor(const QString& text, std::int64_t duration_ms, ToastKind kind) {
  if (!overlay_) return;
  std::unique_ptr<ToastModel, Later> model(new ToastModel());
  model->text = text;
  model->loading = text.isEmpty();
  model->product = product_;
  model->kind = static_cast<int>(kind);
  ToastModel* m = model.get();
  clearToasts();
  Shown s{std::move(model), nullptr, nullptr, {}};
  s.timer = timers_.single_shot(duration_ms, [this, m] { drop(m); });
  shown_.push_back(std::move(s));
  emit entriesChanged();
}

void Toasts::drop(ToastModel* m) {
  // Called from the toast's own timer, which may not go while it runs.
  QMetaObject::invokeMethod(
      this,
      [this, m] {
        for (auto it = shown_.begin(); it != shown_.end(); ++it)
          if (it->model.get() == m) {
            std::function<void()> closed = std::move(it->on_closed);
            shown_.erase(it);
            emit entriesChanged();
            if (closed) closed();
            return;
          }
      },
      Qt::QueuedConnection);
}

void Toasts::clearToasts() {
  std::erase_if(shown_, [](const Shown& s) { return !s.model->sticky; });
}

Toasts::Notice Toasts::showNotice(const QString& icon, NoticeContent content, std::function<void()> onClosed) {
  if (!overlay_) return {nullptr, [] {}};
  std::unique_ptr<ToastModel, Later> model(new ToastModel());
  model->sticky = true;
  model->product = product_;
  model->icon = icon;
  model->align_y = -1;
  model->setContent(std::move(content));
  ToastModel* m = model.get();
  shown_.push_back(Shown{std::move(model), nullptr, nullptr, std::move(onClosed)});
  emit entriesChanged();
  QPointer<Toasts> self(this);
  auto closing = std::make_shared<bool>(false);
  auto close = [self, m, closing] {
    if (!self || *closing) return;
    for (auto& s : self->shown_)
      if (s.model.get() == m) {
        *closing = true;
        // Its exit plays, then it goes.
        m->leave();
        s.exit = self->timers_.single_shot(kProductExitMs, [self, m] {
          if (self) self->drop(m);
        });
        return;
      }
  };
  return {m, close};
}

void Toasts::closeAll() {
  std::vector<Shown> gone;
  gone.swap(shown_);
  emit entriesChanged();
  for (Shown& s : gone)
    if (s.on_closed) s.on_closed();
}

QList<QObject*> Toasts::entries() const {
  QList<QObject*> out;
  for (const auto& s : shown_) out << s.model.get();
  return out;
}

CodeFieldModel::CodeFieldModel(Kind kind, const Translator& tr) : kind_(kind) {
  if (kind == TwoFa) {
    title = tr(QStringLiteral("2FA code"));
    message = tr(QStringLiteral("2FA code must be 6 digits."));
  } else {
    title = tr(QStringLiteral("Verification code"));
    help_text = tr(QStringLiteral("verification_tip"));
    message = tr(QStringLiteral("Email verification code must be 6 characters."));
  }
}

bool CodeFieldModel::allDigits() const {
  for (QChar c : text_)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  return true;
}

bool CodeFieldModel::ready() const {
  if (kind_ == TwoFa) return text_.size() == 6 && allDigits();
  return text_.size() == 6;
}

void CodeFieldModel::setText(const QString& text) {
  QString next = text;
  // The two-factor field lets digits through only.
  if (kind_ == TwoFa)
    next.removeIf([](QChar c) { return c < QLatin1Char('0') || c > QLatin1Char('9'); });
  if (next == text_) return;
  text_ = next;
  const QString trimmed = text_.trimmed();
  if (trimmed != last_reported_) {
    handle(trimmed);
    last_reported_ = trimmed;
  }
  emit changed();
}

void CodeFieldModel::handle(const QString&) {
  if (on_changed) on_changed();
  if (text_.size() > 6) {
    error_.value = message;
    return;
  }
  if (kind_ == TwoFa) {
    if (!allDigits()) {
      error_.value = message;
      return;
    }
    if (ready()) {
      if (ready_callback) ready_callback();
      return;
    }
    error_.value.reset();
    return;
  }
  if (text_.size() == 6) {
    if (ready_callback) ready_callback();
    return;
  }
  error_.value.reset();
}

PasswordFieldModel::PasswordFieldModel(const Translator& tr, std::optional<QString> title,
                                       std::optional<QString> hint)
    : title(tr(title.value_or(QStringLiteral("Password")))),
      hint(tr(hint.value_or(QStringLiteral("Enter your password")))) {}

void StrengthModel::setPassword(const QString& p) {
  password_ = p;
  s_ = password_strength(p);
  emit changed();
}

QColor StrengthModel::colour() const {
  if (s_ < 0.33) return product ? QColor::fromRgba(0xFFFF9F0A) : QColor(Qt::yellow);
  if (s_ < 0.67) return product ? QColor::fromRgba(0xFF0A84FF) : QColor(Qt::blue);
  return product ? QColor::fromRgba(0xFF34C759) : QColor(Qt::green);
}

QString StrengthModel::label() const {
  switch (strength_level(password_, s_)) {
    case StrengthLevel::Weak:
      return tr_(QStringLiteral("Weak"));
    case StrengthLevel::Medium:
      return tr_(QStringLiteral("Medium"));
    case StrengthLevel::Strong:
      return tr_(QStringLiteral("Strong"));
    default:
      return {};
  }
}

RemoteBlockModel::RemoteBlockModel(std::shared_ptr<ObservableBool> flag,
                                   std::function<void(ObservableBool&)> decide)
    : flag_(std::move(flag)), decide_(std::move(decide)) {
  connect(flag_.get(), &ObservableBool::changed, this, &RemoteBlockModel::changed);
}

AvatarModel::AvatarModel(const QString& avatar) {
  AvatarSource s = avatar_source(avatar);
  if (s.kind == AvatarSource::Data) {
    source =
        QUrl(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(s.bytes.toBase64()));
    fallback = false;
  } else if (s.kind == AvatarSource::Network) {
    source = QUrl(s.url);
    fallback = false;
  }
}

FutureBox::FutureBox(QFuture<QVariant> future) {
  bridge::when_done(
      future, this,
      [this](QVariant v) {
        value_ = std::move(v);
        ready_ = true;
        emit changed();
      },
      [](const std::exception& e) { JVQ_DEBUG(kLogTarget, "futureBuilder: {}", e.what()); });
}

}  // namespace ui_core
