#pragma once
// Which window a process or a new window starts as, from its arguments.
#include <QJsonObject>
#include <QStringList>

#include <cstdint>
#include <optional>

#include "ui_core/windows.hpp"

namespace ui_app {

enum class BootKind { Main, ConnectionManager, Install };

// The command line (without the program): "--cm" first is the connection manager, any
// "--install" the install page, anything else the main window, whose links and options
// the arguments are ("multi_window" among them is such an argument, never a window).
BootKind boot_kind(const QStringList& args);

// A session window's start: ["multi_window", id, JSON object or empty].
struct MultiWindowStart {
  std::int64_t windowId = 0;
  ui_core::WindowType type = ui_core::WindowType::Unknown;
  QJsonObject arg;  // with "windowId"
  QString appType;  // "remote", "file transfer", ...; empty: no window
};
// None (logged) when the id is no integer or the third item is no JSON object.
std::optional<MultiWindowStart> parse_multi_window(const QStringList& args);

}  // namespace ui_app
