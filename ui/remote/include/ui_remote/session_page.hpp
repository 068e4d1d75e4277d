#pragma once
// The page of one session tab until the remote page lands: its session container made,
// put in the window's registry under the peer's tag and started, and for remote-desktop
// and view-camera tabs the canvas: the displays' pictures placed by the canvas model, the
// input region over them and the peer's cursor.
#include <QFuture>
#include <QJsonObject>
#include <QQuickItem>

#include <memory>
#include <optional>

#include "ui_core/window_context.hpp"
#include "ui_core/windows.hpp"
#include "ui_models/pointer_region.hpp"
#include "ui_models/session.hpp"
#include "ui_models/touch_region.hpp"

namespace ui_remote {
class ImageView;
}

namespace ui_remote {

class SessionPage : public QObject {
 public:
  // `arg`: the session argument ("id", "password", "forceRelay", "isTerminalAdmin", and
  // for a moved tab "session_id", "tab_window_id", "display", "displays"); `area`: where
  // its display is drawn, none for a session without displays.
  SessionPage(ui_core::WindowContext& w, QQuickItem* area, const QJsonObject& arg,
              ui_core::WindowType kind);
  // Closes the container when it was not closed already; the window goes with it.
  ~SessionPage() override;

  const QString& peer() const { return peer_; }
  // The image view; none for a session without displays.
  QQuickItem* view() const;
  ImageView* canvas() const { return canvas_.get(); }
  // The input over the view; none for a session without displays.
  ui_models::PointerRegion* pointerRegion() const;
  ui_models::TouchGestureRegion* touchRegion() const;
  ui_models::FFI& ffi() { return *ffi_; }
  std::optional<int> display() const { return display_; }

  // The window's frame on the screen (none when it cannot be read) as another window asks
  // for it: the text of the canvas's window-move coordinates, none while the peer's
  // displays are unknown or the frame unreadable.
  QJsonValue remoteWindowCoords(std::int64_t window, const std::optional<QRectF>& frame);
  // The canvas's pointer bumps go to the main window over `bus`; a failed call counts as
  // a refusal.
  void useWindowBus(ui_core::WindowBus& bus, std::int64_t window);

  // The tab closes; `closeSession` false when the session lives on in another window.
  // The page stays until the future finishes.
  QFuture<void> close(bool closeSession = true);

 private:
  ui_core::WindowContext& w_;
  QString peer_, tag_;
  std::optional<int> display_;
  std::shared_ptr<ui_models::FFI> ffi_;
  std::unique_ptr<ImageView> canvas_;
  std::optional<QFuture<void>> closing_;
};

// The start arguments of a session from its tab's argument.
ui_models::StartArgs start_args_of(const QJsonObject& arg, ui_core::WindowType kind);

}  // namespace ui_remote
