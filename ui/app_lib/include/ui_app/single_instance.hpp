#pragma once
// One process per role: a second start hands its arguments to the running one over a
// 0600 socket in a private directory below the settings, and ends.
#include <QLocalServer>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <filesystem>
#include <optional>

namespace ui_app {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  // A forwarded line longer than this is dropped: the arguments of a command line.
  static constexpr qint64 kMaxLine = 64 * 1024;
  static constexpr int kForwardTimeoutMs = 2000;

  // `dir` is made 0700 when missing; `role` names the socket ("main", "cm").
  SingleInstance(std::filesystem::path dir, const QString& role);
  ~SingleInstance() override;

  // True when a running instance took `args`.
  bool forward(const QStringList& args);
  // Serves the role's socket; the error text when it cannot.
  std::optional<QString> listen();
  QString path() const { return path_; }
  // Closes the server and removes its socket file.
  void stop();

 signals:
  void received(const QStringList& args);

 private:
  void on_connection();
  std::filesystem::path dir_;
  QString path_;
  QPointer<QLocalServer> server_;
};

}  // namespace ui_app
