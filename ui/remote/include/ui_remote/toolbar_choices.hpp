#pragma once
// The radio groups of the display menu and panel: view style, image quality, preferred
// codec and frame rate. Each group's `selectedValue` is the setting read at the build;
// choosing an entry writes it back. Window thread.
//
// `reads` serves the call only: neither the returned future nor the entries use it later.
#include <QFuture>
#include <QString>

#include <functional>

#include "ui_remote/session_snapshot.hpp"
#include "ui_remote/toolbar_actions.hpp"
#include "ui_remote/toolbar_items.hpp"

namespace ui_remote {

// Opens the session's custom image quality dialog; the menu that shows the group gives it.
using CustomQualityOpener = std::function<void(const ToolbarActionContext&)>;

// The frame rates a session may ask for: up to 120, 30 on the public server over a relay.
inline constexpr int kMaxFps = 120, kMaxRelayedPublicFps = 30, kMinFps = 5;

QFuture<RadioMenus<QString>> toolbarViewStyle(const SessionSnapshot& s, BridgeReads& reads,
                                              const ToolbarActionContext& c);
QFuture<RadioMenus<QString>> toolbarImageQuality(const SessionSnapshot& s, BridgeReads& reads,
                                                 const ToolbarActionContext& c, CustomQualityOpener openCustom);
// Empty when the peer offers no codec beyond VP9 or its answer is not four flags.
QFuture<RadioMenus<QString>> toolbarCodec(const SessionSnapshot& s, BridgeReads& reads,
                                          const ToolbarActionContext& c);
// Empty for a peer older than 1.2.0.
QFuture<RadioMenus<int>> toolbarFrameRate(const SessionSnapshot& s, BridgeReads& reads,
                                          const ToolbarActionContext& c);

}  // namespace ui_remote
