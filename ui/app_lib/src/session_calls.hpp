#pragma once
// What a session window answers when another window calls it: which calls each kind of
// window takes, and what they do to its tab list. The session pages add their parts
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

namespace ui_app {

struct SessionCallHooks {
  // A tab for the session, moved-tab or monitor argument.
  std::function<void(const QJsonObject& arg)> addTab;
  // The window comes forward (focus, show).
  std::function<void()> bringForward;
  std::function<void(bool on)> setFullscreen;
  std::function<void()> rebuild;
  // The display a tab shows, when it shows one.
  std::function<std::optional<int>(const ui_core::TabInfo& tab)> displayOf;
  // The tabs' session ids, in tab order.
  std::function<QStringList()> sessionIds;
  // Parts of the session pages that land later: the window's coordinates record (JSON
  // text), a session's cached peer data (releasing its tab with `close`), saved
  // terminal sessions to reopen.
  std::function<QJsonValue()> remoteWindowCoords;
  std::function<QJsonValue(const QString& peer, bool close)> cachedSessionData;
  std::function<void(const QJsonValue& sessions)> restoreTerminalSessions;
};

// The log tag of a kind's page ("[Remote Page]").
QString session_call_tag(ui_core::WindowType type);

// Answers one call to a session window of `type` over its tabs; a call the kind does
// not take, or an argument of the wrong kind, fails with a WindowCallError.
QFuture<QJsonValue> answer_session_call(ui_core::WindowType type, ui_core::DesktopTabController& tabs,
                                        const SessionCallHooks& hooks, std::int64_t caller, const QString& method,
                                        const QJsonValue& arg);

}  // namespace ui_app
