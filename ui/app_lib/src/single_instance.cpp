#include "ui_app/single_instance.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>

#include <system_error>

#include "log_target.hpp"
#include "jvq_common/base/log.hpp"

namespace ui_app {

namespace {

// The uid at the other end of a connected Unix socket, if the kernel tells it.
std::optional<uid_t> peer_uid(qintptr fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::nullopt;
  return cred.uid;
}
}  // namespace

SingleInstance::SingleInstance(std::filesystem::path dir, const QString& role)
    : dir_(std::move(dir)), path_(QString::fromStdString((dir_ / ("instance-" + role.toStdString())).string())) {}

SingleInstance::~SingleInstance() { stop(); }

bool SingleInstance::forward(const QStringList& args) {
  QLocalSocket socket;
  socket.connectToServer(path_);
  if (!socket.waitForConnected(kForwardTimeoutMs)) return false;
  QByteArray line = QJsonDocument(QJsonArray::fromStringList(args)).toJson(QJsonDocument::Compact);
  line.append('\n');
  socket.write(line);
  if (!socket.waitForBytesWritten(kForwardTimeoutMs)) return false;
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(kForwardTimeoutMs);
  return true;
}

std::optional<QString> SingleInstance::listen() {
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);
  struct stat st{};
  if (ec || lstat(dir_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
    return QStringLiteral("cannot use the directory %1").arg(QString::fromStdString(dir_.string()));
  if ((st.st_mode & 077) != 0 && chmod(dir_.c_str(), 0700) != 0)
    return QStringLiteral("cannot make %1 private").arg(QString::fromStdString(dir_.string()));
  // Nobody answered on it: a socket left by a process that ended.
  QLocalServer::removeServer(path_);
  auto* server = new QLocalServer(this);
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(path_)) {
    QString why = server->errorString();
    delete server;
    return why;
  }
  chmod(path_.toLocal8Bit().constData(), 0600);
  server_ = server;
  connect(server, &QLocalServer::newConnection, this, &SingleInstance::on_connection);
  return std::nullopt;
}

void SingleInstance::stop() {
  if (!server_) return;
  server_->close();  // removes the socket file
  delete server_.data();
}

void SingleInstance::on_connection() {
  while (QLocalSocket* socket = server_ ? server_->nextPendingConnection() : nullptr) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    const auto uid = peer_uid(socket->socketDescriptor());
    if (!uid || *uid != geteuid()) {
      JVQ_WARN(kLogTarget, "instance socket: refused a connection of another user");
      socket->abort();
      continue;
    }
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxLine) {
          JVQ_WARN(kLogTarget, "instance socket: dropped a line over {} bytes", kMaxLine);
          socket->abort();
        }
        return;
      }
      const QByteArray line = socket->readLine(kMaxLine + 2);
      if (line.size() > kMaxLine) {
        JVQ_WARN(kLogTarget, "instance socket: dropped a line over {} bytes", kMaxLine);
        socket->abort();
        return;
      }
      const QJsonDocument doc = QJsonDocument::fromJson(line);
      QStringList args;
      bool ok = doc.isArray();
      for (const QJsonValue& v : doc.array()) {
        ok = ok && v.isString();
        args << v.toString();
      }
      socket->disconnectFromServer();
      if (!ok) {
        JVQ_WARN(kLogTarget, "instance socket: a line that is no list of texts");
        return;
      }
      emit received(args);
    });
  }
}

}  // namespace ui_app
