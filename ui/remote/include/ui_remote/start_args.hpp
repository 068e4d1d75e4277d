#pragma once
// A session's start from its tab's argument ("id", "password", "isSharedPassword",
// "forceRelay", "isRDP", "switch_uuid", "connToken", and for a moved tab "session_id",
// "tab_window_id", "display", "displays"): anything not of its kind and range is left out.
#include <QJsonObject>
#include <QUuid>

#include <optional>

#include "ui_core/windows.hpp"
#include "ui_models/session.hpp"

namespace ui_remote {

ui_models::StartArgs start_args_of(const QJsonObject& arg, ui_core::WindowType kind);
// The session ID the tab names, none for none or one that is not a UUID.
std::optional<QUuid> session_of(const QJsonObject& arg);

}  // namespace ui_remote
