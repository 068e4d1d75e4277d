#include "ui_app/boot.hpp"

#include <QJsonDocument>

#include "log_target.hpp"
#include "jvq_common/base/log.hpp"

namespace ui_app {

BootKind boot_kind(const QStringList& args) {
  if (!args.isEmpty() && args.front() == QLatin1String("--cm")) return BootKind::ConnectionManager;
  if (args.contains(QStringLiteral("--install"))) return BootKind::Install;
  return BootKind::Main;
}

std::optional<MultiWindowStart> parse_multi_window(const QStringList& args) {
  if (args.size() < 2 || args[0] != QLatin1String("multi_window")) return std::nullopt;
  bool ok = false;
  const qint64 id = args[1].toLongLong(&ok);
  if (!ok || id <= 0) {
    JVQ_WARN(kLogTarget, "multi_window: window id is not an integer");
    return std::nullopt;
  }
  MultiWindowStart s;
  s.windowId = id;
  const QString third = args.value(2);
  if (!third.isEmpty()) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(third.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
      JVQ_WARN(kLogTarget, "multi_window {}: the argument is not a JSON object", id);
      return std::nullopt;
    }
    s.arg = doc.object();
  }
  const QJsonValue type = s.arg.value(QStringLiteral("type"));
  const double t = type.isDouble() ? type.toDouble() : -1;
  s.type = t == static_cast<double>(static_cast<std::int64_t>(t)) ? ui_core::window_type_of(static_cast<std::int64_t>(t))
                                                                 : ui_core::WindowType::Unknown;
  s.arg.insert(QStringLiteral("windowId"), static_cast<double>(id));
  switch (s.type) {
    case ui_core::WindowType::RemoteDesktop:
      s.appType = QStringLiteral("remote");
      break;
    case ui_core::WindowType::FileTransfer:
      s.appType = QStringLiteral("file transfer");
      break;
    case ui_core::WindowType::ViewCamera:
      s.appType = QStringLiteral("view camera");
      break;
    case ui_core::WindowType::PortForward:
      s.appType = QStringLiteral("port forward");
      break;
    case ui_core::WindowType::Terminal:
      s.appType = QStringLiteral("terminal");
      break;
    default:
      break;
  }
  return s;
}

}  // namespace ui_app
