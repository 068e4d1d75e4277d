#pragma once
// The audio input choice as menu rows: one radio row per device, the current one checked,
// each name cut with an ellipsis beyond a width; choosing a row hands its device to
// `choose`. No devices make no rows. Window thread.
#include <QString>

#include <functional>

#include "ui_models/audio_input.hpp"
#include "ui_remote/toolbar_rows.hpp"

namespace ui_remote {

// `name` cut with an ellipsis at the end where it is wider than `maxWidth` in the menus' font.
QString elideMenuText(const QString& name, int maxWidth);

MenuEntries audioInputRows(const ui_models::AudioDevicesInfo& info, std::function<void(const QString&)> choose,
                           const ToolbarMenuHooks& hooks, int maxWidth);

}  // namespace ui_remote
