#pragma once
// The status line of the classic home: whether this device reaches its rendezvous server,
// a link that starts a stopped service and, on the public server, a hint towards one's own.
// It polls the core once a second and publishes the service status and the number of
// incoming video connections in the window's StateGlobal.
#include <QColor>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "ui_core/shared_state.hpp"
#include "ui_core/state_global.hpp"
#include "ui_core/timers.hpp"
#include "ui_models/server_model.hpp"

namespace ui_core {
class WindowContext;
}

namespace ui_home {

// The page opened by the server hint.
inline const QString kSetupServerPage = QStringLiteral("https://quillon.app/docs/self-host");

// What the line shows for a status; `stopped` wins over every rendezvous status.
struct OnlineStatusLook {
  QRgb dot;
  const char* text;  // translation key
  bool startService, setupServer;
};
OnlineStatusLook online_status_look(bool stopped, ui_core::StateGlobal::SvcStatus status,
                                    bool using_public_server);
// "status_num": 0 connecting, 1 ready, anything else not ready.
ui_core::StateGlobal::SvcStatus svc_status_of(std::int64_t status_num);

class OnlineStatusModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool incomingOnly READ incomingOnly CONSTANT)
  Q_PROPERTY(QColor dotColor READ dotColor NOTIFY changed)
  Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
  Q_PROPERTY(bool showStartService READ showStartService NOTIFY changed)
  Q_PROPERTY(bool showSetupServer READ showSetupServer NOTIFY changed)
  Q_PROPERTY(QString startServiceText READ startServiceText CONSTANT)
  Q_PROPERTY(QString setupServerText READ setupServerText CONSTANT)
 public:
  static constexpr std::int64_t kPollMs = 1000;

  // None (logged) when the home page has not registered its "stop-service" flag.
  // `on_status_shown` runs each time the status text is built anew.
  static std::unique_ptr<OnlineStatusModel> create(ui_core::WindowContext& w, bool incoming_only,
                                                   std::function<void()> on_status_shown = {});
  OnlineStatusModel(ui_core::WindowContext& w, std::shared_ptr<ui_core::ObservableBool> stopped,
                    bool incoming_only, std::function<void()> on_status_shown);
  ~OnlineStatusModel() override;

  bool incomingOnly() const { return incoming_only_; }
  QColor dotColor() const { return QColor::fromRgba(look().dot); }
  QString statusText() const;
  bool showStartService() const { return look().startService; }
  bool showSetupServer() const { return look().setupServer; }
  QString startServiceText() const;
  QString setupServerText() const;
  bool usingPublicServer() const { return using_public_server_; }

  // One poll; completes when its reads are done.
  QFuture<void> updateStatus();
  // The connect status text as the poll takes it.
  void applyStatus(const QString& text);
  Q_INVOKABLE void startService();
  Q_INVOKABLE void onUsePublicServerGuide();

 signals:
  void changed();

 private:
  OnlineStatusLook look() const;
  void rebuild_if_changed();
  // The status stored, or none (logged) when the text is not readable.
  std::optional<ui_models::ConnectStatus> read_status(const QString& text);
  void apply_video_count(const ui_models::ConnectStatus& status);

  ui_core::WindowContext& w_;
  std::shared_ptr<ui_core::ObservableBool> stopped_;
  bool incoming_only_;
  std::function<void()> on_status_shown_;
  bool using_public_server_ = true;
  OnlineStatusLook shown_{};
  std::unique_ptr<ui_core::Timer> status_timer_;
};

}  // namespace ui_home
