#pragma once
// The container of one session's models (FFI) and its event dispatcher (FfiModel). A
// session page makes one FFI, puts it in its window's registry under the peer's tag,
// starts it and closes it when it goes; the FFI owns its models, which hold it weakly.
// All of it runs on the window's thread.
//
// The models that later work fills in (peer info and displays, message boxes, side
// models, textures, canvas, cursor, input) are here as small classes whose virtual
// methods do the least the container needs and log the rest.
#include <QFuture>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "bridge/frame_view.hpp"
#include "bridge/types.hpp"
#include "ui_core/timers.hpp"
#include "ui_core/window_context.hpp"
#include "ui_models/canvas_model.hpp"
#include "ui_models/cursor_model.hpp"
#include "ui_models/input_model.hpp"
#include "ui_models/peer_info.hpp"
#include "ui_models/side_models.hpp"
#include "ui_models/texture_model.hpp"

namespace ui_models {

class FFI;
class ChatModel;
class FileModel;
class SaveFilePicker;
namespace session_steps {
class Chain;
}

enum class ConnType { defaultConn, fileTransfer, portForward, rdp, viewCamera, terminal };

// Clipboard texts from a peer beyond this are dropped, not put on the clipboard.
inline constexpr qsizetype kMaxClipboardBytes = 1 << 20;
// How much of an undecodable event the log keeps.
inline constexpr qsizetype kMaxLoggedEventChars = 256;

// What another window needs to take the session over; its text is the JSON object of
// these keys.
struct CachedPeerData {
  QJsonObject updatePrivacyMode, peerInfo, lastCursorId;
  QHash<QString, bool> permissions;
  bool secure = false, direct = false;
  QString streamType;
  QString toString() const;
  // None (logged) when the text is not such an object.
  static std::optional<CachedPeerData> fromString(const QString& text);
};

// Models held by a session that other work fills in; each takes the whole event.
class SideModels {
 public:
  virtual ~SideModels() = default;
  // One event for a model that is not here yet: logged by model, method and event name.
  virtual QFuture<void> handle(const char* model, const char* method, const QJsonObject& event);
};

// The main window's address books take the password hash the core synced for a peer; set
// by the library that holds them. Unset, the event goes to the side models.
using PersonalHashSync = std::function<void(ui_core::WindowContext& window, const QString& id, const QString& hash)>;
void set_personal_hash_sync(PersonalHashSync sync);
const PersonalHashSync& personal_hash_sync();

// A terminal view's model as the container routes to it.
class TerminalModel {
 public:
  virtual ~TerminalModel() = default;
  virtual void handleTerminalResponse(const QJsonObject& event) = 0;
  // Opens the remote terminal; while it is open, only a forced open asks again (a
  // reconnection).
  virtual QFuture<void> openTerminal(bool force) = 0;
  virtual bool opened() const = 0;
  virtual void dispose() = 0;
};

// The pictures of the session: the frame source the views draw from.
class ImageModel : public QObject {
  Q_OBJECT
 public:
  // `gpu`: the process's GPU texture renderer, null without one.
  ImageModel(FFI& parent, bridge::CorvellaImpl& impl, QUuid session, bridge::GpuTextureRenderer* gpu = nullptr);
  bridge::FrameSource& source() { return source_; }
  // Decodes the lent frame of a display and gives it back; true when it made a picture.
  bool onRgba(int display);
  // The picture another window of the session left for a display (FrameSource::adopt).
  bool adopt(int display, const QImage& image);
  bool hasImage() const { return has_image_; }
  // With no image: the views show nothing until the next frame.
  QFuture<void> update();
  void addCallbackOnFirstImage(std::function<void(const QString& peer)> f) {
    callbacksOnFirstImage.push_back(std::move(f));
  }
  std::vector<std::function<void(const QString& peer)>> callbacksOnFirstImage;
  // Whether frames are shown through textures: the user's setting, or the peer's event.
  virtual void updateUserTextureRender();
  virtual void setUseTextureRender(bool value);
  bool useTextureRender() const { return use_texture_render_; }

 signals:
  void changed();

