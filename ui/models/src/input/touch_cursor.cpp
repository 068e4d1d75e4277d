#include "touch_cursor.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "finite_point.hpp"
#include "ui_models/session.hpp"
#include "ui_models/touch_region.hpp"

namespace ui_models {
namespace {

bool touch_within(double v, double lo, double hi) { return lo <= v && v <= hi; }

class SessionTouchCursor final : public TouchCursor {
 public:
  SessionTouchCursor(InputModel& input, FFI& ffi) : input_(input), ffi_(&ffi) {}

  bool move(QPointF local) override {
    if (shouldBlock(local)) {
      moveBlocked = true;
      return false;
    }
    moveBlocked = false;
    const auto pos = remotePosInRect(local);
    if (!pos || !ffi_) return false;
    CursorModel& cursor = *ffi_->cursorModel();
    cursor.x = pos->x();
    cursor.y = pos->y();
    emit cursor.changed();
    input_.moveMouse(cursor.x, cursor.y);
    return true;
  }

  bool shouldBlock(QPointF local) const override {
    if (blockEvents) return true;
    for (const QRectF& r : blockRects)
      if (contains(r, local)) return true;
    return ffi_ && ffi_->ffiModel()->touchMode && touchBlockRect && contains(*touchBlockRect, local);
  }

  bool isInRemoteRect(QPointF local) const override { return remotePosInRect(local).has_value(); }

  void updatePan(QPointF delta, QPointF local) override {
    if (!ffi_ || !finite(delta) || !finite(local)) return;
    const CanvasModel& canvas = *ffi_->canvasModel();
    CursorModel& cursor = *ffi_->cursorModel();
    if (!remoteWindowCoords.empty() && remoteWindowFrame && !inCurrentWindow(local)) {
      if (const OtherWindowCoords* other = findRemoteCoords(local)) {
        const double r = canvas.devicePixelRatio, c = other->canvas.scale;
        if (r > 0 && c > 0) {
          input_.moveMouse((local.x() - other->relativeOffset.x() / r) / c + other->cursorOffset.x(),
                           (local.y() - other->relativeOffset.y() / r) / c + other->cursorOffset.y());
          emit cursor.changed();
        }
        return;
      }
    }
    const auto& displays = ffi_->ffiModel()->curDisplaysRect;
    const double s = canvas.scale;
    if (!displays || !(s > 0)) return;
    const QRectF d = *displays;
    double nx = cursor.x + delta.x() / s, ny = cursor.y + delta.y() / s;
    // One axis may run against an edge while the other goes on; beyond both, a corner.
    if (!touch_within(nx, d.left(), d.right()) && !touch_within(ny, d.top(), d.bottom())) return;
    nx = std::clamp(nx, d.left(), d.right());
    ny = std::clamp(ny, d.top(), d.bottom());
    const QRectF v = visibleRect();
    if (!touch_within(nx, v.left(), v.right()) && !touch_within(ny, v.top(), v.bottom())) return;
    nx = std::clamp(nx, v.left(), std::max(v.left(), v.right()));
    ny = std::clamp(ny, v.top(), std::max(v.top(), v.bottom()));
    cursor.x = nx;
    cursor.y = ny;
    input_.moveMouse(nx, ny);
    emit cursor.changed();
  }

  void trySetRemoteWindowCoords() override {
    if (!ffi_) return;
    // On the next turn: the drag's start is sent before the other windows are asked.
    fill_ = ffi_->window().timers().single_shot(0, [this] {
      remoteWindowCoords.clear();
      remoteWindowFrame = input_.fillRemoteCoordsAndGetCurFrame(remoteWindowCoords);
    });
  }

  void clearRemoteWindowCoords() override {
    fill_.reset();
    remoteWindowFrame.reset();
    remoteWindowCoords.clear();
  }

 private:
  static bool contains(const QRectF& r, QPointF p) {
    return touch_within(p.x(), r.left(), r.right()) && touch_within(p.y(), r.top(), r.bottom());
  }

  // The peer position under a local point.
  QPointF newPos(QPointF local, double adjustY) const {
    const CanvasModel& canvas = *ffi_->canvasModel();
    const CursorModel& cursor = *ffi_->cursorModel();
    return {(local.x() - canvas.x) / canvas.scale + cursor.displayOriginX,
            (local.y() - canvas.y - adjustY) / canvas.scale + cursor.displayOriginY};
  }

  // The part of the peer's desktop the canvas shows.
  QRectF visibleRect() const {
    const CanvasModel& canvas = *ffi_->canvasModel();
    const CursorModel& cursor = *ffi_->cursorModel();
    const double s = canvas.scale;
    const QSizeF size = canvas.getSize();
    return {cursor.displayOriginX - canvas.x / s, cursor.displayOriginY - canvas.y / s,
            size.width() / s, size.height() / s};
  }

  std::optional<QPointF> remotePosInRect(QPointF local) const {
    if (!ffi_ || !finite(local) || !(ffi_->canvasModel()->scale > 0)) return std::nullopt;
    // No touch block rectangle is ever shown here, so the canvas keeps nothing free at its top.
    const QPointF pos = newPos(local, getAdjustY(std::nullopt, 0));
    if (!finite(pos) || !contains(visibleRect(), pos)) return std::nullopt;
    const auto& displays = ffi_->ffiModel()->curDisplaysRect;
    if (displays && !contains(*displays, pos)) return std::nullopt;
    return pos;
  }

  bool inCurrentWindow(QPointF local) const {
    const double r = ffi_->canvasModel()->devicePixelRatio;
    if (!(r > 0)) return true;
    return touch_within(local.x(), 0, remoteWindowFrame->width() / r) &&
           touch_within(local.y(), 0, remoteWindowFrame->height() / r);
  }

  const OtherWindowCoords* findRemoteCoords(QPointF p) const {
    for (const OtherWindowCoords& c : remoteWindowCoords) {
      const QPointF o = c.relativeOffset;
      if (touch_within(p.x(), o.x(), o.x() + c.windowRect.width()) &&
          touch_within(p.y(), o.y(), o.y() + c.windowRect.height()))
        return &c;
    }
    return nullptr;
  }

  InputModel& input_;
  QPointer<FFI> ffi_;
  // Nothing here blocks touches yet; the members keep their initial values.
  bool blockEvents = false, moveBlocked = false;
  std::vector<QRectF> blockRects;
  std::optional<QRectF> touchBlockRect;
  std::vector<OtherWindowCoords> remoteWindowCoords;
  std::optional<QRectF> remoteWindowFrame;
  std::unique_ptr<ui_core::Timer> fill_;
};

}  // namespace

std::unique_ptr<TouchCursor> make_session_touch_cursor(InputModel& input, FFI& ffi) {
  return std::make_unique<SessionTouchCursor>(input, ffi);
}

}  // namespace ui_models
