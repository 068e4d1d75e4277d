#pragma once
// PlatformFFI: a window's binding to the native core. It makes the window's CorvellaImpl,
// hands the core the device identity and directories, opens the window's global event
// stream and gives each event to its named handlers, or to the fallback handler when no
// named handler takes it.
#include <QFuture>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "bridge/call.hpp"
#include "bridge/frames.hpp"
#include "corvella_impl.hpp"

namespace ui_core {

// A global event handler; completes without a value.
using EventHandler = std::function<QFuture<void>(const QJsonObject& event)>;

class PlatformFFI : public QObject {
  Q_OBJECT
 public:
  // `window_id`: the window's sub-window ID, 0 in the main window.
  PlatformFFI(bridge::BridgeWindow& window, std::int64_t window_id);
  ~PlatformFFI() override;

  // The window's start-up; completes when the core has the identity and directories. The
  // bridge is made first; a failure after it is logged and ends the guarded steps.
  QFuture<void> init(const QString& app_type);
  bool isMain() const { return app_type_ == QLatin1String("main"); }
  const QString& appType() const { return app_type_; }
  // Null until init made it.
  bridge::CorvellaImpl* impl() const { return impl_.get(); }
  const QString& appVersion() const { return app_version_; }
  const QString& documentsDir() const { return documents_dir_; }

  bool registerEventHandler(const QString& name, const QString& tag, EventHandler handler,
                            bool replace = false);
  void unregisterEventHandler(const QString& name, const QString& tag);
  void setEventCallback(EventHandler fallback) { fallback_ = std::move(fallback); }
  // Runs the event's handlers one after another; false (at once) when none takes it.
  QFuture<bool> tryHandle(const QJsonObject& event);
  // One stream item: decoded and handled without waiting for earlier items.
  void dispatch_text(const QString& item);

  // The stream's app type: "remote,<id>" in remote windows.
  QString stream_app_type() const;

  // The frame hand-over of the bridge: the size, the lent frame (its end gives the frame
  // back with sessionNextRgba, exactly once; none before init), and the release by hand.
  std::uint64_t getRgbaSize(const QUuid& session, std::uint64_t display);
  std::optional<bridge::FrameLease> getRgba(const QUuid& session, std::int32_t display);
  void nextRgba(const QUuid& session, std::uint64_t display);

  // The texture a display's frames go to, by its address.
  void registerGpuTexture(const QUuid& session, std::uint64_t display, std::uint64_t texture);
  void registerPixelbufferTexture(const QUuid& session, std::uint64_t display,
                                  std::uint64_t texture);

  QString translate(const QString& key, const QString& locale);
  // The version of the app's package (the application's version as the process names it).
  QFuture<QString> getVersion() const;
  QFuture<bool> invokeMethod(const QString&, const QVariant&) {
    return QtFuture::makeReadyFuture(false);
  }

  // Events handed to handlers (or the fallback) and items dropped, since start.
  std::uint64_t handled() const { return handled_; }
  std::uint64_t dropped() const { return dropped_; }

 private:
  using Handlers = std::vector<std::pair<QString, EventHandler>>;
  void handle_event(const QJsonObject& event);
  void run_handlers(std::shared_ptr<Handlers> list, std::size_t i, const QJsonObject& event,
                    std::shared_ptr<QPromise<bool>> done);
  Handlers* handlers_of(const QString& name);

  bridge::BridgeWindow& window_;
  std::int64_t window_id_;
  QString app_type_;
  QString documents_dir_;
  QString app_version_;
  std::unique_ptr<bridge::CorvellaImpl> impl_;
  std::optional<bridge::BridgeStream<QString>> events_;
  std::optional<bridge::RgbaReader> reader_;
  // Event name -> its handlers, both in insertion order; a map stays once made.
  std::vector<std::pair<QString, std::shared_ptr<Handlers>>> named_;
  QHash<QString, std::size_t> name_index_;
  EventHandler fallback_;
  std::uint64_t handled_ = 0, dropped_ = 0;
};

// Texts about to be logged, with the values of passwords, keys, tokens, the switch UUID,
// the two-factor and bot secrets, PINs and hashes masked, in any letter case: as JSON
// members (texts or numbers, also inside escaped JSON texts) and as name=value.
QString redact_for_log(const QString& text);

}  // namespace ui_core
