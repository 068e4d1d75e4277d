#pragma once
// Small controls that edit one number with a slider and show it as text: the trackpad
// speed, the edge-scroll thickness and the custom image quality. They take their values and
// handlers from the caller and store nothing themselves, so the settings and a running
// session's toolbar share them. Window thread.
#include <QObject>
#include <QString>
#include <QVariant>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "ui_core/timers.hpp"

namespace ui_core {

// Holds the last value and hands it to its handler once it has stayed unchanged for the
// quiet period. A value equal to the held one changes nothing; dropping the debouncer
// drops a value still waiting.
template <class T>
class Debouncer {
 public:
  Debouncer(TimerFactory& timers, std::int64_t quiet_ms, T initial,
            std::function<void(const T&)> handler)
      : timers_(timers), quiet_ms_(quiet_ms), value_(std::move(initial)),
        handler_(std::move(handler)) {}

  const T& value() const { return value_; }
  bool pending() const { return timer_ && timer_->active(); }

  void set(const T& v) {
    if (v == value_) return;
    value_ = v;
    timer_ = timers_.single_shot(quiet_ms_, [this] {
      if (handler_) handler_(value_);
    });
  }
  // The held value is the one given, with nothing waiting (a value read later than made).
  void reset(const T& v) {
    timer_.reset();
    value_ = v;
  }
  void cancel() { timer_.reset(); }
  // A value still waiting goes to the handler now.
  void flush() {
    if (!pending()) return;
    timer_.reset();
    if (handler_) handler_(value_);
  }

 private:
  TimerFactory& timers_;
  std::int64_t quiet_ms_;
  T value_;
  std::function<void(const T&)> handler_;
  std::unique_ptr<Timer> timer_;
};

// The settings' sliders store a value once it has rested this long.
inline constexpr std::int64_t kValueControlQuietMs = 1000;

// What the value thumb of a slider prints at position `t` (0 to 1): `formatter`'s number,
// else min + t * (max - min), rounded, then `unit`.
QString rectValueThumbText(double min, double max, double t, const QString& unit,
                           const std::function<double(double)>& formatter = {});

// Rounds halves away from zero, as the sliders' values are shown.
inline std::int64_t roundHalfAway(double v) { return static_cast<std::int64_t>(std::round(v)); }

class TrackpadSpeedWidget : public QObject {
  Q_OBJECT
  Q_PROPERTY(int value READ value NOTIFY changed)
  Q_PROPERTY(QString text READ text NOTIFY changed)
  Q_PROPERTY(int minimum READ minimum CONSTANT)
  Q_PROPERTY(int maximum READ maximum CONSTANT)
  Q_PROPERTY(int stepSize READ stepSize CONSTANT)
 public:
  static constexpr int kMin = 10, kMax = 1000, kStep = 10;

  // `value`: the caller's holder, which it reads the result from.
  TrackpadSpeedWidget(TimerFactory& timers, std::shared_ptr<int> value,
                      std::function<void(int)> onDebouncer = {},
                      std::function<void(const QString&)> onChanged = {},
                      std::function<void(const QString&)> onSubmitted = {});

  int value() const { return *value_; }
  QString text() const { return text_; }
  int minimum() const { return kMin; }
  int maximum() const { return kMax; }
  int stepSize() const { return kStep; }

  Q_INVOKABLE void updateValue(int v);
  // The slider's position.
  Q_INVOKABLE void moveSlider(double v) { updateValue(static_cast<int>(roundHalfAway(v))); }
  // Each edit of the field.
  Q_INVOKABLE void updateTextValue(const QString& text);
  // Enter in the field.
  Q_INVOKABLE void submitTextValue(const QString& text);

 signals:
  void changed();

