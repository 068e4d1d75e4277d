#pragma once
// The toolbar's display menu (place 6, "Display Settings"): the view style with the custom
// scale row, the scroll style, image quality, frame rate and codec groups, the resolutions
// and virtual display submenus, the cursor and display toggles and privacy mode. Its lists
// are read afresh at each opening; the drop-down shows what has arrived and is built again
// once the reads are in. Window thread.
#include <QFuture>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "ui_remote/toolbar_actions.hpp"
#include "ui_remote/toolbar_items.hpp"
#include "ui_remote/toolbar_privacy.hpp"
#include "ui_remote/toolbar_rows.hpp"

namespace ui_remote {

class ScreenAdjustor;

struct ToolbarSlotContext;
class ResolutionsMenu;

// What one opening of the display menu read of its session.
struct DisplayMenuLists {
  // "Adjust Window" and its divider, when the window can be fitted.
  TextMenus adjust;
  RadioMenus<QString> viewStyle;
  // The view style and scroll style read again (absent: the empty text); the edge-scroll
  // thickness, 100 when the core gives none.
  QString viewStyleNow, scrollStyle;
  int edgeThickness = 100;
  bool edgeThicknessKnown = false;
  RadioMenus<QString> imageQuality, codec;
  RadioMenus<int> frameRate;
  ToggleMenus cursor, display, privacy;
  bool privacyOffered = false;
  std::optional<VirtualDisplayMenu> virtualDisplay;
};

// The lists, each read failure leaving its own list empty (logged).
QFuture<DisplayMenuLists> readDisplayMenuLists(ui_models::FFI& ffi, CustomQualityOpener openCustom,
                                               ScreenAdjustor* adjustor = nullptr);

// The classic look's rows, in the menu's order; `resolutions` is the remote-desktop
// session's resolutions menu (none for other sessions).
MenuEntries displayMenuRows(const DisplayMenuLists& lists, ui_models::FFI& ffi,
                            ResolutionsMenu* resolutions, const ToolbarMenuHooks& hooks);

// Whether the privacy entries are offered: the peer supports privacy mode or it is on, and
// the session may use the keyboard or privacy mode is on.
bool privacyModeOffered(bool peerSupports, bool keyboard, const QString& state);

std::unique_ptr<QObject> makeDisplayMenu(const ToolbarSlotContext& context);

}  // namespace ui_remote
