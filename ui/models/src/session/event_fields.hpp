#pragma once
// Fields of a session event: its values are texts, and flags are "true" or not.
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace ui_models::session_fields {

inline bool event_flag(const QJsonObject& e, const char* key) {
  const QJsonValue v = e.value(QLatin1String(key));
  return v.isString() && v.toString() == QLatin1String("true");
}

inline QString event_text(const QJsonObject& e, const char* key) {
  const QJsonValue v = e.value(QLatin1String(key));
  return v.isString() ? v.toString() : QString();
}

}  // namespace ui_models::session_fields
