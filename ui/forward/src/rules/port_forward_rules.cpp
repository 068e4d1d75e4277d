#include "ui_forward/port_forward_rules.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace ui_forward {

namespace {

std::optional<int> port_value(const QJsonValue& v) {
  if (!v.isDouble()) return std::nullopt;
  const double d = v.toDouble();
  if (!std::isfinite(d) || d != std::trunc(d) || d < 1 || d > 65535) return std::nullopt;
  return static_cast<int>(d);
}

}  // namespace

std::optional<int> port_of(const QString& text) {
  if (text.isEmpty() || text.size() > 5 || text.front() == u'0') return std::nullopt;
  int value = 0;
  for (QChar c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + (c.unicode() - u'0');
  }
  if (value > 65535) return std::nullopt;
  return value;
}

QString filter_port_text(const QString& text) { return port_of(text) ? text : QString(); }

std::optional<PortForwardRule> rule_to_add(const QString& local, const QString& host, const QString& remote) {
  const auto l = port_of(local), r = port_of(remote);
  if (!l || !r) return std::nullopt;
  const QString trimmed = host.trimmed();
  if (!host.isEmpty() && trimmed.isEmpty()) return std::nullopt;
  return PortForwardRule{*l, trimmed.isEmpty() ? QStringLiteral("localhost") : trimmed, *r};
}

std::optional<std::vector<PortForwardRule>> stored_rules(const QString& record) {
  const QJsonDocument doc = QJsonDocument::fromJson(record.toUtf8());
  if (!doc.isObject()) return std::nullopt;
  const QJsonValue list = doc.object().value(QStringLiteral("port_forwards"));
  if (!list.isArray()) return std::nullopt;
  std::vector<PortForwardRule> rules;
  for (const QJsonValue& e : list.toArray()) {
    if (!e.isArray()) continue;
    const QJsonArray a = e.toArray();
    if (a.size() != 3 || !a.at(1).isString()) continue;
    const auto l = port_value(a.at(0)), r = port_value(a.at(2));
    if (!l || !r) continue;
    rules.push_back({*l, a.at(1).toString(), *r});
  }
  return rules;
}

bool listening_shown(bool rdp, std::size_t rules) { return rdp || rules > 0; }

int classic_row_count(std::size_t rules) { return static_cast<int>(rules) + 2; }

bool classic_row_striped(int row) { return row >= 2 && (row - 2) % 2 == 0; }

QRgb classic_stripe(bool dark) { return dark ? 0xFF202020 : 0xFFF4F5F6; }

QRgb pf_fill(bool dark) { return dark ? 0x3D767680 : 0x1F767680; }

}  // namespace ui_forward