 private:
  QPointer<FFI> parent_;
  bridge::FrameSource source_;
  bool has_image_ = false, use_texture_render_ = false;
};

// The session's state and its dispatcher: every session event goes by its name to one
// handler.
class FfiModel : public QObject {
  Q_OBJECT
 public:
  using Handler = std::function<QFuture<void>(const QJsonObject& event)>;

  explicit FfiModel(FFI& parent);
  ~FfiModel() override;

  // The dispatcher of the session's events; waiting for it waits for the waited handlers.
  std::function<QFuture<void>(const QJsonObject&)> startEventListener(const QUuid& session,
                                                                      const QString& peer);
  // The handler of each event name.
  const QHash<QString, Handler>& handlers() const { return handlers_; }

  CachedPeerData cachedPeerData;
  PeerInfo pi;
  std::optional<int> selectedMonitor, pendingMonitorRestore;
  std::unique_ptr<ui_core::Timer> pendingMonitorRestoreTimer, retryTimer, restartReconnectTimer,
      waitForImageTimer, screenshotTimer;
  QHash<QString, bool> permissions;
  std::optional<bool> secure, direct;
  int reconnectDelay = 1;
  // Since when a connected peer is reported offline (steady clock, ms).
  std::optional<std::int64_t> offlineRetryStart;
  bool viewOnly = false, showMyCursor = false;
  bool waitForImageDialogShown = true, waitForFirstImage = true, renderSwitchPending = false;
  QUuid sessionId;

  bool keyboard() const { return permissions.value(QStringLiteral("keyboard"), true); }
  void setConnectionType(const QString& peer, bool secure, bool direct, const QString& streamType);
  void updatePermission(const QJsonObject& event, const QString& peer);
  void setPermissions(const QHash<QString, bool>& map);
  void updateLastCursorId(const QJsonObject& event);
  void handleCursorId(const QJsonObject& event);
  QFuture<void> handleCursorData(const bridge::EventToUI::Cursor& cursor);
  // `waitingBox`: the "waiting for image" box shows until the first picture (not when the
  // picture is at hand already).
  QFuture<void> handleCachedPeerData(const CachedPeerData& data, const QString& peer, bool waitingBox = true);
  void updatePrivacyMode(const QString& peer);
  void updateBlockInputState(const QJsonObject& event, const QString& peer);
  void setViewOnly(const QString& peer, bool value);
  // Stores the flag and notifies when it differs.
  void setShowMyCursor(bool value);
  // Moves the session to a keyboard mode the current input source supports: with the UI's
  // own source the first supported of "map", "legacy"; otherwise the current mode when
  // supported, else the first supported of "map", "translate", "legacy".
  QFuture<void> checkDesktopKeyboardMode();

  // The peer and its displays.
  virtual QFuture<void> handlePeerInfo(const QJsonObject& event, const QString& peer, bool cached);
  void handleSyncPeerInfo(const QJsonObject& event, const QString& peer);
  void handlePlatformAdditions(const QJsonObject& event);
  void handleSwitchDisplay(const QJsonObject& event, const QString& peer);
  void handleResolutions(const QJsonValue& value);
  void handleFollowCurrentDisplay(const QJsonObject& event, const QString& peer);
  void handleMultipleWindowsSession(const QJsonObject& event);
  void switchToNewDisplay(int display, const QString& peer, bool updateCursorPos = false);
  QFuture<void> updateCurDisplay(bool updateCursorPos = false);
  std::optional<QRectF> displaysRect() const;
  std::optional<QRectF> globalDisplaysRect() const;
  // With the session's "use all my displays" on, a peer of several UI sessions with several
  // displays and several local screens: display 0 here in full screen on the first screen,
  // each further display in a window of its own on the next screen, as far as both go.
  QFuture<void> tryUseAllMyDisplaysForTheRemoteSession(const QString& peer);
  bool isOriginalResolution() const;
  bool isOriginalResolutionSet() const;
  bool isVirtualDisplayResolution() const;
  // The rectangle of the displays shown, as last reported to the core.
  std::optional<QRectF> curDisplaysRect;
  bool touchMode = false;
  virtual void handleMsgBox(const QJsonObject& event);
  // Message boxes, toasts and reconnection.
  void showMsgBox(const QString& type, const QString& title, const QString& text,
                  const QString& link, bool hasRetry);
  bool shouldAutoRetryOnOffline(const QString& type, const QString& title, const QString& text);
  void showPrivacyFailedDialog(const QString& type, const QString& title, const QString& text,
                               const QString& link, bool hasRetry);
  void showRelayHintDialog(const QString& type, const QString& title, const QString& text);
  void reconnect(ui_core::OverlayDialogManager& dialogs, bool forceRelay);
  void handleToast(const QJsonObject& event);
  void cancelMsgBox(const QJsonObject& event);
  // Fetches the connection's audit GUID for the connection-end note, once per connection.
  void queryAuditGuid(const QString& peer);
  void clearPermissions();
  // A URL the app received: a deep link of the app, "close", or anything else (the window
  // comes to the front).
  void onUrlSchemeReceived(const QJsonObject& event);
  void updateLinkStats(const QJsonObject& event, const QString& peer);
  std::unique_ptr<ui_core::Timer> privacyFailedTimer;
  std::shared_ptr<class AuditGuidQuery> auditQuery;
  // A print job from the peer: its dialog (nothing for an id that is not a whole number).
  void handlePrinterRequest(const QJsonObject& event);
  // A screenshot taken (or refused): save, copy or discard it, or the core's message.
  void handleScreenshot(const QJsonObject& event);
  // Where a screenshot is saved; the window's file dialog unless set.
  std::shared_ptr<SaveFilePicker> saveFilePicker;
  // The dialog that waits for the first frame, tagged "<session>-waiting-for-image".
  void showConnectedWaitingForImage(const QString& type, const QString& title, const QString& text);

