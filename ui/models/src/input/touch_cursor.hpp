#pragma once
// The cursor model's touch-mode operations over a session's cursor, canvas and displays:
// the cursor jumps under the finger, and a one-finger drag moves it clamped to the
// displays and to the visible part of the picture, or on into another session window.
// Window thread only.
#include <memory>

#include "ui_models/input_model.hpp"

namespace ui_models {

// `input` is `ffi`'s input model; the cursor lives no longer than it.
std::unique_ptr<TouchCursor> make_session_touch_cursor(InputModel& input, FFI& ffi);

}  // namespace ui_models
