#include "ui_remote/toolbar_slots.hpp"

#include "ui_remote/monitor_menu.hpp"

namespace ui_remote {

std::unique_ptr<QObject> makeToolbarSlot(int position, const ToolbarSlotContext& context) {
  switch (position) {
    case 2:  // main monitor switch
      return std::make_unique<MonitorSwitch>(context);
    case 3:  // mobile actions
      return nullptr;
    case 4:  // monitors
      return std::make_unique<MonitorMenu>(context);
    case 5:  // control actions
      return nullptr;
    case 6:  // display
      return nullptr;
    case 7:  // keyboard
      return nullptr;
    case 8:  // chat
      return nullptr;
    case 9:  // voice call
      return nullptr;
    case 10:  // recording
      return nullptr;
    default:
      return nullptr;
  }
}

}  // namespace ui_remote
