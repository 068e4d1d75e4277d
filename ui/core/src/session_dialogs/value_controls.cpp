#include "ui_core/value_controls.hpp"

#include <algorithm>

namespace ui_core {

QString rectValueThumbText(double min, double max, double t, const QString& unit,
                           const std::function<double(double)>& formatter) {
  const double shown = formatter ? formatter(t) : min + t * (max - min);
  return QString::number(roundHalfAway(shown)) + unit;
}

namespace {

// A whole number of the field, or none.
std::optional<int> parsed(const QString& text) {
  bool ok = false;
  const int v = text.toInt(&ok);
  return ok ? std::optional<int>(v) : std::nullopt;
}

}  // namespace

TrackpadSpeedWidget::TrackpadSpeedWidget(TimerFactory& timers, std::shared_ptr<int> value,
                                         std::function<void(int)> onDebouncer,
                                         std::function<void(const QString&)> onChanged,
                                         std::function<void(const QString&)> onSubmitted)
    : value_(std::move(value)),
      text_(QString::number(*value_)),
      on_debouncer_(std::move(onDebouncer)),
      on_changed_(std::move(onChanged)),
      on_submitted_(std::move(onSubmitted)),
      debouncer_speed_(timers, kValueControlQuietMs, *value_, [this](const int& v) {
        if (on_debouncer_) on_debouncer_(v);
      }) {}

void TrackpadSpeedWidget::updateValue(int v) {
  *value_ = std::clamp(v, kMin, kMax);
  text_ = QString::number(*value_);
  if (on_debouncer_) debouncer_speed_.set(*value_);
  emit changed();
  if (on_changed_) on_changed_(text_);
}

void TrackpadSpeedWidget::updateTextValue(const QString& text) {
  text_ = text;
  if (on_changed_) on_changed_(text);
  // Typing moves the slider but stores nothing.
  if (auto v = parsed(text); v && *v >= kMin && *v <= kMax) *value_ = *v;
  emit changed();
}

void TrackpadSpeedWidget::submitTextValue(const QString& text) {
  if (on_submitted_) return on_submitted_(text);
  if (on_changed_) return;
  if (auto v = parsed(text)) updateValue(*v);
}

EdgeThicknessControl::EdgeThicknessControl(double value, std::function<void(double)> onChanged)
    : value_(value), on_changed_(std::move(onChanged)) {}

QString EdgeThicknessControl::thumbText() const {
  return rectValueThumbText(kMin, kMax, (std::clamp(value_, kMin, kMax) - kMin) / (kMax - kMin),
                            QStringLiteral("px"));
}

QString EdgeThicknessControl::spokenValue() const {
  return QString::number(roundHalfAway(value_)) + QStringLiteral("px");
}

void EdgeThicknessControl::move(double v) {
  if (!on_changed_) return;
  value_ = v;
  emit changed();
  on_changed_(v);
}

CustomImageQualityWidget::CustomImageQualityWidget(
    TimerFactory& timers, Inputs in, const std::function<QString(const QString&)>& translate)
    : show_fps(in.showFps),
      show_more(in.showMore),
      bitrate_label(translate(QStringLiteral("Bitrate"))),
      more_label(translate(QStringLiteral("More"))),
      fps_label(translate(QStringLiteral("FPS"))),
      on_quality_(std::move(in.onQuality)),
      on_fps_(std::move(in.onFps)),
      quality_(in.quality),
      fps_(in.fps),
      more_(in.quality > kMaxLimited),
      quality_debouncer_(timers, kValueControlQuietMs, quality_,
                         [this](const double& v) {
                           if (on_quality_) on_quality_(v);
                         }),
      fps_debouncer_(timers, kValueControlQuietMs, fps_, [this](const double& v) {
        if (on_fps_) on_fps_(v);
      }) {}

void CustomImageQualityWidget::setQuality(double v) {
  if (!on_quality_) return;
  quality_ = std::clamp(v, kMinQuality, qualityMax());
  emit changed();
  quality_debouncer_.set(quality_);
}

void CustomImageQualityWidget::setFps(double v) {
  if (!on_fps_) return;
  fps_ = std::clamp(v, kMinFps, kMaxFps);
  emit changed();
  fps_debouncer_.set(fps_);
}

void CustomImageQualityWidget::onMoreChanged(const QVariant& v) {
  if (!v.isValid() || v.isNull()) return;
  more_ = v.toBool();
  if (!more_ && quality_ > kMaxLimited) quality_ = kMaxLimited;
  emit changed();
  quality_debouncer_.set(quality_);
}

std::unique_ptr<CustomImageQualityWidget> customImageQualityWidget(
    TimerFactory& timers, CustomImageQualityWidget::Inputs in,
    const std::function<QString(const QString&)>& translate) {
  using W = CustomImageQualityWidget;
  const double max = in.showMore ? W::kMaxMore : W::kMaxLimited;
  if (!std::isfinite(in.quality) || in.quality < W::kMinQuality || in.quality > max)
    in.quality = 50;
  if (!std::isfinite(in.fps) || in.fps < W::kMinFps || in.fps > W::kMaxFps) in.fps = 60;
  return std::make_unique<W>(timers, std::move(in), translate);
}

}  // namespace ui_core
