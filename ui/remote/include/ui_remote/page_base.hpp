#pragma once
// What the remote-desktop page and the view-camera page share: the session container,
// made for the tab's session and put in the window's registry under the peer ID, the
// canvas with the input regions over it, the "Connecting..." dialog after the first frame
// (an error box instead when the session did not start or ended before its first
// picture), the re-render rule of the body and the last steps of disposal. Window thread.
#include <QFuture>
#include <QJsonObject>
#include <QMetaObject>
#include <QPointer>
#include <QQuickItem>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ui_core/edge_scroll.hpp"
#include "ui_core/window_context.hpp"
#include "ui_core/windows.hpp"
#include "ui_models/pointer_region.hpp"
#include "ui_models/session.hpp"
#include "ui_models/touch_region.hpp"
#include "ui_remote/blockable_overlay.hpp"
#include "ui_remote/chat_page.hpp"
#include "ui_remote/mobile_actions.hpp"
#include "ui_remote/quality_monitor.hpp"
#include "ui_remote/remote_pages.hpp"
#include "ui_remote/start_args.hpp"

namespace ui_remote {

class AfterFrame;
class ImageView;
class ToolbarState;
class RemoteToolbar;

struct PageOptions {
  explicit PageOptions(QQuickItem* in = nullptr) : area(in) {}
  // Where the canvas is placed (the window's contents); none: a page without a view.
  QQuickItem* area = nullptr;
  // The frames "after the next frame" counts; unset: the area's window.
  std::function<std::unique_ptr<ui_core::FrameTicker>()> ticker;
  // The tab's toolbar flags, which outlive the page; none: the page keeps its own.
  ToolbarState* toolbarState = nullptr;
};

class PageBase : public QObject {
  Q_OBJECT
 public:
  ~PageBase() override;

  const QString& peer() const { return peer_; }
  ui_models::FFI& ffi() { return *ffi_; }
  std::shared_ptr<ui_models::FFI> sharedFfi() const { return ffi_; }
  std::optional<int> display() const { return start_.display; }
  PageKind kind() const { return kind_; }
  // False from the start of disposal on: nothing the page waited for acts any more.
  bool mounted() const { return mounted_; }

  // The canvas; none for a page without a view.
  QQuickItem* view() const;
  ImageView* canvas() const { return canvas_.get(); }
  ui_models::PointerRegion* pointerRegion() const { return region_; }
  ui_models::TouchGestureRegion* touchRegion() const { return touch_; }
  // The block state of the dialog layer over the page (replaced as the body is rendered),
  // its view, the Android peer's action bar and the quality monitor over the picture.
  BlockableOverlayState& blockableOverlayState() const { return *blockableOverlayState_; }
  QQuickItem* overlayView() const { return overlayView_.get(); }
  MobileActionsOverlay& mobileActions() const { return *mobile_; }
  // The session's floating chat window over the page.
  ChatWindowOverlay& chatWindow() const { return *chat_; }
  QualityMonitor* qualityMonitor() const { return quality_.get(); }
  // The tab's toolbar flags, for its toolbar.
  ToolbarState* toolbarState() const { return options_.toolbarState; }
  // The session's toolbar over the picture; none for a page without a view.
  RemoteToolbar* toolbar() const { return toolbar_.get(); }

  // The window's frame on the screen (none when it cannot be read) as another window asks
  // for it: the text of the canvas's window-move coordinates, none while the peer's
  // displays are unknown or the frame unreadable.
  QJsonValue remoteWindowCoords(std::int64_t window, const std::optional<QRectF>& frame);
  // The canvas's pointer bumps go to the main window over `bus`; a failed call counts as
  // a refusal.
  void useWindowBus(ui_core::WindowBus& bus, std::int64_t window);

  // The toolbar's image enter-or-leave callback under its owner token; clearing with
  // another owner's token leaves it.
  void setOnEnterOrLeaveImage(int owner, std::function<void(bool)> callback);
  void clearOnEnterOrLeaveImage(int owner);
  // The toolbar asks for the page's body again.
  void rebuild() { renderBody(); }

  // The tab closes: disposal, closing the core session unless the tab page said
  // otherwise for the peer (closeSessionOnDispose). The page stays until the future
  // finishes.
  QFuture<void> close();

  // The window's events; the remote-desktop page adds its grab and pointer-lock steps.
  virtual void onWindowFocus() = 0;
  virtual void onWindowBlur() = 0;
  virtual void onWindowMinimize() = 0;
  virtual void onWindowMaximize() = 0;
  virtual void onWindowRestore() = 0;
  virtual void onWindowResize() {}
  virtual void onWindowMove() {}
  virtual void onWindowEnterFullScreen() = 0;
  virtual void onWindowLeaveFullScreen() = 0;
  // The pointer entering and leaving the picture (the region's hover), and a press on it.
  virtual void enterView() = 0;
  virtual void leaveView(QPointF position) = 0;
  virtual void onPointerDown() {}
  // The dialog the page shows while it connects, or its error box; empty when none.
  const QString& connectingTag() const { return connecting_tag_; }

