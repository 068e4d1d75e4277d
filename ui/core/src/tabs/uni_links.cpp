#include "ui_core/uni_links.hpp"

#include <QMap>
#include <QUrlQuery>

#include <algorithm>

namespace ui_core {

namespace {

constexpr qsizetype kMaxLinkLength = 64 * 1024;

const QStringList& known_commands() {
  static const QStringList k{"connect", "play",     "file-transfer", "view-camera",
                             "port-forward", "rdp", "terminal",      "terminal-admin"};
  return k;
}

}  // namespace

std::optional<QStringList> urlLinkToCmdArgs(const QString& text) {
  static const QLatin1String scheme("quillon://");
  if (text.size() > kMaxLinkLength) return std::nullopt;
  if (std::any_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; }))
    return std::nullopt;
  if (!text.startsWith(scheme, Qt::CaseInsensitive)) return std::nullopt;
  const QUrl link(text, QUrl::StrictMode);
  if (!link.isValid()) return std::nullopt;
  const qsizetype start = scheme.size();
  qsizetype end = start;
  while (end < text.size() && text[end] != u'/' && text[end] != u'?' && text[end] != u'#') ++end;
  const QString authority = QUrl::fromPercentEncoding(text.mid(start, end - start).toUtf8());
  const QString path = link.path(QUrl::FullyDecoded);
  if (authority.isEmpty() && std::all_of(path.begin(), path.end(), [](QChar c) { return c == u'/'; }))
    return QStringList();
  QString command;
  std::optional<QString> id;
  if (authority == QLatin1String("connection") && path.startsWith(QLatin1String("/new/"))) {
    id = path.mid(5);
    command = QStringLiteral("--connect");
  } else if (authority == QLatin1String("config") || authority == QLatin1String("password")) {
    return std::nullopt;
  } else if (known_commands().contains(authority)) {
    command = QStringLiteral("--") + authority;
    if (path.size() >= 2) id = path.mid(1);
  } else if (authority.size() < 3) {
    return std::nullopt;
  } else if (path.size() < 2 || path == QLatin1String("/r") || path.startsWith(QLatin1String("/r@"))) {
    // A "/r" or "/r@<server>" suffix belongs to the ID.
    id = path.size() >= 2 ? authority + path : authority;
    command = QStringLiteral("--connect");
  } else {
    return std::nullopt;
  }
  QMap<QString, QString> query;
  for (const auto& [name, value] : QUrlQuery(link).queryItems(QUrl::FullyDecoded))
    query.insert(name.toLower(), value);
  if (id && query.contains(QStringLiteral("key")))
    *id += QStringLiteral("?key=") + query.value(QStringLiteral("key"));
  if (command.isEmpty() || !id) return std::nullopt;
  QStringList out{command, *id};
  if (query.contains(QStringLiteral("password")))
    out << QStringLiteral("--password") << query.value(QStringLiteral("password"));
  if (query.contains(QStringLiteral("switch_uuid")))
    out << QStringLiteral("--switch_uuid") << query.value(QStringLiteral("switch_uuid"));
  if (query.contains(QStringLiteral("relay"))) out << QStringLiteral("--relay");
  return out;
}

std::optional<UriLinkRequest> uriArgsRequest(const QStringList& args) {
  static const QMap<QString, UriLinkType> commands{
      {"--connect", UriLinkType::remoteDesktop},   {"--play", UriLinkType::remoteDesktop},
      {"--file-transfer", UriLinkType::fileTransfer}, {"--view-camera", UriLinkType::viewCamera},
      {"--port-forward", UriLinkType::portForward}, {"--rdp", UriLinkType::rdp},
      {"--terminal", UriLinkType::terminal},        {"--terminal-admin", UriLinkType::terminal}};
  UriLinkRequest r;
  std::optional<UriLinkType> type;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (commands.contains(a)) {
      if (!has_value) break;
      type = commands.value(a);
      r.id = args[++i];
      r.terminalAdmin = a == QLatin1String("--terminal-admin");
    } else if (a == QLatin1String("--password")) {
      if (!has_value) break;
      r.password = args[++i];
    } else if (a == QLatin1String("--switch_uuid")) {
      if (!has_value) break;
      r.switchUuid = args[++i];
    } else if (a == QLatin1String("--relay")) {
      r.forceRelay = true;
    }
  }
  if (!type || r.id.isEmpty()) return std::nullopt;
  r.type = *type;
  return r;
}

}  // namespace ui_core
