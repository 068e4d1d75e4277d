#pragma once
// The toolbar's small session items: the mobile actions button (Android peers), the control
// actions and chat drop-downs, the voice-call button that follows the call, and the
// recording button with the product look's confirmation toasts. Each item is a
// ToolbarButtonModel (toolbar_submenu_button.hpp) that follows its session's models; the
// rules are pure functions beside it. Window thread.
#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "ui_models/voice_call.hpp"
#include "ui_remote/toolbar_items.hpp"
#include "ui_remote/toolbar_submenu_button.hpp"

namespace ui_core {
class WindowContext;
}
namespace ui_models {
class FFI;
class RecordingModel;
}  // namespace ui_models

namespace ui_remote {

struct ToolbarSlotContext;

// Recording button.
struct RecordButtonFacts {
  // The local option "hide-recording-button" is "Y".
  bool hideOption = false;
  bool recording = false;
  // The peer's permission map holds "recording" = false.
  bool denied = false;
};
// None: no button. While a recording runs the button stays, whatever hides it otherwise,
// so that it can be stopped.
std::optional<ToolbarButtonLook> recordButtonLook(ui_core::WindowContext& w, const RecordButtonFacts& facts);

// Voice-call button: none while no call is asked for or connected (an incoming call shows
// nothing here).
std::optional<ToolbarButtonLook> voiceCallLook(ui_core::WindowContext& w, ui_models::VoiceCallStatus status);

// "/Users/<name>" at the start of a path becomes "~".
QString shortPath(const QString& path);

// Starts or stops the recording and waits, up to kConfirmMs after the core took the request,
// for the model to say so: then the result toast (started; or stopped and saved, shown only
// when `saveDirectory` names a directory that exists), else the error toast. A failed
// request fails the future, with no toast. A confirmation after the wait shows nothing.
inline constexpr std::int64_t kRecordConfirmMs = 3000;
inline constexpr std::int64_t kStartedToastMs = 3000, kSavedToastMs = 5000;
QFuture<void> vqkToggleRecording(ui_core::WindowContext& w, ui_models::RecordingModel& model,
                                 std::function<QString()> saveDirectory);

// The items of toolbar places 3, 5, 8, 9 and 10.
std::unique_ptr<QObject> makeMobileActionsItem(const ToolbarSlotContext& context);
// `items`: the session's control actions when the drop-down opens; unset: an empty list.
std::unique_ptr<QObject> makeControlMenu(const ToolbarSlotContext& context, std::function<TextMenus()> items);
std::unique_ptr<QObject> makeChatMenu(const ToolbarSlotContext& context);
std::unique_ptr<QObject> makeVoiceCallItem(const ToolbarSlotContext& context);
std::unique_ptr<QObject> makeRecordItem(const ToolbarSlotContext& context);

// The chat drop-down's rows: "Text chat" (the chat window of the session opened or closed
// next to `button`, 12 below its top-left corner) and "Voice call" (asks the peer).
TextMenus chatItems(ui_core::WindowContext& w, ui_models::FFI& ffi, std::function<std::optional<QPointF>()> button);
// The connected call's rows: no input devices yet, so a divider and "End call".
TextMenus voiceCallItems(ui_core::WindowContext& w, ui_models::FFI& ffi);

}  // namespace ui_remote
