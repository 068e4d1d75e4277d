#pragma once
// A loopback HTTP server for view tests that counts the requests it is sent, by path, and
// answers each with 404: a text that must stay plain fetches nothing from it.
#include <QHostAddress>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

namespace ui_core::testing {

class RequestCounter {
 public:
  RequestCounter() {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
          if (!s->canReadLine()) return;
          const QList<QByteArray> words = s->readLine().split(' ');
          paths_ << QString::fromLatin1(words.value(1));
          s->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
          s->disconnectFromHost();
        });
        QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      }
    });
  }
  quint16 port() const { return server_.serverPort(); }
  int count(const QString& path) const { return paths_.count(path); }
  qsizetype total() const { return paths_.size(); }

 private:
  QTcpServer server_;
  QStringList paths_;
};

}  // namespace ui_core::testing
