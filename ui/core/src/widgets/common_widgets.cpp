/*
 * Holds the logic behind several small widgets, while their drawing is left to whoever reads their
 * state. Objects whose state can change emit changed() after storing it, so a listener reads the
 * new values. What the core decides is asked through the window's context, whose core may be
 * absent; the built-in options then read as empty. The preset password is the one answer that
 * comes later, through a future.
 */
#include "ui_core/common_widgets.hpp"

#include <QImage>
#include <QPointer>

#include "bridge/guarded.hpp"
#include "ui_core/window_context.hpp"

namespace ui_core {

QColor FixedWidthButton::fill() const {
  return pressed_ ? QColor::fromRgba(kPressedColour) : QColor(Qt::transparent);
}

// Pressed goes before hovered, so a pressed button has border and fill in one colour.
QColor FixedWidthButton::border() const {
  if (pressed_) return QColor::fromRgba(kPressedColour);
  return hovered_ ? QColor::fromRgba(kHoverBorder) : QColor(Qt::white);
}

// Silent when nothing changed, so repeated mouse events cause no repaint.
void FixedWidthButton::set(bool hovered, bool pressed) {
  if (hovered == hovered_ && pressed == pressed_) return;
  hovered_ = hovered;
  pressed_ = pressed;
  emit changed();
}

// The count only grows, by one whole turn for each tap while mounted. The callback runs either
// way, after the signal, if one is set.
void AnimatedRotationWidget::tap() {
  if (mounted) {
    turns_ += 1;
    emit changed();
  }
  if (on_press_) on_press_();
}

ErrorBanner::ErrorBanner(std::function<void()> on_close, std::shared_ptr<ObservableText> error,
                         std::shared_ptr<ObservableBool> loading, Translator tr)
    : on_close_(std::move(on_close)),
      error_(std::move(error)),
      loading_(std::move(loading)),
      tr_(std::move(tr)) {
  // The banner holds a share of both objects, so they live as long as it listens.
  connect(error_.get(), &ObservableText::changed, this, &ErrorBanner::changed);
  connect(loading_.get(), &ObservableBool::changed, this, &ErrorBanner::changed);
}

namespace {
QString buildin_option(WindowContext& w, const QString& key) {
  auto* impl = w.ffi().impl();
  return impl ? bridge::call_guarded(ui_abi::Op::mainGetBuildinOption,
                                     [&] { return impl->mainGetBuildinOption(key); })
              : QString();
}
}  // namespace

PoweredBy::PoweredBy(WindowContext& w) : w_(w) {
  // Shown unless the option is exactly Y; an empty answer, as without a core, leaves it on.
  shown = buildin_option(w, QStringLiteral("hide-powered-by-me")) != QLatin1String("Y");
  text = w.translate(QStringLiteral("powered_by_me"));
}

void PoweredBy::open() { w_.openLink(kSite); }

bool presetPasswordWarningShown(bool preset, const QString& remove_option) {
  return preset && remove_option != QLatin1String("Y");
}

PresetPasswordWarning::PresetPasswordWarning(WindowContext& w) {
  title = w.translate(QStringLiteral("Security Alert"));
  message = w.translate(QStringLiteral("preset_password_warning"));
  auto* impl = w.ffi().impl();
  if (!impl) {
    settle(QStringLiteral("error"), QStringLiteral("Error: no core"));
    return;
  }
  const QString remove = buildin_option(w, QStringLiteral("remove-preset-password-warning"));
  QFuture<bool> preset;
  try {
    preset = impl->isPresetPassword();
  } catch (const std::exception& e) {
    settle(QStringLiteral("error"), QStringLiteral("Error: ") + QString::fromUtf8(e.what()));
    return;
  }
  // No context object: the answer may come after the warning is gone (its page closed),
  // and a continuation whose context died is an error of Qt's own.
  QPointer<PresetPasswordWarning> self(this);
  // Takes the future and not the bool, because a continuation on the plain value is skipped when
  // the future holds an exception. Here result() rethrows it and it becomes the error state.
  preset.then([self, remove](QFuture<bool> f) {
    if (!self) return;
    try {
      self->settle(presetPasswordWarningShown(f.result(), remove) ? QStringLiteral("warning")
                                                                  : QStringLiteral("none"));
    } catch (const std::exception& e) {
      self->settle(QStringLiteral("error"), QStringLiteral("Error: ") + QString::fromUtf8(e.what()));
    }
  });
}

void PresetPasswordWarning::settle(QString state, QString error) {
  state_ = std::move(state);
  error_ = std::move(error);
  emit changed();
}

QFuture<std::optional<QString>> resolveLogoAsset(bool dark, const QString& root) {
  const QString candidates[] = {dark ? QStringLiteral("logo_dark.png") : QStringLiteral("logo_light.png"),
                                QStringLiteral("logo.png")};
  // The file for the theme goes first, logo.png second, and each must decode, not just exist. With
  // only logo.png present the answer is assets/logo.png, whatever the root. The root is joined as
  // it stands, so it needs its trailing separator.
  for (const QString& file : candidates)
    if (!QImage(root + file).isNull())
      return QtFuture::makeReadyFuture(std::optional<QString>(QStringLiteral("assets/") + file));
  return QtFuture::makeReadyFuture(std::optional<QString>());
}

}  // namespace ui_core
