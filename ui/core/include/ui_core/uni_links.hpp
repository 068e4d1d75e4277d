#pragma once
// Links of the app's scheme and the command lines they stand for: a link becomes the
// arguments the app takes on its command line ("--connect <id> --password <pw>"), and
// those arguments become one session request.
#include <QString>
#include <QStringList>

#include <optional>

namespace ui_core {

enum class UriLinkType { remoteDesktop, fileTransfer, viewCamera, portForward, rdp, terminal };

// The arguments a link's text stands for: an empty list brings the app to the front; none
// for a link outside the grammar, of another scheme, over 64 KiB or with control
// characters. The authority is taken from the text as written: a URL parser reads a
// nine-digit peer ID as an IPv4 address and rewrites it.
std::optional<QStringList> urlLinkToCmdArgs(const QString& link);

struct UriLinkRequest {
  UriLinkType type = UriLinkType::remoteDesktop;
  QString id;
  QString password;
  QString switchUuid;
  bool forceRelay = false;
  // "--terminal-admin": this one terminal asks for administrator rights.
  bool terminalAdmin = false;
};

// The session the arguments ask for, read first to last (a later command replaces an
// earlier one; a value-taking argument in last place is dropped); none without a command
// or a peer ID.
std::optional<UriLinkRequest> uriArgsRequest(const QStringList& args);

}  // namespace ui_core