 private:
  std::shared_ptr<int> value_;
  QString text_;
  std::function<void(int)> on_debouncer_;
  std::function<void(const QString&)> on_changed_, on_submitted_;
  Debouncer<int> debouncer_speed_;
};

// The edge-scroll thickness, 20 to 150 px; without a handler the slider is disabled.
class EdgeThicknessControl : public QObject {
  Q_OBJECT
  Q_PROPERTY(double value READ value NOTIFY changed)
  Q_PROPERTY(bool enabled READ enabled CONSTANT)
  Q_PROPERTY(QString thumbText READ thumbText NOTIFY changed)
  Q_PROPERTY(QString spokenValue READ spokenValue NOTIFY changed)
  Q_PROPERTY(double minimum READ minimum CONSTANT)
  Q_PROPERTY(double maximum READ maximum CONSTANT)
 public:
  static constexpr double kMin = 20, kMax = 150;

  EdgeThicknessControl(double value, std::function<void(double)> onChanged = {});
  double value() const { return value_; }
  bool enabled() const { return static_cast<bool>(on_changed_); }
  double minimum() const { return kMin; }
  double maximum() const { return kMax; }
  QString thumbText() const;
  QString spokenValue() const;
  // Each move of the slider.
  Q_INVOKABLE void move(double v);

 signals:
  void changed();

 private:
  double value_;
  std::function<void(double)> on_changed_;
};

// The custom image quality (a bitrate percent) and, where shown, the frame rate; each is
// handed on once it has rested for a second.
class CustomImageQualityWidget : public QObject {
  Q_OBJECT
  Q_PROPERTY(double quality READ quality NOTIFY changed)
  Q_PROPERTY(double fps READ fps NOTIFY changed)
  Q_PROPERTY(bool more READ more NOTIFY changed)
  Q_PROPERTY(bool showFps MEMBER show_fps CONSTANT)
  Q_PROPERTY(bool showMore MEMBER show_more CONSTANT)
  Q_PROPERTY(double qualityMax READ qualityMax NOTIFY changed)
  Q_PROPERTY(int qualityDivisions READ qualityDivisions NOTIFY changed)
  Q_PROPERTY(bool qualityEnabled READ qualityEnabled CONSTANT)
  Q_PROPERTY(bool fpsEnabled READ fpsEnabled CONSTANT)
  Q_PROPERTY(QString bitrateLabel MEMBER bitrate_label CONSTANT)
  Q_PROPERTY(QString moreLabel MEMBER more_label CONSTANT)
  Q_PROPERTY(QString fpsLabel MEMBER fps_label CONSTANT)
 public:
  static constexpr double kMinQuality = 10, kMaxLimited = 100, kMaxMore = 2000;
  static constexpr double kMinFps = 5, kMaxFps = 120;

  struct Inputs {
    double quality = 50, fps = 60;
    std::function<void(double)> onQuality, onFps;
    bool showFps = false, showMore = false;
  };
  CustomImageQualityWidget(TimerFactory& timers, Inputs in,
                           const std::function<QString(const QString&)>& translate);

  double quality() const { return quality_; }
  double fps() const { return fps_; }
  bool more() const { return more_; }
  double qualityMax() const { return more_ ? kMaxMore : kMaxLimited; }
  int qualityDivisions() const { return more_ ? 199 : 18; }
  bool qualityEnabled() const { return static_cast<bool>(on_quality_); }
  bool fpsEnabled() const { return static_cast<bool>(on_fps_); }

  Q_INVOKABLE void setQuality(double v);
  Q_INVOKABLE void setFps(double v);
  // The More box; an absent value (undefined) is ignored.
  Q_INVOKABLE void onMoreChanged(const QVariant& v);

  const bool show_fps, show_more;
  QString bitrate_label, more_label, fps_label;

 signals:
  void changed();

 private:
  std::function<void(double)> on_quality_, on_fps_;
  double quality_, fps_;
  bool more_;
  Debouncer<double> quality_debouncer_, fps_debouncer_;
};

// `customImageQualityWidget`: the control with its opening values checked (a quality out of
// 10..max or a frame rate out of 5..120 opens at 50 or 60).
std::unique_ptr<CustomImageQualityWidget> customImageQualityWidget(
    TimerFactory& timers, CustomImageQualityWidget::Inputs in,
    const std::function<QString(const QString&)>& translate);

}  // namespace ui_core
