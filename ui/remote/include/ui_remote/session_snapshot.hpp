#pragma once
// What the toolbar's menu builders read of one session: a snapshot of its models taken when
// a menu is built (SessionSnapshot) and the bridge's reads they make while building
// (BridgeReads). The builders are functions of the two; their actions keep only the session
// ID and the window, never the snapshot. Window thread.
#include <QFuture>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>

#include "ui_models/peer_info.hpp"
#include "ui_models/session.hpp"

namespace bridge {
class CorvellaImpl;
}
namespace ui_core {
class WindowContext;
}

namespace ui_remote {

struct SessionSnapshot {
  QUuid sessionId;
  // The peer ID.
  QString id;
  ui_models::ConnType connType = ui_models::ConnType::defaultConn;
  ui_models::PeerInfo pi;
  QHash<QString, bool> permissions;
  bool viewOnly = false;
  // Whether the controller's own cursor is shown to the peer.
  bool showMyCursor = false;
  // The session's screenshot is being taken (its 30 s slot is set).
  bool screenshotPending = false;
  bool canElevate = false, portableServiceRunning = false;
  // The per-peer observable states, as they were at the build.
  bool blockInput = false;
  QString privacyMode;
  bool showRemoteCursor = false, showRemoteCursorLock = false, zoomCursor = false;
  // The codec the quality monitor shows ("AV1", "VP9", …), empty when none is known.
  QString codecFormat;
  bool cursorEmbedded = false;
  bool relativeMouseMode = false, relativeMouseSupported = false;
  // The peer's connection state says direct; a relayed one, or none, is not.
  bool directConnection = false;

  // A permission counts as denied only when present and false.
  bool denied(const QString& permission) const { return !permissions.value(permission, true); }
  bool keyboard() const { return !denied(QStringLiteral("keyboard")); }
  bool isDefault() const { return connType == ui_models::ConnType::defaultConn; }
  bool isViewCamera() const { return connType == ui_models::ConnType::viewCamera; }
  // Platform "Linux" with the platform addition "is_wayland" true.
  bool isLinuxWaylandDesktop() const;
};

// The session's state now; the peer's observable states are read from the session's window.
SessionSnapshot snapshotOf(ui_models::FFI& ffi);

// The bridge reads of the builders, named as the bridge's operations, for one session. A
// failed read logs and yields the operation's default.
class BridgeReads {
 public:
  virtual ~BridgeReads() = default;

  // Synchronous.
  virtual bool sessionGetToggleOptionSync(const QString& option) = 0;
  // "is_screenshot_supported".
  virtual std::optional<QString> sessionGetCommonSync() = 0;
  virtual std::uint64_t peerGetSessionsCount(const QString& id, ui_models::ConnType type) = 0;
  virtual bool isDisableAccount() = 0;
  virtual QString mainGetPeerOptionSync(const QString& id, const QString& key) = 0;
  // The peer's stored "allow-wayland-keyboard".
  virtual bool mainGetPeerBoolOptionSync(const QString& id) = 0;
  virtual bool mainGetLocalBoolOptionSync(const QString& key) = 0;
  virtual QString mainGetUserDefaultOption(const QString& key) = 0;
  virtual bool mainHasFileClipboard() = 0;
  virtual QString mainGetMainDisplay() = 0;
  virtual bool mainCurrentIsWayland() = 0;
  virtual QString mainSupportedInputSource() = 0;
  virtual bool sessionIsMultiUiSession() = 0;
  virtual std::optional<QString> sessionGetReverseMouseWheelSync() = 0;
  virtual QString sessionGetLastAuditNote() = 0;
  virtual std::optional<QString> sessionGetDisplaysAsIndividualWindows() = 0;
  virtual std::optional<QString> sessionGetUseAllMyDisplaysForTheRemoteSession() = 0;
  virtual std::optional<QString> sessionGetConnToken() = 0;
  virtual bool sessionGetIsRecording() = 0;
  virtual bool sessionIsKeyboardModeSupported(const QString& mode) = 0;
  // Negative, zero or positive as version a is older, the same or newer than b. A reader
  // that does not answer it (a test's) takes every version as the same.
  virtual std::int64_t versionCmp(const QString& a, const QString& b) {
    (void)a, (void)b;
    return 0;
  }
  // The local displays, a JSON list of {"x", "y", "w", "h"}; none by default.
  virtual QString mainGetDisplays() { return {}; }

  // Asynchronous.
  virtual QFuture<std::optional<QString>> sessionGetOption(const QString& key) = 0;
  virtual QFuture<std::optional<QString>> sessionGetViewStyle() = 0;
  virtual QFuture<std::optional<QString>> sessionGetScrollStyle() = 0;
  virtual QFuture<std::optional<QString>> sessionGetImageQuality() = 0;
  virtual QFuture<std::optional<QString>> sessionGetKeyboardMode() = 0;
  virtual QFuture<std::optional<std::int32_t>> sessionGetEdgeScrollEdgeThickness() = 0;
  virtual QFuture<std::optional<std::int32_t>> sessionGetTrackpadSpeed() = 0;
  virtual QFuture<std::optional<QList<std::int32_t>>> sessionGetCustomImageQuality() = 0;
  virtual QFuture<QString> sessionAlternativeCodecs() = 0;
  virtual QFuture<bool> mainIsUsingPublicServer() = 0;
};

// The reads through the session's bridge; they must not outlive `ffi`.
std::unique_ptr<BridgeReads> bridgeReadsOf(ui_models::FFI& ffi);

}  // namespace ui_remote