  void clear();
  void resetRestartReconnectState();
  void cancelPendingMonitorRestore();

 signals:
  void changed();

 private:
  void add(const char* name, Handler h);
  void fill_handlers();
  QPointer<FFI> parent_;
  QString peer_;
  QHash<QString, Handler> handlers_;
};

// Retries of a session double their delay up to this (seconds).
inline constexpr int kMaxReconnectDelay = 64;
// A toast lasts this long unless the core says how long (ms), and never longer than the cap.
inline constexpr int kDefaultToastMs = 2000, kMaxToastMs = 60'000;
// The duration of a toast event's "dur_msec": a positive whole number of milliseconds.
int toastDurationMs(const QJsonValue& durMsec);

// How a session starts.
struct StartArgs {
  QString id{};
  bool forceRelay = false, isSharedPassword = false;
  QString password{};
  bool isFileTransfer = false, isViewCamera = false, isPortForward = false, isRdp = false,
       isTerminal = false;
  QString switchUuid{};
  std::optional<std::int64_t> tabWindowId{};
  std::optional<int> display{};
  std::optional<QList<std::int32_t>> displays{};
  std::optional<QString> connToken{};
};

class FFI : public QObject, public ui_core::FFI, public std::enable_shared_from_this<FFI> {
  Q_OBJECT
 public:
  // Without a session id a random one is made.
  explicit FFI(ui_core::WindowContext& w, std::optional<QUuid> session = std::nullopt);
  ~FFI() override;

  ui_core::WindowContext& window() { return w_; }
  bridge::CorvellaImpl& impl() { return impl_; }
  ui_core::OverlayDialogManager& dialogs();
  const QUuid& session() const { return *sessionId; }

  QString id;
  ConnType connType = ConnType::defaultConn;
  bool closed = false;

  // The container's models, made once in the constructor.
  ImageModel* imageModel() { return image_.get(); }
  FfiModel* ffiModel() { return ffi_model_.get(); }
  // The file-transfer model; used only by a file-transfer session.
  FileModel* fileModel() { return file_.get(); }
  CursorModel* cursorModel() { return cursor_.get(); }
  CanvasModel* canvasModel() { return canvas_.get(); }
  InputModel* inputModel() { return input_.get(); }
  TextureModel* textureModel() { return texture_.get(); }
  SideModels& sideModels() { return *side_; }
  RecordingModel* recordingModel() { return recording_.get(); }
  QualityMonitorModel* qualityMonitorModel() { return quality_.get(); }
  ElevationModel* elevationModel() { return elevation_.get(); }
  // The session's chat and voice-call status.
  ChatModel* chatModel() { return chat_.get(); }
  UrlSchemeHooks urlSchemeHooks;
  SessionWindowHooks windowHooks;
  // The models that land later take their events here.
  void setSideModels(std::unique_ptr<SideModels> side) { side_ = std::move(side); }

