#include "ui_remote/toolbar_slots.hpp"

#include "ui_remote/display_menu.hpp"
#include "ui_remote/keyboard_menu.hpp"
#include "ui_remote/monitor_menu.hpp"
#include "ui_remote/toolbar_controls.hpp"
#include "ui_remote/toolbar_session_items.hpp"

namespace ui_remote {

std::unique_ptr<QObject> makeToolbarSlot(int position, const ToolbarSlotContext& context) {
  switch (position) {
    case 2:  // main monitor switch
      return std::make_unique<MonitorSwitch>(context);
    case 3:  // mobile actions
      return makeMobileActionsItem(context);
    case 4:  // monitors
      return std::make_unique<MonitorMenu>(context);
    case 5:  // control actions
      return makeControlMenu(context, toolbarControlItems(context));
    case 6:  // display
      return makeDisplayMenu(context);
    case 7:  // keyboard
      return makeKeyboardSlot(context);
    case 8:  // chat
      return makeChatMenu(context);
    case 9:  // voice call
      return makeVoiceCallItem(context);
    case 10:  // recording
      return makeRecordItem(context);
    default:
      return nullptr;
  }
}

}  // namespace ui_remote
