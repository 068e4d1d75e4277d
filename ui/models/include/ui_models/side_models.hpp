#pragma once
// The small models of a session beside its peer and displays: recording, the quality
// monitor, and elevation of a Windows peer. Each holds its container weakly.
#include <QFuture>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QRectF>

#include <functional>
#include <optional>

namespace ui_core {
class WindowSystem;
}

namespace ui_models {

class FFI;
struct PeerInfo;

class RecordingModel : public QObject {
  Q_OBJECT
 public:
  explicit RecordingModel(FFI& parent);
  bool recording = false;
  // Starting refreshes the video first; the state follows only the core's confirmation.
  QFuture<void> toggle();
  void updateStatus(bool value);

 signals:
  void changed();

 private:
  QPointer<FFI> parent_;
};

struct QualityMonitorData {
  std::optional<QString> speed, fps, delay, targetBitrate, codecFormat, chroma;
};

class QualityMonitorModel : public QObject {
  Q_OBJECT
 public:
  explicit QualityMonitorModel(FFI& parent);
  bool show = false;
  QualityMonitorData data;
  QFuture<void> checkShowQualityMonitor();
  // Figures that fail to decode leave the earlier ones.
  void updateQualityStatus(const QJsonObject& event);

 signals:
  void changed();

 private:
  QPointer<FFI> parent_;
};

class ElevationModel : public QObject {
  Q_OBJECT
 public:
  bool running = false, canElevate = false;
  void onPeerInfo(const PeerInfo& pi);
};

// What the app does with a URL a session receives; unset parts do nothing (logged).
struct UrlSchemeHooks {
  // The deep-link handling of the app, with its confirmation; true when it took the link.
  std::function<bool(const QString& url)> handleUriLink;
  // Closes every sub-window, then the main window.
  std::function<void()> closeAllInstances;
  std::function<void()> windowOnTop;
};

// What a session asks of the windows around it; null or unset outside a session window,
// where the steps that need them do nothing.
struct SessionWindowHooks {
  // The process's windows: the other windows' calls and the screens.
  ui_core::WindowSystem* windows = nullptr;
  // This window onto the screen `screenRect` in full screen (nothing for none).
  std::function<QFuture<void>(std::optional<QRectF> screenRect)> moveToScreenAndSetFullscreen;
};

}  // namespace ui_models
