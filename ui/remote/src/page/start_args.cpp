#include "ui_remote/start_args.hpp"

#include <QJsonArray>

#include <cmath>
#include <limits>

namespace ui_remote {

namespace {

// A whole number of an argument, none for anything else.
std::optional<std::int64_t> whole(const QJsonValue& v, std::int64_t low, std::int64_t high) {
  if (!v.isDouble()) return std::nullopt;
  const double d = v.toDouble();
  if (!std::isfinite(d) || d != std::trunc(d) || d < static_cast<double>(low) ||
      d > static_cast<double>(high))
    return std::nullopt;
  return static_cast<std::int64_t>(d);
}

}  // namespace

std::optional<QUuid> session_of(const QJsonObject& arg) {
  const QUuid id(arg.value(QStringLiteral("session_id")).toString());
  if (id.isNull()) return std::nullopt;
  return id;
}

ui_models::StartArgs start_args_of(const QJsonObject& arg, ui_core::WindowType kind) {
  ui_models::StartArgs a;
  a.id = arg.value(QStringLiteral("id")).toString();
  a.forceRelay = arg.value(QStringLiteral("forceRelay")).toBool();
  a.password = arg.value(QStringLiteral("password")).toString();
  a.isSharedPassword = arg.value(QStringLiteral("isSharedPassword")).toBool();
  a.isFileTransfer = kind == ui_core::WindowType::FileTransfer;
  a.isViewCamera = kind == ui_core::WindowType::ViewCamera;
  a.isPortForward = kind == ui_core::WindowType::PortForward;
  a.isRdp = arg.value(QStringLiteral("isRDP")).toBool();
  a.isTerminal = kind == ui_core::WindowType::Terminal;
  a.switchUuid = arg.value(QStringLiteral("switch_uuid")).toString();
  const QJsonValue token = arg.value(QStringLiteral("connToken"));
  if (token.isString()) a.connToken = token.toString();
  a.tabWindowId = whole(arg.value(QStringLiteral("tab_window_id")), 0,
                        std::numeric_limits<std::int32_t>::max());
  if (auto d = whole(arg.value(QStringLiteral("display")), -1, ui_models::kMaxDisplays - 1))
    a.display = static_cast<int>(*d);
  const QJsonValue shown = arg.value(QStringLiteral("displays"));
  if (shown.isArray() && shown.toArray().size() <= ui_models::kMaxDisplays) {
    QList<std::int32_t> list;
    for (const QJsonValue& v : shown.toArray())
      if (auto d = whole(v, 0, ui_models::kMaxDisplays - 1))
        list.append(static_cast<std::int32_t>(*d));
    // A list with anything but display numbers is no list.
    if (list.size() == shown.toArray().size()) a.displays = list;
  }
  return a;
}

}  // namespace ui_remote
