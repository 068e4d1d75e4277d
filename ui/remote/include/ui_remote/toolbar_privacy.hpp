#pragma once
// The display menu's privacy mode entries and virtual display submenu, and the rule that
// says whether displays may be switched while privacy mode is on. A privacy mode toggle
// stamps the window's RemotePages, whose pages keep their dialogs for a while after it.
// Window thread.
#include <QString>

#include <memory>
#include <optional>

#include "ui_models/peer_info.hpp"
#include "ui_remote/session_snapshot.hpp"
#include "ui_remote/toolbar_actions.hpp"
#include "ui_remote/toolbar_items.hpp"

namespace ui_core {
class ObservableText;
}

namespace ui_remote {

// The two privacy mode implementations of a Windows peer that leave display switching on.
bool _isWindowsMode1PrivacyImpl(const QString& key);
bool allowDisplaySwitchInPrivacyMode(const ui_models::PeerInfo& pi, const QString& key, BridgeReads& reads);

// `state`: the peer's privacy mode (empty: off; else the key of the implementation on).
ToggleMenus toolbarPrivacyMode(const QString& state, const SessionSnapshot& s, const ToolbarActionContext& c);

// The driver's indexes: 1..4 one display of the first driver, 0 one of the second, -1 all.
inline constexpr int kVirtualDisplays = 4, kAnyVirtualDisplay = 0, kAllVirtualDisplays = -1;

// The virtual display submenu. Its entries follow `privacyMode` while shown: all disabled
// while it is not empty (an entry used then does nothing).
struct VirtualDisplayMenu {
  // The first driver: one entry per display 1..4, ticked when plugged in.
  ToggleMenus displays;
  // The second driver: how many are plugged in (0..4) and its minus and plus buttons, each
  // absent when it cannot be used.
  struct Counter {
    int count = 0;
    std::function<void()> minus, plus;
  };
  std::optional<Counter> counter;
  // After a divider.
  TTextMenu plugOutAll;
  std::shared_ptr<ui_core::ObservableText> privacyMode;

  bool blocked() const;
};

bool showVirtualDisplayMenu(const SessionSnapshot& s);
// None when showVirtualDisplayMenu is false; `after` runs after each action when given.
std::optional<VirtualDisplayMenu> getVirtualDisplayMenuChildren(const SessionSnapshot& s, const ToolbarActionContext& c,
                                                                std::function<void()> after = {});

}  // namespace ui_remote
