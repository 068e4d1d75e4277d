#pragma once
// What a file-transfer, port-forward or terminal window answers when another window calls
// it: which calls each kind takes, and what they do to its tab list (the remote-desktop and
// view-camera windows' tab pages answer their own). The session pages add their parts
// through the hooks; a hook left unset does nothing (and answers null).
#include <QFuture>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

#include "ui_core/tabs.hpp"
#include "ui_core/windows.hpp"
#include "ui_remote/tab_args.hpp"

namespace ui_app {

struct SessionCallHooks {
  // A tab for the session, moved-tab or monitor argument.
  std::function<void(const ui_remote::TabArgs& arg)> addTab;
  // The window comes forward (focus, show).
  std::function<void()> bringForward;
  std::function<void()> rebuild;
  // Saved terminal sessions to reopen.
  std::function<void(const QJsonValue& sessions)> restoreTerminalSessions;
  // "onDestroy": closes every tab its own way (answered once done); unset, the tabs go.
  std::function<QFuture<void>()> closeAll;
};

// The log tag of a kind's page ("[Remote Page]").
QString session_call_tag(ui_core::WindowType type);

// Answers one call to a session window of `type` over its tabs; a call the kind does
// not take, or an argument of the wrong kind (a window argument as read_tab_args reads it),
// fails with a WindowCallError.
QFuture<QJsonValue> answer_session_call(ui_core::WindowType type, ui_core::DesktopTabController& tabs,
                                        const SessionCallHooks& hooks, std::int64_t caller, const QString& method,
                                        const QJsonValue& arg);

}  // namespace ui_app
