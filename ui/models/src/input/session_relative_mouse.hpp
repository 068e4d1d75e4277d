#pragma once
// The session's relative mouse: the input model's relative mouse model, over the window's
// host channel, sending through the session's bridge. Window thread only.
#include <memory>

#include "relative_mouse.hpp"
#include "ui_models/input_model.hpp"

namespace ui_models {

// The one native owner of a host channel (one per UI instance), shared by its sessions;
// made at the first session's need, gone with the last.
std::shared_ptr<NativeRelativeMouseOwner> native_relative_mouse_of(ui_core::HostChannel& host);

// `input` is `ffi`'s input model; the relative mouse lives no longer than it.
std::unique_ptr<RelativeMouse> make_session_relative_mouse(InputModel& input, FFI& ffi);

}  // namespace ui_models
