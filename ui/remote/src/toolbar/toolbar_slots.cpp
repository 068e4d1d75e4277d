#include "ui_remote/toolbar_slots.hpp"

#include "ui_remote/toolbar_controls.hpp"
#include "ui_remote/toolbar_session_items.hpp"

namespace ui_remote {

std::unique_ptr<QObject> makeToolbarSlot(int position, const ToolbarSlotContext& context) {
  switch (position) {
    case 2:  // main monitor switch
      return nullptr;
    case 3:  // mobile actions
      return makeMobileActionsItem(context);
    case 4:  // monitors
      return nullptr;
    case 5:  // control actions
      return makeControlMenu(context, toolbarControlItems(context));
    case 6:  // display
      return nullptr;
    case 7:  // keyboard
      return nullptr;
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
