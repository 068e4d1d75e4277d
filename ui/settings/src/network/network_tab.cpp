/*
 * Builds the Network tab's WebSocket row from three facts: whether the build hides it, whether its
 * option is fixed and whether the tab is locked. The constructor builds the card once through
 * rebuild(), and a change of the switch builds it again, so the facts are read anew each time.
 */
#include "network_tab.hpp"

#include "bridge/guarded.hpp"
#include "ui_automation/automation_module.hpp"
#include "corvella_impl.hpp"
#include "ui_core/window_context.hpp"
#include "ui_settings/settings_page.hpp"

namespace ui_settings {

namespace {
const QString kWebsocket = QStringLiteral("allow-websocket");
}

// Hidden wins over the other two facts: with it set, both results are false whatever the lock
// says.
NetworkRows network_rows(const NetworkFacts& facts) {
  if (facts.hideWebsocket) return {};
  return {true, !facts.locked && !facts.websocketFixed};
}

NetworkTabState::NetworkTabState(SettingsPageState& page)
    : SettingsTabState(page, page.flags().installed, QStringLiteral("Unlock Network Settings")) {
  // Called here and not left to the base constructor, where a virtual call would not yet reach
  // this class's build().
  rebuild();
}

void NetworkTabState::build(std::vector<std::unique_ptr<SettingsCard>>& cards) {
  auto* impl = window().ffi().impl();
  NetworkFacts facts;
  // Without a core this is false, so the row is shown.
  facts.hideWebsocket = impl && bridge::call_guarded(ui_abi::Op::mainGetBuildinOption, [&] {
                          return impl->mainGetBuildinOption(QStringLiteral("hide-websocket-settings"));
                        }) == QLatin1String("Y");
  facts.websocketFixed = window().isOptionFixed(kWebsocket);
  facts.locked = locked();
  const NetworkRows rows = network_rows(facts);
  // Leaving before card() is called gives a tab with no card instead of an empty one.
  if (!rows.websocket) return;
  auto& c = card(cards, QStringLiteral("network"), QStringLiteral("Network"));
  OptionCheckBox::Options o;
  // Locked: shown, but the switch takes nothing (a fixed key is inactive by itself).
  o.enabled = !facts.locked;
  o.update = [this](bool) { rebuild(); };
  c.add<OptionCheckBox>(window(), translate(QStringLiteral("Use WebSocket")), kWebsocket, std::move(o), gate())
      .withTip(translate(QStringLiteral("websocket_tip")) + QStringLiteral("\n\n") +
               translate(QStringLiteral("server-oss-not-support-tip")));
}

std::unique_ptr<QObject> make_network_tab(SettingsPageState& page) {
  // The tab's view shows the automation settings.
  ui_automation::register_automation_module();
  return std::make_unique<NetworkTabState>(page);
}

}  // namespace ui_settings