  // False when the session did not start (an attach the core refused, a stream that did
  // not open); the reason is logged.
  bool start(const StartArgs& args);
  // The models cleared, then the native session closed unless `closeSession` is false
  // (a session handed to another window lives on). Its holder keeps the container until
  // the future finishes, or calls finishClose.
  QFuture<void> close(bool closeSession = true);
  // The close's remaining steps at once, none waited for: the window goes, and its bridge
  // after it.
  void finishClose();
  void login(const QString& osUsername, const QString& osPassword, const QString& password,
             bool remember);
  void send2FA(const QString& code, bool trustThisDevice);

  void registerTerminalModel(int terminal, TerminalModel* model);
  void unregisterTerminalModel(int terminal);
  void routeTerminalResponse(const QJsonObject& event);
  // The model registered under a terminal id, null when none.
  TerminalModel* terminalModel(int terminal) const;
  // Opens every registered terminal again (forced where it was open): the peer's
  // information arrived, at the first connection or a reconnection.
  void openTerminals();

  // The first-frame work of each frame and accepted texture; only the first after a
  // (re)connection does anything.
  QFuture<void> onEvent2UIRgba();
  // The display the user had chosen, again after a reconnection (its timer or the first
  // frame).
  void applyPendingMonitorRestore();
  // The registry tag of a page's container.
  static QString tag(ConnType type, const QString& peer);

  // The window that asks the tab window for the cached data of a moved session; answers
  // its text, or none. Set by the page; unset means no data.
  std::function<QFuture<std::optional<QString>>(std::int64_t window, const QJsonObject& arg)>
      askCachedData;

  // A session handed over to another window: the last picture of each of its displays
  // stays in the process for that window, which shows them as soon as it has the session's
  // data instead of waiting for the peer's next frame (a later hand-over of the session
  // replaces them; the taking window drops them).
  void leaveHeldFrames();

  // Every item of the stream, as it arrives (the views' counts and tests).
  std::uint64_t itemsSeen() const { return items_seen_; }

 signals:
  // The core ended the session's event stream ("close").
  void sessionEnded();

 private:
  void onItem(const bridge::EventToUI& item);
  void onEvent(const QString& text);
  void requestCachedData();
  // Whether the session's previous window left pictures; showing them, true when one was.
  bool hasHeldFrames() const;
  bool takeHeldFrames();
  bool displayInList(std::int64_t display) const;

  ui_core::WindowContext& w_;
  bridge::CorvellaImpl& impl_;
  std::unique_ptr<ImageModel> image_;
  std::unique_ptr<FfiModel> ffi_model_;
  std::unique_ptr<CursorModel> cursor_;
  std::unique_ptr<CanvasModel> canvas_;
  std::unique_ptr<InputModel> input_;
  std::unique_ptr<TextureModel> texture_;
  std::unique_ptr<SideModels> side_;
  std::unique_ptr<RecordingModel> recording_;
  std::unique_ptr<QualityMonitorModel> quality_;
  std::unique_ptr<ElevationModel> elevation_;
  std::unique_ptr<FileModel> file_;
  std::unique_ptr<ChatModel> chat_;
  std::map<int, TerminalModel*> terminals_;
  std::unique_ptr<bridge::BridgeStream<bridge::EventToUI>> stream_;
  std::function<QFuture<void>(const QJsonObject&)> dispatch_;
  std::shared_ptr<session_steps::Chain> closing_, first_image_;
  std::optional<std::int64_t> tab_window_;
  std::optional<int> start_display_;
  bool has_gpu_render_ = false, cached_requested_ = false;
  std::uint64_t items_seen_ = 0;
};

// The dialog waiting for the session's first frame closes.
void clearWaitingForImage(ui_core::OverlayDialogManager& dialogs, const QUuid& session);

// The factory initGlobalFFI makes the window's session-less container with.
std::unique_ptr<ui_core::FFI> make_global_ffi(ui_core::WindowContext& w);

}  // namespace ui_models
