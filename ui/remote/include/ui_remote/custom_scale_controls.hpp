#pragma once
// The custom scale row of the display menu: a slider from 5 % to 1000 % with a step button
// on each side. The slider's normalised position is not linear in the percent: its first
// third covers 5 % to 100 %, the rest 100 % to 1000 %, and positions close to the third
// snap to 100 %. A percent is stored for the session 300 ms after the last change, the view
// style becomes "custom" and the canvas is rescaled. Window thread.
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

#include "ui_core/value_controls.hpp"

namespace ui_models {
class FFI;
}

namespace ui_remote {

double mapPercentToPos(int percent);
int mapPosToPercent(double pos);
double snapNormalizedPos(double pos);

// Stores `percent` for the session, switches its view style to "custom" and rescales the
// canvas; then `done` with the percent (not when a step fails, which is logged).
void applyCustomScale(ui_models::FFI& ffi, int percent, std::function<void(int)> done = {});

class CustomScaleControls : public QObject {
  Q_OBJECT
  Q_PROPERTY(int scaleValue READ scaleValue NOTIFY changed)
  Q_PROPERTY(double sliderPosition READ sliderPosition NOTIFY changed)
  Q_PROPERTY(QString sliderLabel MEMBER slider_label CONSTANT)
  Q_PROPERTY(QString decreaseTip MEMBER decrease_tip CONSTANT)
  Q_PROPERTY(QString increaseTip MEMBER increase_tip CONSTANT)
 public:
  static constexpr std::int64_t kStoreDelayMs = 300;
  static constexpr int kDivisions = 995;

  // `onChanged`: each percent shown by a move and each one stored.
  CustomScaleControls(ui_models::FFI& ffi, std::function<void(int)> onChanged = {});
  // A percent still waiting is stored now.
  ~CustomScaleControls() override;

  int scaleValue() const { return scale_value_; }
  double sliderPosition() const { return slider_position_; }
  // Reads the stored percent once; a read that lands after the user's first move is dropped.
  void readStored();

  Q_INVOKABLE void onSliderChanged(double v);
  Q_INVOKABLE void nudgeScale(int step);
  // What the thumb shows at a position.
  Q_INVOKABLE QString thumbText(double pos) const;

  QString slider_label, decrease_tip, increase_tip;

 signals:
  void changed();

 private:
  void applyScale(int percent);
  QPointer<ui_models::FFI> ffi_;
  std::function<void(int)> on_changed_;
  int scale_value_ = 100;
  double slider_position_ = 0;
  bool moved_ = false;
  ui_core::Debouncer<int> debouncer_scale_;
};

}  // namespace ui_remote