 protected:
  PageBase(ui_core::WindowContext& w, const QJsonObject& arg, PageKind kind, PageOptions options);

  // Makes the container for the tab's session.
  void makeFfi();
  // Puts it in the window's registry under the peer ID.
  void putFfi();
  // The canvas and its regions in the area, when there is one, under the page's blockable
  // overlay: inside `desktop` (the page's key focus scope, say) when given, around the
  // image inside `around` when given (an item of `desktop`'s, say), the quality monitor
  // over it.
  void makeView(std::unique_ptr<QQuickItem> desktop = nullptr, std::unique_ptr<QQuickItem> around = nullptr);
  // The session's toolbar over the page and its dialog layer, on the tab's toolbar flags
  // (the page's own when the tab gave none); made before the session starts, so that its
  // first build does not delay the page's first frame.
  void makeToolbar();
  // FFI.start; a session that ends before its first picture is reported by the page.
  void startSession(const ui_models::StartArgs& args);
  void afterFrame(std::function<void()> work);
  // The first after-frame step: "Connecting...", or the error box when the start failed.
  void showConnecting();
  // The window's focus, state and geometry changes reach the page's handlers.
  void listenWindow();
  void stopListeningWindow();
  // The tab controller's selection callback with the peer, once.
  void selectTab();
  // Re-renders the body whenever the peer information's set flag or the waiting for the
  // first image changes.
  void watchBody();
  void renderBody(bool dismiss = true);
  // Calls the toolbar's callback; a failing one is ignored.
  void notifyEnterOrLeaveImage(bool entered);
  // At the first picture: the keyboard layout chooser when due, the recording state as
  // the core has it.
  void addFirstImageStep();
  // Whether the local host stops passing system keys on (while the pointer is outside).
  void stopSystemKeyPropagate(bool stopped);
  // The local UI-only "showMobileActions" read into the dialog manager's flag.
  void loadMobileActionsOverlayVisible();

  // The page's own disposal steps, then finishTail.
  virtual void disposeSteps(bool closeSession) = 0;

  // Whether the dialog layer over the page blocks the middle; the block state bound to
  // the session; a fresh one in its place, the mobile bar and the view following it.
  bool overlayMiddleBlocked() const { return blockableOverlayState_->middleBlocked(); }
  void bindBlockableOverlay();
  void renewBlockableOverlay();
  // The keyboard layout chooser, at the first picture, when the peer's platform needs it.
  void showKBLayoutTypeChooserIfNeeded();

  // One disposal step; a failure is logged and the next step runs.
  void step(const char* name, const std::function<void()>& work);
  // The shared last steps: FFI.close, every dialog dismissed, the wakelock released, the
  // container out of the registry, the peer's shared states removed; then `done`.
  void disposeTail(bool closeSession);

  ui_core::WindowContext& w_;
  RemotePages& pages_;
  PageKind kind_;
  PageOptions options_;
  QString peer_;
  QJsonObject arg_;
  ui_models::StartArgs start_;
  // The after-frame start step ran (a session that ends unpictured after it shows the error).
  bool start_step_ran_ = false;
  std::shared_ptr<ui_models::FFI> ffi_;
  std::unique_ptr<BlockableOverlayState> blockableOverlayState_;
  std::unique_ptr<QQuickItem> overlayView_;
  // The page's body under the overlay (the black area) and what lies around the image in it.
  std::unique_ptr<QQuickItem> desktop_, around_;
  std::unique_ptr<ImageView> canvas_;
  std::unique_ptr<QualityMonitor> quality_;
  std::unique_ptr<MobileActionsOverlay> mobile_;
  std::unique_ptr<ChatWindowOverlay> chat_;
  std::unique_ptr<ToolbarState> ownToolbarState_;
  std::unique_ptr<RemoteToolbar> toolbar_;
  // The view's input regions.
  QPointer<ui_models::PointerRegion> region_;
  QPointer<ui_models::TouchGestureRegion> touch_;
  std::unique_ptr<AfterFrame> after_frame_;
  std::vector<QMetaObject::Connection> window_connections_;
  bool mounted_ = true;
  bool started_ = false, ended_ = false;
  bool firstImageReceived_ = false;
  QString connecting_tag_;
  std::optional<int> onEnterOrLeaveImageOwner_;
  std::function<void(bool)> onEnterOrLeaveImage_;
  // The body as last rendered: peer information set, waiting for the first image.
  std::optional<std::pair<bool, bool>> body_;
  // The page's key with the window's wakelock.
  const char wakelockKey_ = 0;

 private:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showStartError();
  // The session's first picture arrived.
  bool pictured() const;
  void finishTail();
  // The container's registry tag.
  QString tag() const;
  std::optional<QFuture<void>> closing_;
  std::shared_ptr<QPromise<void>> disposed_;
  // The window bus of useWindowBus, for the toolbar's calls to the main window.
  ui_core::WindowBus* bus_ = nullptr;
  std::int64_t busWindow_ = 0;
};

}  // namespace ui_remote
