#include "session_calls.hpp"

#include "log_target.hpp"
#include "jvq_common/base/log.hpp"
#include "ui_core/platform_ffi.hpp"

namespace ui_app {

namespace {


using ui_core::WindowType;

enum Kinds : unsigned {
  kFiles = 1u << static_cast<int>(WindowType::FileTransfer),
  kForward = 1u << static_cast<int>(WindowType::PortForward),
  kTerminal = 1u << static_cast<int>(WindowType::Terminal),
  kAll = kFiles | kForward | kTerminal,
};

// The calls each kind of session window takes (the remote-desktop and view-camera windows'
// tab pages answer their own).
struct Taken {
  const char* method;
  unsigned kinds;
};
constexpr Taken kTaken[] = {
    {"new_file_transfer", kFiles},
    {"new_port_forward", kForward},
    {"new_terminal", kTerminal},
    {"active_session", kTerminal},
    {"restore_terminal_sessions", kTerminal},
    {"onDestroy", kAll},
    {"rebuild", kAll},
};

QFuture<QJsonValue> answer(QJsonValue v) { return QtFuture::makeReadyFuture(std::move(v)); }

}  // namespace

QString session_call_tag(WindowType type) {
  switch (type) {
    case WindowType::FileTransfer:
      return QStringLiteral("[FileTransfer]");
    case WindowType::PortForward:
      return QStringLiteral("[Port Forward]");
    case WindowType::Terminal:
      return QStringLiteral("[Remote Terminal]");
    default:
      return QStringLiteral("[Session]");
  }
}

QFuture<QJsonValue> answer_session_call(WindowType type, ui_core::DesktopTabController& tabs,
                                        const SessionCallHooks& hooks, std::int64_t caller, const QString& method,
                                        const QJsonValue& arg) {
  JVQ_DEBUG(kLogTarget, "{} call {} with args {} from window {}", session_call_tag(type).toStdString(),
            method.toStdString(), ui_core::window_call_arg_for_log(arg).toStdString(), caller);
  const unsigned kind = 1u << static_cast<int>(type);
  bool taken = false;
  for (const Taken& t : kTaken) taken = taken || (method == QLatin1String(t.method) && (t.kinds & kind));
  if (!taken) return ui_core::refuse_window_call("not a call this window takes");
  auto forward = [&hooks] {
    if (hooks.bringForward) hooks.bringForward();
  };

  if (method.startsWith(QLatin1String("new_"))) {
    if (!arg.isString()) return ui_core::refuse_window_call("expected a JSON text");
    const auto a = ui_remote::read_tab_args(arg.toString());
    if (!a) return ui_core::refuse_window_call(a.error().toStdString());
    const QString peer = a->id.value_or(QString());
    // A port-forward session is a tunnel or an RDP one: a request that does not say which
    // adds nothing.
    if (type == WindowType::PortForward && !a->object.value(QStringLiteral("isRDP")).isBool())
      return ui_core::refuse_window_call("\"isRDP\" is not a bool");
    // A window the user closed is hidden and kept for the next session: it comes back
    // with it, of every kind.
    forward();
    if (type == WindowType::PortForward) {
      for (const auto& t : tabs.tabs())
        if (t.key == peer) {
          JVQ_INFO(kLogTarget, "port forward {} exists", peer.toStdString());
          return answer({});
        }
    }
    if (hooks.addTab) hooks.addTab(*a);
    return answer({});
  }
  if (method == QLatin1String("active_session")) {
    if (!arg.isString()) return ui_core::refuse_window_call("expected a peer id");
    // A terminal tab's key is the peer id, "_" and the terminal's number: only the
    // selected tab counts.
    const QString peer = arg.toString();
    const ui_core::TabInfo* selected = tabs.selectedTab();
    const bool found = selected && selected->key.left(selected->key.lastIndexOf(u'_')) == peer;
    if (found) forward();
    return answer(found);
  }
  if (method == QLatin1String("restore_terminal_sessions")) {
    if (hooks.restoreTerminalSessions) hooks.restoreTerminalSessions(arg);
    return answer({});
  }
  if (method == QLatin1String("onDestroy")) {
    if (hooks.closeAll) return hooks.closeAll().then([] { return QJsonValue(); });
    tabs.clear();
    return answer({});
  }
  if (method == QLatin1String("rebuild")) {
    if (hooks.rebuild) hooks.rebuild();
    return answer({});
  }
  return answer({});
}

}  // namespace ui_app
