#include "ui_core/uni_links.hpp"

#include <QJsonDocument>
#include <QMap>
#include <QPointer>
#include <QRegularExpression>
#include <QUrlQuery>

#include <algorithm>

#include "bridge/guarded.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/close_confirm.hpp"
#include "ui_core/msgbox.hpp"
#include "ui_core/multi_window.hpp"
#include "ui_core/platform_ffi.hpp"
#include "ui_core/window_context.hpp"
#include "ui_core/windows.hpp"

namespace ui_core {

namespace {

constexpr qsizetype kMaxLinkLength = 64 * 1024;
constexpr qsizetype kMaxLoggedLink = 512;
const QLatin1String kScheme("quillon://");
const QUrl kLinkConfirmView(QStringLiteral("qrc:/qt/qml/Quillon/Core/LinkConfirmView.qml"));

bool is_control(QChar c) { return c.category() == QChar::Other_Control; }

const QStringList& known_commands() {
  static const QStringList k{"connect", "play",     "file-transfer", "view-camera",
                             "port-forward", "rdp", "terminal",      "terminal-admin"};
  return k;
}

}  // namespace

std::optional<QStringList> urlLinkToCmdArgs(const QString& text) {
  const QLatin1String scheme = kScheme;
  if (text.size() > kMaxLinkLength) return std::nullopt;
  if (std::any_of(text.begin(), text.end(), is_control)) return std::nullopt;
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

QString redact_link_for_log(const QString& link) {
  QString shown = link.left(kMaxLoggedLink);
  for (QChar& c : shown)
    if (is_control(c)) c = u'?';
  // Every value of the query: a name spelt with escapes ("pass%77ord") is a secret too.
  const qsizetype query = shown.indexOf(u'?');
  if (query >= 0) {
    QStringList items = shown.mid(query + 1).split(u'&');
    for (QString& item : items) {
      const qsizetype eq = item.indexOf(u'=');
      if (eq >= 0) item = item.left(eq + 1) + QStringLiteral("<redacted>");
    }
    shown = shown.left(query + 1) + items.join(u'&');
  }
  if (link.size() > kMaxLoggedLink) shown += QStringLiteral("...");
  return redact_for_log(shown);
}

QString redact_args_for_log(const QStringList& args) {
  QStringList shown;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    if (a.startsWith(kScheme, Qt::CaseInsensitive)) {
      shown << redact_link_for_log(a);
      continue;
    }
    shown << redact_for_log(a.left(kMaxLoggedLink));
    if ((a == QLatin1String("--password") || a == QLatin1String("--switch_uuid")) && i + 1 < args.size()) {
      shown << QStringLiteral("<redacted>");
      ++i;
    }
  }
  return shown.join(u' ');
}

QString ArgumentLinks::initialLink() {
  for (const QString& a : boot_args_)
    if (a.startsWith(kScheme, Qt::CaseInsensitive)) return a;
  return QString();
}

bool ArgumentLinks::forwarded(const QStringList& args) {
  bool any = false;
  for (const QString& a : args)
    if (a.startsWith(kScheme, Qt::CaseInsensitive)) {
      any = true;
      emit received(a);
    }
  return any;
}

QList<QObject*> LinkConfirmModel::buttons() const {
  QList<QObject*> out;
  for (const auto& b : owned) out << b.get();
  return out;
}

Connector::Connector(WindowContext& w, WindowSystem& windows, CorvellaMultiWindowManager* manager)
    : w_(w), windows_(windows), manager_(manager) {}

Connector::~Connector() = default;

QFuture<void> Connector::connect(ConnectArgs a) {
  // The main window's remote-ID field, when its page is up, shows the ID connected to.
  if (manager_)
    if (auto field = w_.registry().find<IDTextEditingController>(QString())) (*field)->setId(a.id);
  a.id.remove(QRegularExpression(QStringLiteral("\\s")));
  if (a.id.isEmpty()) return QtFuture::makeReadyFuture();
  auto* impl = w_.ffi().impl();
  if (!impl) return QtFuture::makeReadyFuture();
  a.isRDP = false;
  QPointer<Connector> self(this);
  // No context object (here and below): an answer that comes after the connector is gone
  // (the app ending) must find nothing, and a continuation whose context died is an
  // error of Qt's own.
  return impl->mainHandleRelayId(a.id)
      .then([self, a](const QString& handled) mutable {
              if (!self) return QtFuture::makeReadyFuture();
              // A relay suffix changes the ID; an empty answer leaves it as it was.
              if (!handled.isEmpty() && handled != a.id) {
                a.forceRelay = true;
                a.id = handled;
              }
              if (self->manager_) {
                // In the main window a connection token has no session to come from.
                a.connToken.reset();
                return self->connectMainDesktop(a);
              }
              return self->windows_.bus()
                  .call(self->w_.windowId(), 0, QStringLiteral("connect"), connectCallOf(a))
                  .then([](const QJsonValue&) {});
            })
      .unwrap();
}

QJsonObject Connector::connectCallOf(const ConnectArgs& a) {
  QJsonObject call{{"id", a.id},
                     {"isFileTransfer", a.isFileTransfer},
                     {"isViewCamera", a.isViewCamera},
                     {"isTerminal", a.isTerminal},
                     {"isTcpTunneling", a.isTcpTunneling},
                     {"isRDP", false},
                     {"password", a.password ? QJsonValue(*a.password) : QJsonValue()},
                     {"isSharedPassword", a.isSharedPassword ? QJsonValue(*a.isSharedPassword) : QJsonValue()},
                     {"forceRelay", a.forceRelay},
                     {"connToken", a.connToken ? QJsonValue(*a.connToken) : QJsonValue()}};
  // Only the terminal that asked for administrator rights carries them.
  if (a.isTerminalAdmin.value_or(false)) call[QStringLiteral("isTerminalAdmin")] = true;
  return call;
}

QFuture<void> Connector::connectMainDesktop(const ConnectArgs& a) {
  if (!manager_) return QtFuture::makeReadyFuture();
  CorvellaMultiWindowManager::SessionArgs s;
  s.remoteId = a.id;
  s.password = a.password;
  s.isSharedPassword = a.isSharedPassword;
  s.connToken = a.connToken;
  s.forceRelay = a.forceRelay;
  s.isTerminalAdmin = a.isTerminalAdmin;
  auto done = [](const MultiWindowCallResult&) {};
  if (a.isFileTransfer)
    return manager_->newSession(WindowType::FileTransfer, QStringLiteral("new_file_transfer"), s, true).then(done);
  if (a.isViewCamera)
    return manager_->newSession(WindowType::ViewCamera, QStringLiteral("new_view_camera"), s, true).then(done);
  if (a.isTcpTunneling || a.isRDP) {
    s.isRDP = a.isRDP;
    return manager_->newSession(WindowType::PortForward, QStringLiteral("new_port_forward"), s, true).then(done);
  }
  if (a.isTerminal) return manager_->newTerminal(s).then(done);
  // A remote desktop reuses no connection token.
  s.connToken.reset();
  return manager_
      ->newRemoteDesktop(s, w_.localFlag(local_keys::kEnableOpenNewConnectionsInTabs))
      .then(done);
}

ConnectArgs Connector::connectArgsOf(const QJsonObject& o) {
  auto flag = [&](const char* name) { return o.value(QLatin1String(name)).toBool(false); };
  ConnectArgs a;
  a.id = o.value(QStringLiteral("id")).toString();
  a.isFileTransfer = flag("isFileTransfer");
  a.isViewCamera = flag("isViewCamera");
  a.isTcpTunneling = flag("isTcpTunneling");
  a.isRDP = flag("isRDP");
  a.isTerminal = flag("isTerminal");
  if (flag("isTerminalAdmin")) a.isTerminalAdmin = true;
  a.forceRelay = flag("forceRelay");
  if (const QJsonValue v = o.value(QStringLiteral("password")); v.isString()) a.password = v.toString();
  if (const QJsonValue v = o.value(QStringLiteral("isSharedPassword")); v.isBool()) a.isSharedPassword = v.toBool();
  if (const QJsonValue v = o.value(QStringLiteral("connToken")); v.isString()) a.connToken = v.toString();
  return a;
}

bool Connector::handleUriLink(const std::optional<QStringList>& cmdArgs, const std::optional<QString>& uri) {
  std::optional<QStringList> args;
  if (!cmdArgs || cmdArgs->isEmpty()) {
    if (uri) args = urlLinkToCmdArgs(*uri);
  } else {
    const QString& first = cmdArgs->front();
    auto* impl = w_.ffi().impl();
    const QString prefix = impl ? bridge::call_guarded(ui_abi::Op::mainUriPrefixSync,
                                                       [&] { return impl->mainUriPrefixSync(); })
                                : QString();
    if ((!prefix.isEmpty() && first.startsWith(prefix)) || first.toLower().startsWith(kScheme))
      args = urlLinkToCmdArgs(first);
    else
      args = cmdArgs;
  }
  if (!args) return false;
  if (args->isEmpty()) {
    if (windowOnTop) windowOnTop();
    return true;
  }
  const std::optional<UriLinkRequest> request = uriArgsRequest(*args);
  if (!request) return false;
  // A turn later: the caller's work ends first, and the confirmation shows in a shown window.
  QPointer<Connector> self(this);
  ++pending_;
  w_.hold(w_.timers().single_shot(0, [self, r = *request] {
    if (!self) return;
    if (self->windowOnTop) self->windowOnTop();
    QFuture<bool> asked = self->confirm ? self->confirm(r) : self->confirmDialog(r);
    asked.then([self, r](QFuture<bool> answer) {
      bool yes = false;
      try {
        yes = answer.resultCount() > 0 && answer.result();
      } catch (const std::exception& e) {
        JVQ_WARN(kLogTarget, "the link's confirmation did not show: {}", e.what());
      }
      if (!self) return;
      --self->pending_;
      JVQ_INFO(kLogTarget, "link to {} {}", redact_for_log(r.id.left(kMaxLoggedLink)).toStdString(), yes ? "confirmed" : "cancelled");
      if (yes) self->open(r);
      emit self->linkAnswered(yes);
    });
  }));
  return true;
}

void Connector::open(const UriLinkRequest& r) {
  if (!manager_) return;
  CorvellaMultiWindowManager::SessionArgs s;
  s.remoteId = r.id;
  s.forceRelay = r.forceRelay;
  s.password = r.password;
  auto logged = [id = r.id](const std::exception& e) {
    JVQ_WARN(kLogTarget, "opening the session of a link to {} failed: {}", redact_for_log(id.left(kMaxLoggedLink)).toStdString(),
             e.what());
    return MultiWindowCallResult{};
  };
  switch (r.type) {
    case UriLinkType::remoteDesktop:
      s.switchUuid = r.switchUuid;
      manager_
          ->newRemoteDesktop(s, w_.localFlag(local_keys::kEnableOpenNewConnectionsInTabs))
          .onFailed(logged);
      return;
    case UriLinkType::fileTransfer:
      manager_->newSession(WindowType::FileTransfer, QStringLiteral("new_file_transfer"), s, true).onFailed(logged);
      return;
    case UriLinkType::viewCamera:
      manager_->newSession(WindowType::ViewCamera, QStringLiteral("new_view_camera"), s, true).onFailed(logged);
      return;
    case UriLinkType::portForward:
    case UriLinkType::rdp:
      s.isRDP = r.type == UriLinkType::rdp;
      manager_->newSession(WindowType::PortForward, QStringLiteral("new_port_forward"), s, true).onFailed(logged);
      return;
    case UriLinkType::terminal:
      s.isTerminalAdmin = r.terminalAdmin;
      manager_->newTerminal(s).onFailed(logged);
      return;
  }
}

QFuture<bool> Connector::confirmDialog(const UriLinkRequest& r) {
  // By UriLinkType.
  static const char* const kinds[] = {"Remote desktop", "File transfer", "View camera", "Port forward", "RDP",
                                      "Terminal"};
  auto model = std::make_unique<LinkConfirmModel>();
  model->title = w_.translate(QStringLiteral("Connect from a link?"));
  const QString kind = r.terminalAdmin ? QStringLiteral("Terminal as administrator")
                                       : QString::fromLatin1(kinds[static_cast<int>(r.type)]);
  model->lines << w_.translate(QStringLiteral("ID")) + QStringLiteral(": ") + r.id
               << w_.translate(QStringLiteral("Kind")) + QStringLiteral(": ") + w_.translate(kind);
  // That the link carries a password, never the password itself nor its length.
  if (!r.password.isEmpty())
    model->lines << w_.translate(QStringLiteral("Password")) + QStringLiteral(": ") + QString(8, QChar(0x2022));
  // Only a remote desktop switches sides; the other kinds open without the token.
  if (!r.switchUuid.isEmpty() && r.type == UriLinkType::remoteDesktop)
    model->lines << w_.translate(QStringLiteral("This link switches sides with the peer."));
  if (r.forceRelay) model->lines << w_.translate(QStringLiteral("Through a relay"));
  auto& buttons = model->owned;
  return okCancelDialog(w_, kLinkConfirmView, std::move(model), buttons);
}

bool Connector::initUniLinks(DeepLinkListener& listener) {
  try {
    const QString link = listener.initialLink();
    JVQ_INFO(kLogTarget, "initialLink: {}", redact_link_for_log(link).toStdString());
    if (link.isEmpty()) return false;
    return handleUriLink(std::nullopt, link);
  } catch (const std::exception& e) {
    JVQ_ERROR(kLogTarget, "initUniLinks: {}", e.what());
    return false;
  }
}

void Connector::listenUniLinks(DeepLinkListener& listener, bool handleByUi) {
  QObject::connect(&listener, &DeepLinkListener::received, this, [this, handleByUi](const QString& link) {
    JVQ_INFO(kLogTarget, "A uri was received: {} {}", redact_link_for_log(link).toStdString(), handleByUi);
    if (link.isEmpty()) {
      JVQ_WARN(kLogTarget, "uni listen error: uri is empty.");
      return;
    }
    if (handleByUi) {
      handleUriLink(std::nullopt, link);
      return;
    }
    if (auto* impl = w_.ffi().impl()) impl->sendUrlScheme(link);
  });
  QObject::connect(&listener, &DeepLinkListener::failed, this, [](const QString& error) {
    JVQ_WARN(kLogTarget, "uni links error: {}", error.toStdString());
  });
}

}  // namespace ui_core
