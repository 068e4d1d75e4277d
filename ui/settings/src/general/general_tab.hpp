#pragma once
// The General tab: the service, theme, language, hardware codec, audio input, recording,
// Wayland and other cards, each row by the build and the options (general_other_rows is the
// rule of the "Other" card).
#include <QFuture>
#include <QString>

#include <memory>
#include <vector>

#include "../controls/tab_state.hpp"
#include "ui_core/shared_state.hpp"
#include "ui_models/audio_input.hpp"
#include "ui_settings/settings_page.hpp"

namespace ui_settings {

// What the General tab's rows depend on besides the build.
struct GeneralFacts {
  BuildFlags build;
  bool daemonInstalled = false;
  bool monitorSwitchMain = false;  // local allow-monitor-switch-main-toolbar reads true
};
enum class RowStore { server, local, custom };
struct OptionRowSpec {
  QString label, key;
  RowStore store = RowStore::local;
  QString tip;
  int indent = 0;
  bool operator==(const OptionRowSpec&) const = default;
};
// The "Other" card's rows, in order, without the wallpaper row (it waits for the core).
std::vector<OptionRowSpec> general_other_rows(const GeneralFacts& facts);
// The language choices: "" (or "default" in a custom client) first, then the core's codes
// in its order (a repeated code keeps its place and takes the last name); an entry that is
// not two texts is skipped. Not a JSON array: none.
struct LanguageChoices {
  QStringList keys, values;
};
LanguageChoices language_choices(const QString& langs_json, const QString& default_key, const QString& default_label);

class GeneralTabState : public SettingsTabState {
  Q_OBJECT
 public:
  static constexpr std::int64_t kServiceButtonPauseMs = 1000;
  explicit GeneralTabState(SettingsPageState& page);
  // The language card waits for the core's list; done once it is there.
  QFuture<void> languagesLoaded() const { return langs_loaded_; }
  QFuture<void> wallpaperKnown() const { return wallpaper_known_; }
  // Done once the core said whether a Wayland screen selection is stored.
  QFuture<void> waylandKnown() const { return wayland_known_; }

 protected:
  void build(std::vector<std::unique_ptr<SettingsCard>>& cards) override;

 private:
  void service(std::vector<std::unique_ptr<SettingsCard>>& cards);
  void theme(std::vector<std::unique_ptr<SettingsCard>>& cards);
  void language(std::vector<std::unique_ptr<SettingsCard>>& cards);
  void hwcodec(std::vector<std::unique_ptr<SettingsCard>>& cards);
  void audio(std::vector<std::unique_ptr<SettingsCard>>& cards);
  void loadAudio();
  void record(std::vector<std::unique_ptr<SettingsCard>>& cards);
  void wayland(std::vector<std::unique_ptr<SettingsCard>>& cards);
  void loadWayland();
  void clearWaylandSelection();
  void other(std::vector<std::unique_ptr<SettingsCard>>& cards);
  OptionCheckBox& option(SettingsCard& card, const OptionRowSpec& spec, OptionCheckBox::Options o = {});
  GeneralFacts facts() const;

  std::shared_ptr<ui_core::ObservableBool> service_stopped_;
  bool button_enabled_ = true;
  std::unique_ptr<ui_core::Timer> button_pause_;
  std::optional<LanguageChoices> langs_;
  std::optional<bool> wallpaper_;
  std::optional<ui_models::AudioDevicesInfo> audio_;
  bool wayland_selection_ = false;
  QFuture<void> langs_loaded_, wallpaper_known_, wayland_known_;
};

std::unique_ptr<QObject> make_general_tab(SettingsPageState& page);

}  // namespace ui_settings
