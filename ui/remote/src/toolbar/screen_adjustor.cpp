#include "ui_remote/screen_adjustor.hpp"

#include <QPromise>
#include <QVariantList>

#include <algorithm>
#include <cmath>

#include "corvella_impl.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/frames.hpp"
#include "ui_core/shared_state.hpp"
#include "ui_core/window_context.hpp"
#include "ui_models/session.hpp"

namespace ui_remote {

namespace {

bool finite(const QRectF& r) {
  return std::isfinite(r.left()) && std::isfinite(r.top()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

bool finite(const QSizeF& s) { return std::isfinite(s.width()) && std::isfinite(s.height()); }

}  // namespace

std::optional<QRectF> fitWindowFrame(const WindowFitInput& in) {
  if (!finite(in.frame) || !finite(in.view) || !finite(in.picture) || !finite(in.insets) ||
      !ui_core::isUsableRect(in.screen))
    return std::nullopt;
  // The window's own decorations, such as its title bar.
  const double dW = in.frame.width() - in.view.width(), dH = in.frame.height() - in.view.height();
  if (dW < -0.1 || dH < -0.1) return std::nullopt;
  const double w = in.picture.width() + in.insets.width() + dW;
  const double h = in.picture.height() + in.insets.height() + dH;
  if (w < ScreenAdjustor::kMinSide || h < ScreenAdjustor::kMinSide) return std::nullopt;
  // Never shrunk to the screen.
  if (w > in.screen.width() || h > in.screen.height()) return std::nullopt;
  double left = in.frame.left() + (in.frame.width() - w) / 2;
  double top = in.frame.top() + (in.frame.height() - h) / 2;
  left = std::max(left, in.screen.left());
  top = std::max(top, in.screen.top());
  if (left + w > in.screen.right()) left = in.screen.right() - w;
  if (top + h > in.screen.bottom()) top = in.screen.bottom() - h;
  return QRectF(left, top, w, h);
}

std::optional<ui_core::ScreenInfo> screenOfFrame(const QRectF& frame, const std::vector<ui_core::ScreenInfo>& screens) {
  const QPointF centre = frame.center();
  for (const ui_core::ScreenInfo& s : screens)
    if (s.frame.contains(centre)) return s;
  std::optional<ui_core::ScreenInfo> best;
  double most = 0;
  for (const ui_core::ScreenInfo& s : screens) {
    const QRectF shared = s.frame.intersected(frame);
    const double area = shared.width() * shared.height();
    if (area > most) {
      most = area;
      best = s;
    }
  }
  return best;
}

struct ScreenAdjustor::Alive {};

ScreenAdjustor::ScreenAdjustor(ui_models::FFI& ffi, std::function<void()> exitFullScreen)
    : ffi_(ffi), exit_full_screen_(std::move(exitFullScreen)) {}

ScreenAdjustor::~ScreenAdjustor() { *alive_ = false; }

ui_core::WindowController* ScreenAdjustor::window() const {
  ui_core::WindowSystem* windows = ffi_.windowHooks.windows;
  return windows ? windows->controller(ffi_.window().windowId()) : nullptr;
}

std::optional<bool> ScreenAdjustor::isWindowMaximized() const {
  ui_core::WindowController* c = window();
  if (!c) return std::nullopt;
  return c->isMaximized();
}

void ScreenAdjustor::updateScreen() {
  screen_.reset();
  ui_core::WindowController* c = window();
  if (!c) {
    JVQ_WARN(kLogTarget, "Failed to get current window screen: no window {}", ffi_.window().windowId());
    return;
  }
  const std::optional<QRectF> frame = c->frame();
  if (!frame) {
    JVQ_WARN(kLogTarget, "Failed to get current window screen: window {} is hidden", ffi_.window().windowId());
    return;
  }
  screen_ = screenOfFrame(*frame, ffi_.windowHooks.windows->screens().list());
  if (!screen_) JVQ_WARN(kLogTarget, "Failed to get current window screen: the window lies on no screen");
}

QFuture<std::optional<QRectF>> ScreenAdjustor::effectiveScreenFrame(bool forMenu, const ui_core::ScreenInfo& screen) {
  const QRectF visible = screen.visibleFrame;
  if (!forMenu || !ffi_.window().state().fullscreen()) return QtFuture::makeReadyFuture(std::optional<QRectF>(visible));
  return ffi_.window()
      .services()
      .host.invoke(QStringLiteral("getMacOSWorkAreaSize"), {})
      .then([visible](const QVariant& answer) -> std::optional<QRectF> {
        const QVariantList area = answer.toList();
        if (area.size() != 2) return std::nullopt;
        bool w_ok = false, h_ok = false;
        const double w = area[0].toDouble(&w_ok), h = area[1].toDouble(&h_ok);
        if (!w_ok || !h_ok || !std::isfinite(w) || !std::isfinite(h) || w <= 0 || h <= 0) return std::nullopt;
        return QRectF(visible.left(), visible.top(), std::min(w, visible.width()), std::min(h, visible.height()));
      })
      .onFailed([](const std::exception& e) -> std::optional<QRectF> {
        JVQ_WARN(kLogTarget, "Failed to get the work area: {}", e.what());
        return std::nullopt;
      });
}

QFuture<std::optional<QRectF>> ScreenAdjustor::adjustedWindowFrame(QSizeF view, bool forMenu) {
  using Answer = std::optional<QRectF>;
  if (!screen_) return QtFuture::makeReadyFuture(Answer());
  ui_core::WindowController* c = window();
  const std::optional<QRectF> frame = c ? c->frame() : std::nullopt;
  if (!frame) {
    JVQ_WARN(kLogTarget, "Failed to get frame of window {}, it may be hidden", ffi_.window().windowId());
    return QtFuture::makeReadyFuture(Answer());
  }
  const ui_models::CanvasModel& canvas = *ffi_.canvasModel();
  QSizeF insets;
  if (forMenu && ffi_.window().state().fullscreen())
    insets = QSizeF(kWindowedInsetsH, kWindowedInsetsV);
  else
    insets = QSizeF(2 * canvas.windowBorderWidth(), canvas.tabBarHeight() + 2 * canvas.windowBorderWidth());
  const QSizeF picture(canvas.getDisplayWidth() * canvas.scale, canvas.getDisplayHeight() * canvas.scale);
  std::weak_ptr<bool> alive = alive_;
  return effectiveScreenFrame(forMenu, *screen_).then([alive, frame, view, picture, insets](Answer screen) -> Answer {
    if (alive.expired() || !screen) return std::nullopt;
    return fitWindowFrame({*frame, view, picture, insets, *screen});
  });
}

QFuture<bool> ScreenAdjustor::isWindowCanBeAdjusted() {
  ui_core::WindowController* c = window();
  if (!c) return QtFuture::makeReadyFuture(false);
  std::weak_ptr<bool> alive = alive_;
  return ffi_.impl()
      .sessionGetViewStyle(ffi_.session())
      .onFailed([](const std::exception&) { return std::optional<QString>(); })
      .then([this, alive](const std::optional<QString>& style) -> QFuture<bool> {
        if (alive.expired() || style.value_or(QString()) != QLatin1String("original"))
          return QtFuture::makeReadyFuture(false);
        auto count = ui_core::RemoteCountState::find(ffi_.window().registry());
        if (!count || (*count)->value() != 1) return QtFuture::makeReadyFuture(false);
        updateScreen();
        ui_core::WindowController* now = window();
        if (!screen_ || !now) return QtFuture::makeReadyFuture(false);
        return adjustedWindowFrame(now->size(), true).then([](const std::optional<QRectF>& r) {
          return r.has_value();
        });
      })
      .unwrap();
}

QFuture<void> ScreenAdjustor::doAdjustWindow() {
  if (!window()) return QtFuture::makeReadyFuture();
  updateScreen();
  if (!screen_) return QtFuture::makeReadyFuture();
  const bool wasFullscreen = ffi_.window().state().fullscreen();
  if (exit_full_screen_) exit_full_screen_();
  std::weak_ptr<bool> alive = alive_;
  auto fit = [this, alive]() -> QFuture<void> {
    ui_core::WindowController* c = alive.expired() ? nullptr : window();
    if (!c) return QtFuture::makeReadyFuture();
    return adjustedWindowFrame(c->size(), false).then([this, alive](const std::optional<QRectF>& r) {
      ui_core::WindowController* w = alive.expired() ? nullptr : window();
      if (!r || !w) return;
      w->setFrame(*r);
      ffi_.window().state().setMaximized(false);
    });
  };
  if (!wasFullscreen) return fit();
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  waits_.push_back(ffi_.window().timers().single_shot(kLeaveFullscreenMs, [this, alive, fit, promise] {
    if (!alive.expired()) updateScreen();
    fit().then([promise] { promise->finish(); });
  }));
  return promise->future();
}

QFuture<TextMenus> ScreenAdjustor::adjustWindow() {
  std::weak_ptr<bool> alive = alive_;
  return isWindowCanBeAdjusted().then([this, alive](bool can) {
    TextMenus out;
    if (!can || alive.expired()) return out;
    TTextMenu entry;
    entry.label = ffi_.window().translate(QStringLiteral("Adjust Window"));
    entry.action = [this, alive] {
      if (!alive.expired()) (void)doAdjustWindow();
    };
    out.push_back(std::move(entry));
    out.push_back(TTextMenu::divider());
    return out;
  });
}

}  // namespace ui_remote
