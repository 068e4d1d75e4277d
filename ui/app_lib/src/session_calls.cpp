#include "session_calls.hpp"

#include <QJsonDocument>

#include "log_target.hpp"
#include "jvq_common/base/log.hpp"
#include "ui_core/platform_ffi.hpp"

namespace ui_app {

namespace {


using ui_core::WindowType;

enum Kinds : unsigned {
  kRemote = 1u << static_cast<int>(WindowType::RemoteDesktop),
  kFiles = 1u << static_cast<int>(WindowType::FileTransfer),
  kCamera = 1u << static_cast<int>(WindowType::ViewCamera),
  kForward = 1u << static_cast<int>(WindowType::PortForward),
  kTerminal = 1u << static_cast<int>(WindowType::Terminal),
  kAll = kRemote | kFiles | kCamera | kForward | kTerminal,
};

// The calls each kind of session window takes.
struct Taken {
  const char* method;
  unsigned kinds;
};
constexpr Taken kTaken[] = {
    {"new_remote_desktop", kRemote},
    {"new_view_camera", kCamera},
    {"new_file_transfer", kFiles},
    {"new_port_forward", kForward},
    {"new_terminal", kTerminal},
    {"active_session", kRemote | kCamera | kTerminal},
    {"active_display_session", kRemote | kCamera},
    {"remote_window_coords", kRemote | kCamera},
    {"get_remote_list", kRemote | kCamera},
    {"get_session_id_list", kRemote | kCamera},
    {"get_cached_session_data", kRemote | kCamera},
    {"set_fullscreen", kRemote | kCamera},
    {"disable_grab_keyboard", kRemote | kCamera},
    {"restore_terminal_sessions", kTerminal},
    {"onDestroy", kAll},
    {"rebuild", kAll},
};

QFuture<QJsonValue> answer(QJsonValue v) { return QtFuture::makeReadyFuture(std::move(v)); }

QFuture<QJsonValue> refuse(ui_core::WindowCallError::Kind kind, const std::string& what) {
  return QtFuture::makeExceptionalFuture<QJsonValue>(std::make_exception_ptr(ui_core::WindowCallError(kind, what)));
}

// A JSON text holding an object; none otherwise.
std::optional<QJsonObject> object_text(const QJsonValue& arg) {
  if (!arg.isString()) return std::nullopt;
  const QJsonDocument d = QJsonDocument::fromJson(arg.toString().toUtf8());
  if (!d.isObject()) return std::nullopt;
  return d.object();
}

}  // namespace

QString session_call_tag(WindowType type) {
  switch (type) {
    case WindowType::RemoteDesktop:
      return QStringLiteral("[Remote Page]");
    case WindowType::ViewCamera:
      return QStringLiteral("[View Camera Page]");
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
  const QString shown = arg.isString() ? arg.toString()
                                       : QString::fromUtf8(QJsonDocument::fromVariant(arg.toVariant()).toJson(
                                             QJsonDocument::Compact));
  JVQ_DEBUG(kLogTarget, "{} call {} with args {} from window {}", session_call_tag(type).toStdString(),
            method.toStdString(), ui_core::redact_for_log(shown).toStdString(), caller);
  const unsigned kind = 1u << static_cast<int>(type);
  bool taken = false;
  for (const Taken& t : kTaken) taken = taken || (method == QLatin1String(t.method) && (t.kinds & kind));
  if (!taken) return refuse(ui_core::WindowCallError::Kind::BadArgument, "not a call this window takes");
  using Bad = ui_core::WindowCallError;
  auto forward = [&hooks] {
    if (hooks.bringForward) hooks.bringForward();
  };

  if (method.startsWith(QLatin1String("new_"))) {
    const auto o = object_text(arg);
    if (!o) return refuse(Bad::Kind::BadArgument, "expected a JSON text");
    const QString peer = o->value(QStringLiteral("id")).toString();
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
    if (hooks.addTab) hooks.addTab(*o);
    return answer({});
  }
  if (method == QLatin1String("active_session")) {
    if (!arg.isString()) return refuse(Bad::Kind::BadArgument, "expected a peer id");
    const QString peer = arg.toString();
    bool found = false;
    if (type == WindowType::Terminal) {
      // A terminal tab's key is the peer id, "_" and the terminal's number.
      const ui_core::TabInfo* selected = tabs.selectedTab();
      found = selected && selected->key.left(selected->key.lastIndexOf(u'_')) == peer;
    } else {
      found = tabs.jumpToByKey(peer);
    }
    if (found) forward();
    return answer(found);
  }
  if (method == QLatin1String("active_display_session")) {
    const auto o = object_text(arg);
    const QJsonValue display = o ? o->value(QStringLiteral("display")) : QJsonValue();
    if (!o || !o->value(QStringLiteral("id")).isString() || !display.isDouble() ||
        display.toDouble() != static_cast<double>(display.toInt()))
      return refuse(Bad::Kind::BadArgument, "expected {\"id\", \"display\"}");
    const auto display_of = hooks.displayOf ? hooks.displayOf : [](const ui_core::TabInfo&) -> std::optional<int> {
      return std::nullopt;
    };
    const bool found = tabs.jumpToByKeyAndDisplay(o->value(QStringLiteral("id")).toString(), display.toInt(), display_of);
    if (found) forward();
    return answer(found);
  }
  if (method == QLatin1String("get_remote_list")) {
    QStringList ids;
    for (const auto& t : tabs.tabs()) ids << t.key;
    return answer(ids.join(u','));
  }
  if (method == QLatin1String("get_session_id_list"))
    return answer(hooks.sessionIds ? hooks.sessionIds().join(u';') : QString());
  if (method == QLatin1String("remote_window_coords"))
    return answer(hooks.remoteWindowCoords ? hooks.remoteWindowCoords() : QJsonValue());
  if (method == QLatin1String("get_cached_session_data")) {
    const auto o = object_text(arg);
    if (!o || !o->value(QStringLiteral("id")).isString()) return refuse(Bad::Kind::BadArgument, "expected {\"id\", \"close\"}");
    if (!hooks.cachedSessionData) return answer({});
    return answer(hooks.cachedSessionData(o->value(QStringLiteral("id")).toString(),
                                          o->value(QStringLiteral("close")).toBool(false)));
  }
  if (method == QLatin1String("set_fullscreen")) {
    if (hooks.setFullscreen) hooks.setFullscreen(arg.toString() == QLatin1String("true"));
    return answer({});
  }
  if (method == QLatin1String("restore_terminal_sessions")) {
    if (hooks.restoreTerminalSessions) hooks.restoreTerminalSessions(arg);
    return answer({});
  }
  if (method == QLatin1String("onDestroy")) {
    tabs.clear();
    return answer({});
  }
  if (method == QLatin1String("rebuild")) {
    if (hooks.rebuild) hooks.rebuild();
    return answer({});
  }
  return answer({});  // "disable_grab_keyboard": ignored
}

}  // namespace ui_app
