#pragma once
// The Network tab: the WebSocket transport behind the settings lock (locked at the start
// in an installed app), the shell's Wi-Fi group inside the lock, and the automation
// settings outside it.
#include <memory>
#include <vector>

#include "../controls/tab_state.hpp"

namespace ui_settings {

// What the Network tab's one row depends on.
struct NetworkFacts {
  bool hideWebsocket = false;  // built-in "hide-websocket-settings" is "Y"
  bool websocketFixed = false;
  bool locked = false;
};
// The WebSocket row: shown, and whether its switch takes a change.
struct NetworkRows {
  bool websocket = false, websocketActive = false;
  bool operator==(const NetworkRows&) const = default;
};
NetworkRows network_rows(const NetworkFacts& facts);

class NetworkTabState : public SettingsTabState {
  Q_OBJECT
 public:
  explicit NetworkTabState(SettingsPageState& page);

 protected:
  void build(std::vector<std::unique_ptr<SettingsCard>>& cards) override;
};

std::unique_ptr<QObject> make_network_tab(SettingsPageState& page);

}  // namespace ui_settings
