#pragma once
// The Display tab: the user's default session settings (view, scroll and image quality
// styles, codec, trackpad speed, privacy-mode implementation and the other defaults), read
// afresh at every build. The custom quality, frame rate and trackpad speed are stored one
// second after the last move by debouncers the tab owns, so a write still waiting survives
// a rebuild of the rows (which then show the waiting value).
#include <QFuture>
#include <QString>

#include <memory>
#include <vector>

#include "../controls/tab_state.hpp"
#include "control_row.hpp"
#include "ui_core/value_controls.hpp"

namespace ui_settings {

// The user default options and the one local option among the "other" defaults.
QString getOtherDefaultSettingOption(ui_core::WindowContext& w, const QString& key);
QFuture<void> setOtherDefaultSettingOption(ui_core::WindowContext& w, const QString& key, const QString& value);
bool isOtherDefaultSettingReadOnly(ui_core::WindowContext& w, const QString& key);

// The trackpad speed control of the Display tab: the landed control's rules, and every
// value it takes (a slider move, Enter with a number) handed to the tab's debouncer.
class TrackpadSpeedRow : public QObject {
  Q_OBJECT
  Q_PROPERTY(int value READ value NOTIFY changed)
  Q_PROPERTY(QString text READ text NOTIFY changed)
  Q_PROPERTY(int minimum READ minimum CONSTANT)
  Q_PROPERTY(int maximum READ maximum CONSTANT)
  Q_PROPERTY(int stepSize READ stepSize CONSTANT)
 public:
  TrackpadSpeedRow(ui_core::TimerFactory& timers, int shown, std::function<void(int)> taken, WriteGate gate);
  int value() const { return widget_->value(); }
  QString text() const { return widget_->text(); }
  int minimum() const { return widget_->minimum(); }
  int maximum() const { return widget_->maximum(); }
  int stepSize() const { return widget_->stepSize(); }
  Q_INVOKABLE void moveSlider(double v);
  Q_INVOKABLE void updateTextValue(const QString& text);
  Q_INVOKABLE void submitTextValue(const QString& text);

 signals:
  void changed();

 private:
  std::function<void(int)> taken_;
  WriteGate gate_;
  std::unique_ptr<ui_core::TrackpadSpeedWidget> widget_;
};

class DisplayTabState : public SettingsTabState {
  Q_OBJECT
 public:
  explicit DisplayTabState(SettingsPageState& page);
  ~DisplayTabState() override;

  // Tests: the debounced values waiting.
  bool writePending() const { return quality_.pending() || fps_.pending() || speed_.pending(); }

 protected:
  void build(std::vector<std::unique_ptr<SettingsCard>>& cards) override;

 private:
  QString stored(const QString& key) const;
  bool fixed(const QString& key) const;
  void store(const QString& key, const QString& value, bool rebuild_after);
  void radios(SettingsCard& card, const QString& key, const std::vector<std::pair<QString, QString>>& choices,
              const QString& current, bool enabled);
  void viewStyle(std::vector<std::unique_ptr<SettingsCard>>& cards);
  void scrollStyle(std::vector<std::unique_ptr<SettingsCard>>& cards);
  void imageQuality(std::vector<std::unique_ptr<SettingsCard>>& cards);
  void codec(std::vector<std::unique_ptr<SettingsCard>>& cards);
  void trackpadSpeed(std::vector<std::unique_ptr<SettingsCard>>& cards);
  void privacyModeImpl(std::vector<std::unique_ptr<SettingsCard>>& cards);
  void other(std::vector<std::unique_ptr<SettingsCard>>& cards);

  ui_core::Debouncer<double> quality_, fps_;
  ui_core::Debouncer<int> speed_;
};

std::unique_ptr<QObject> make_display_tab(SettingsPageState& page);

}  // namespace ui_settings
