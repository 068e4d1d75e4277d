#include "ui_remote/custom_scale_controls.hpp"

#include <algorithm>
#include <cmath>

#include "bridge/call.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/window_context.hpp"
#include "ui_models/canvas_model.hpp"
#include "ui_models/custom_scale.hpp"
#include "ui_models/session.hpp"

namespace ui_remote {

namespace {

constexpr double kThird = 1.0 / 3.0;
// Positions this close to the third are 100 %.
constexpr double kSnap = 0.006;

void applyFailed(const std::exception& e) {
  JVQ_WARN(kLogTarget, "[CustomScale] Apply failed: {}", e.what());
}

}  // namespace

double mapPercentToPos(int percent) {
  const int q = ui_models::clampCustomScalePercent(percent);
  if (q > 100) return kThird + (q - 100) / 900.0 * (2.0 / 3.0);
  return (q - 5) / 95.0 * kThird;
}

int mapPosToPercent(double x) {
  if (!(x > 0)) return ui_models::kMinCustomScalePercent;
  if (x >= 1) return ui_models::kMaxCustomScalePercent;
  const double p = x <= kThird ? 5 + (x / kThird) * 95 : 100 + ((x - kThird) / (2.0 / 3.0)) * 900;
  return ui_models::clampCustomScalePercent(static_cast<std::int64_t>(std::round(p)));
}

double snapNormalizedPos(double x) {
  if (std::abs(x - kThird) <= kSnap) return kThird;
  if (!(x >= 0)) return 0;
  return std::min(x, 1.0);
}

void applyCustomScale(ui_models::FFI& ffi, int percent, std::function<void(int)> done) {
  const int p = ui_models::clampCustomScalePercent(percent);
  QPointer<ui_models::FFI> f(&ffi);
  const QUuid session = ffi.session();
  auto rescale = [f, p, done] {
    if (!f) return;
    bridge::when_done(
        f->canvasModel()->updateViewStyle(), f.data(),
        [p, done] {
          if (done) done(p);
        },
        applyFailed);
  };
  auto custom = [f, session, rescale] {
    if (!f) return;
    bridge::when_done(
        f->impl().sessionGetViewStyle(session), f.data(),
        [f, session, rescale](const std::optional<QString>& style) {
          if (!f) return;
          if (style == QStringLiteral("custom")) return rescale();
          bridge::when_done(f->impl().sessionSetViewStyle(session, QStringLiteral("custom")),
                            f.data(), rescale, applyFailed);
        },
        applyFailed);
  };
  bridge::when_done(ffi.impl().sessionSetUiOption(session, QStringLiteral("custom_scale_percent"),
                                                  QString::number(p)),
                    &ffi, custom, applyFailed);
}

CustomScaleControls::CustomScaleControls(ui_models::FFI& ffi, std::function<void(int)> onChanged)
    : ffi_(&ffi),
      on_changed_(std::move(onChanged)),
      debouncer_scale_(ffi.window().timers(), kStoreDelayMs, ui_models::kDefaultCustomScalePercent,
                       [this](const int& p) { applyScale(p); }) {
  auto& w = ffi.window();
  slider_label = w.translate(QStringLiteral("Custom scale slider"));
  decrease_tip = w.translate(QStringLiteral("Decrease"));
  increase_tip = w.translate(QStringLiteral("Increase"));
}

CustomScaleControls::~CustomScaleControls() {
  // The percent the user last chose is not lost with the row.
  if (debouncer_scale_.pending() && ffi_) applyCustomScale(*ffi_, debouncer_scale_.value());
  debouncer_scale_.cancel();
}

void CustomScaleControls::readStored() {
  if (!ffi_) return;
  QPointer<CustomScaleControls> self(this);
  bridge::when_done(
      ui_models::getSessionCustomScalePercent(ffi_->impl(), ffi_->session()), this,
      [self](int percent) {
        if (!self || self->moved_) return;
        self->scale_value_ = percent;
        self->slider_position_ = mapPercentToPos(percent);
        self->debouncer_scale_.reset(percent);
        emit self->changed();
      },
      [](const std::exception& e) {
        JVQ_WARN(kLogTarget, "[CustomScale] Failed to get initial value: {}", e.what());
      });
}

void CustomScaleControls::onSliderChanged(double v) {
  const double pos = snapNormalizedPos(v);
  const int p = mapPosToPercent(pos);
  if (p == scale_value_ && pos == slider_position_) return;
  moved_ = true;
  slider_position_ = pos;
  scale_value_ = p;
  emit changed();
  if (on_changed_) on_changed_(p);
  debouncer_scale_.set(p);
}

void CustomScaleControls::nudgeScale(int step) {
  const int p = ui_models::clampCustomScalePercent(static_cast<std::int64_t>(scale_value_) + step);
  moved_ = true;
  scale_value_ = p;
  slider_position_ = mapPercentToPos(p);
  emit changed();
  if (on_changed_) on_changed_(p);
  debouncer_scale_.set(p);
}

QString CustomScaleControls::thumbText(double pos) const {
  return QString::number(mapPosToPercent(pos)) + QLatin1Char('%');
}

void CustomScaleControls::applyScale(int percent) {
  if (!ffi_) return;
  scale_value_ = ui_models::clampCustomScalePercent(percent);
  emit changed();
  QPointer<CustomScaleControls> self(this);
  applyCustomScale(*ffi_, scale_value_, [self](int p) {
    if (self && self->on_changed_) self->on_changed_(p);
  });
}

}  // namespace ui_remote
