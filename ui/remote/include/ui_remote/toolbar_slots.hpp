#pragma once
// The models of the toolbar's items between the pin and the close button (positions 2 to
// 10: main monitor switch, mobile actions, monitors, control actions, display, keyboard,
// chat, voice call, recording), made with the toolbar and dropped with it. The toolbar's
// view asks for each by position (RemoteToolbar::slot); an item not built has none and its
// place stays empty. Window thread.
#include <QObject>
#include <QString>

#include <memory>

namespace ui_core {
class WindowContext;
}
namespace ui_models {
class FFI;
}

namespace ui_remote {

class RemoteToolbar;

inline constexpr int kFirstToolbarSlot = 2, kLastToolbarSlot = 10;

struct ToolbarSlotContext {
  ui_core::WindowContext& w;
  // The peer.
  QString id;
  ui_models::FFI& ffi;
  RemoteToolbar& toolbar;
};

// The model of the item at `position`, parented by nobody; none when that item has no model.
std::unique_ptr<QObject> makeToolbarSlot(int position, const ToolbarSlotContext& context);

}  // namespace ui_remote
