#include "ui_remote/tab_args.hpp"

#include <QJsonDocument>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "jvq_common/json/reader.hpp"

namespace ui_remote {

namespace {

namespace json = jvq_common::json;
using Value = json::BufferedValue;

std::string_view fault_text(json::Fault f) {
  switch (f) {
    case json::Fault::NotObject:
      return "expected an object";
    case json::Fault::RecursionLimit:
      return "nested too deep";
    default:
      return "not JSON";
  }
}

constexpr json::Rules kRules{.max_depth = 16, .check_utf8 = true, .text = fault_text};

// The top-level entries of an object text, the last of a repeated key winning.
std::expected<std::vector<json::BufferedEntry>, QString> entries_of(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  json::Stream s(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), kRules);
  auto v = s.buffer_value();
  if (!v) return std::unexpected(QString::fromStdString(v.error().message));
  if (!s.at_end()) return std::unexpected(QStringLiteral("text after the argument"));
  if (v->type != Value::Type::Object) return std::unexpected(QStringLiteral("expected an object"));
  return std::move(v->entries);
}

const Value* find(const std::vector<json::BufferedEntry>& entries, std::string_view key) {
  const Value* found = nullptr;
  for (const auto& e : entries)
    if (e.key == key) found = &e.value;
  return found;
}

std::optional<std::int64_t> integer_of(const Value& v) {
  if (v.type == Value::Type::Unsigned && v.num.u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::int64_t>(v.num.u);
  if (v.type == Value::Type::Negative) return v.num.i;
  return std::nullopt;
}

std::optional<int> int_of(const Value& v) {
  const auto i = integer_of(v);
  if (!i || *i < std::numeric_limits<int>::min() || *i > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(*i);
}

std::optional<double> real_of(const Value& v) {
  double d = 0;
  if (v.type == Value::Type::Unsigned)
    d = static_cast<double>(v.num.u);
  else if (v.type == Value::Type::Negative)
    d = static_cast<double>(v.num.i);
  else if (v.type == Value::Type::Real)
    d = v.num.d;
  else
    return std::nullopt;
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

std::optional<QRectF> rect_of(const Value& v) {
  if (v.type != Value::Type::Object) return std::nullopt;
  double side[4] = {};
  constexpr std::string_view kSides[] = {"l", "t", "r", "b"};
  for (int i = 0; i < 4; ++i) {
    const Value* s = find(v.entries, kSides[i]);
    const auto d = s ? real_of(*s) : std::nullopt;
    if (!d) return std::nullopt;
    side[i] = *d;
  }
  if (!(side[2] > side[0]) || !(side[3] > side[1])) return std::nullopt;
  return QRectF(QPointF(side[0], side[1]), QPointF(side[2], side[3]));
}

QString text_of(const Value& v) { return QString::fromUtf8(v.text.data(), static_cast<qsizetype>(v.text.size())); }

}  // namespace

std::expected<TabArgs, QString> read_tab_args(const QString& text) {
  auto entries = entries_of(text);
  if (!entries) return std::unexpected(entries.error());
  TabArgs a;
  if (const Value* v = find(*entries, "id")) {
    if (v->type != Value::Type::Text) return std::unexpected(QStringLiteral("\"id\" is not a text"));
    a.id = text_of(*v);
  }
  if (const Value* v = find(*entries, "session_id")) {
    const QUuid id = v->type == Value::Type::Text ? QUuid::fromString(text_of(*v).trimmed()) : QUuid();
    if (id.isNull()) return std::unexpected(QStringLiteral("\"session_id\" is not a UUID"));
    a.sessionId = id;
  }
  if (const Value* v = find(*entries, "tab_window_id")) {
    a.tabWindowId = integer_of(*v);
    if (!a.tabWindowId) return std::unexpected(QStringLiteral("\"tab_window_id\" is not an integer"));
  }
  if (const Value* v = find(*entries, "display")) {
    a.display = int_of(*v);
    if (!a.display) return std::unexpected(QStringLiteral("\"display\" is not an integer"));
  }
  if (const Value* v = find(*entries, "displays")) {
    if (v->type != Value::Type::Array) return std::unexpected(QStringLiteral("\"displays\" is not a list"));
    QList<int> displays;
    for (const Value& item : v->items) {
      const auto d = int_of(item);
      if (!d) return std::unexpected(QStringLiteral("\"displays\" holds a value that is not an integer"));
      displays << *d;
    }
    a.displays = displays;
  }
  if (const Value* v = find(*entries, "screen_rect")) a.screenRect = rect_of(*v);
  a.object = QJsonDocument::fromJson(text.toUtf8()).object();
  if (!a.screenRect) a.object.remove(QStringLiteral("screen_rect"));
  // The page reads the session ID as the window does: lower-cased.
  if (a.sessionId) a.object.insert(QStringLiteral("session_id"), a.sessionId->toString(QUuid::WithoutBraces));
  return a;
}

std::expected<TabArgs, QString> read_tab_args(const QJsonObject& object) {
  return read_tab_args(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

std::expected<HandOverArgs, QString> read_hand_over_args(const QString& text) {
  auto entries = entries_of(text);
  if (!entries) return std::unexpected(entries.error());
  const Value* id = find(*entries, "id");
  if (!id || id->type != Value::Type::Text) return std::unexpected(QStringLiteral("\"id\" is not a text"));
  const Value* close = find(*entries, "close");
  if (!close || close->type != Value::Type::Bool) return std::unexpected(QStringLiteral("\"close\" is not a boolean"));
  return HandOverArgs{text_of(*id), close->b};
}

std::optional<DisplayArgs> read_display_args(const QString& text) {
  auto entries = entries_of(text);
  if (!entries) return std::nullopt;
  const Value* id = find(*entries, "id");
  const Value* display = find(*entries, "display");
  const auto d = display ? int_of(*display) : std::nullopt;
  if (!id || id->type != Value::Type::Text || !d) return std::nullopt;
  return DisplayArgs{text_of(*id), *d};
}

}  // namespace ui_remote
