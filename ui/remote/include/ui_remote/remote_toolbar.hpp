#pragma once
// The floating toolbar of one session page: docked to an edge of the page at a fraction
// along it, with the session's menus in a fixed order and a handle (drag grip, full
// screen, collapse) at its end. It shows nothing until the docking options were applied
// once and the tab's flags were read, or while they say hidden; it collapses by itself 5 s
// after it was last shown, moved or entered while the pointer rests on the picture, unless
// pinned. The docking place is read per session from the peer options (a per-window cache
// lets a toolbar made again for the session show at once where it was) and written when a
// drag ends. All rules are here; RemoteToolbar.qml only draws them. Window thread.
#include <QFuture>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "ui_core/edge_scroll.hpp"
#include "ui_core/timers.hpp"
#include "ui_remote/toolbar_dock.hpp"
#include "ui_remote/toolbar_state.hpp"
#include "ui_remote/toolbar_submenu_button.hpp"
#include "ui_remote/toolbar_slots.hpp"
#include "ui_remote/toolbar_theme.hpp"

namespace ui_core {
class WindowContext;
}
namespace ui_models {
class FFI;
}

namespace ui_remote {

class AfterFrame;

// The docking place a sync applied or a drag committed, by session, one map per window.
struct ToolbarDockingOptions {
  ToolbarEdge edge = ToolbarEdge::Top;
  double fraction = 0.5;
  // Multi-edge docking was on when the entry was made.
  bool multiEdgeDock = false;
};
class ToolbarDockingCache {
 public:
  static ToolbarDockingCache& of(ui_core::WindowContext& w);
  std::optional<ToolbarDockingOptions> find(const QUuid& session) const;
  void put(const QUuid& session, const ToolbarDockingOptions& options);

 private:
  std::map<QString, ToolbarDockingOptions> entries_;
};

// What the page hands the toolbar.
struct ToolbarHooks {
  // The page's one image enter-or-leave listener, under the toolbar's key; cleared only
  // by the same key.
  std::function<void(int key, std::function<void(bool)> listener)> setImageHoverListener;
  std::function<void(int key)> clearImageHoverListener;
  // The frames the "after the frame" steps count; unset: the view's window.
  std::function<std::unique_ptr<ui_core::FrameTicker>()> ticker;
  // A call to the main window (opening another session kind, a sign-in); unset: none.
  std::function<QFuture<QJsonValue>(const QString& method, const QJsonValue& arg)> callMainWindow;
};

class RemoteToolbar : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* state READ stateObject CONSTANT)
  Q_PROPERTY(QObject* theme READ themeObject CONSTANT)
  Q_PROPERTY(bool product READ product CONSTANT)
  Q_PROPERTY(bool shown READ shown NOTIFY changed)
  Q_PROPERTY(bool collapsed READ collapsed NOTIFY changed)
  Q_PROPERTY(bool pinned READ pinned NOTIFY changed)
  Q_PROPERTY(int edge READ edgeIndex NOTIFY changed)
  Q_PROPERTY(bool horizontal READ horizontal NOTIFY changed)
  Q_PROPERTY(double fraction READ fraction NOTIFY changed)
  Q_PROPERTY(QPointF alignment READ alignment NOTIFY changed)
  Q_PROPERTY(bool dragging READ dragging NOTIFY changed)
  Q_PROPERTY(QPointF dragPoint READ dragPoint NOTIFY changed)
  Q_PROPERTY(bool multiEdgeDock READ multiEdgeDock NOTIFY changed)
  Q_PROPERTY(bool dockingReady READ dockingReady NOTIFY changed)
  Q_PROPERTY(bool previewShown READ previewShown NOTIFY changed)
  Q_PROPERTY(QRectF previewRect READ previewRect NOTIFY changed)
  Q_PROPERTY(bool fullscreen READ fullscreen NOTIFY changed)
  Q_PROPERTY(QString collapseIcon READ collapseIcon NOTIFY changed)
  Q_PROPERTY(QString collapseTooltip READ collapseTooltip NOTIFY changed)
  Q_PROPERTY(QString fullscreenTooltip READ fullscreenTooltip NOTIFY changed)
  Q_PROPERTY(QString pinTooltip READ pinTooltip NOTIFY changed)
  Q_PROPERTY(QString pinIcon READ pinIcon NOTIFY changed)
  Q_PROPERTY(QString closeTooltip READ closeTooltip CONSTANT)
 public:
  static constexpr std::int64_t kAutoCollapseMs = 5000;
  const ToolbarHooks& hooks() const { return hooks_; }

  // `id`: the peer; `ffi` the session's container; `state` the tab's flags (they outlive
  // the toolbar); `area`: the page's area the view fills, none for a toolbar without a
  // view; `backdrop`: what the product look's glass blurs. The docking options are synced
  // after the first frame.
  RemoteToolbar(ui_core::WindowContext& w, QString id, ui_models::FFI& ffi, ToolbarState& state, ToolbarHooks hooks,
                QQuickItem* area = nullptr, QQuickItem* backdrop = nullptr);
  // Disposal: no sync still running applies its result; the hover listener goes.
  ~RemoteToolbar() override;

  QObject* stateObject() { return &state_; }
  QObject* themeObject() { return theme_.get(); }
  ToolbarState& state() { return state_; }
  QQuickItem* view() const { return view_.get(); }
  bool product() const { return product_; }
  bool shown() const;
  bool collapsed() const { return state_.collapse(); }
  bool pinned() const { return state_.pin(); }
  ToolbarEdge edge() const { return edge_; }
  int edgeIndex() const { return static_cast<int>(edge_); }
  bool horizontal() const { return toolbar_dock::isHorizontal(edge_); }
  double fraction() const { return fraction_; }
  QPointF alignment() const { return toolbar_dock::alignmentForEdge(edge_, fraction_); }
  bool dragging() const { return dragging_; }
  // Where the pointer last was during the drag, in the page.
  QPointF dragPoint() const { return dragPoint_; }
  bool multiEdgeDock() const { return multiEdgeDock_; }
  bool dockingReady() const { return dockingReady_; }
  std::optional<ToolbarEdge> previewEdge() const { return previewEdge_; }
  std::optional<double> previewFraction() const { return previewFraction_; }
  std::optional<QSizeF> measuredSize() const { return measuredSize_; }
  bool previewShown() const { return dragging_ && previewEdge_ && previewFraction_; }
  // The preview's rectangle in the page.
  QRectF previewRect() const;
  bool pointerOverImage() const { return pointerOverImage_; }
  bool autoCollapsePending() const { return autoHide_ && autoHide_->active(); }
  int dockingSyncGeneration() const { return generation_; }
  bool pendingDockingSync() const { return pendingSync_; }
  bool fullscreen() const;
  QString collapseIcon() const;
  QString collapseTooltip() const;
  QString fullscreenTooltip() const;
  QString pinTooltip() const;
  QString pinIcon() const;
  QString closeTooltip() const;
  // The model of the item at `position` (toolbar_slots.hpp), null when it has none.
  Q_INVOKABLE QObject* slot(int position) const;
  // The items' open drop-down; while one is open the toolbar does not collapse by itself.
  ToolbarMenuScope& menuScope() { return menuScope_; }

  // The page shows no toolbar while this is set (relative mouse mode).
  void setSuppressed(bool suppressed);
  bool suppressed() const { return suppressed_; }
  // The page's size the geometry counts in (the view keeps it; tests set it).
  void setViewSize(QSizeF size) { viewSize_ = size; }
  QSizeF viewSize() const;

  // The icons are names of the toolbar's drawings (image://toolbar/<name>).
  // The docking sync: applies the stored place unless a drag or a newer sync came
  // meanwhile (then it is dropped, and after a drag run again). The future ends when it
  // applied, stopped or was dropped.
  QFuture<void> syncDockingOptions(bool force);
  // The page rebuilt the toolbar: an unforced sync after the next frame.
  void rebuilt();
  // Restarts the auto-collapse countdown.
  void triggerAutoHide();
  // The page's listener: the pointer entered (true) or left the picture.
  void imageHover(bool entered);

  // The handle's grip, in the page's coordinates.
  Q_INVOKABLE void pointerDown(QPointF position);
  Q_INVOKABLE void dragStart();
  Q_INVOKABLE void dragUpdate(QPointF position);
  Q_INVOKABLE void dragEnd();
  // The docked unit's laid-out size, read after the frame unless dragging.
  Q_INVOKABLE void measure(QSizeF size);
  Q_INVOKABLE void requestMeasure();
  // The handle's and the strip's buttons.
  Q_INVOKABLE void switchCollapse();
  Q_INVOKABLE void switchPin() { state_.switchPin(); }
  Q_INVOKABLE void toggleFullscreen();
  // The close button: the end-of-connection note first when one is asked; cancelled
  // there, nothing more; else the peer's tab closes.
  Q_INVOKABLE void closeSession();

 signals:
  void changed();

 private:
  void deferSync();
  void syncAfterDragIfNeeded();
  void markDragEpoch() { ++dragEpoch_; }
  void ensureGrabOffset(QPointF position);
  void updatePreview(QPointF position);
  void commitPreview();
  void resetDragTracking();
  void readDragBounds();
  void writePeerOption(const char* key, const QString& value);
  void afterFrame(std::function<void()> work);
  // The handle drawn expanded and not dragging restarts the countdown.
  void handleBuilt();
  void autoHideDue();
  void makeView(QQuickItem* area, QQuickItem* backdrop);

  ui_core::WindowContext& w_;
  QString id_;
  QPointer<ui_models::FFI> ffi_;
  ToolbarState& state_;
  ToolbarHooks hooks_;
  const bool product_;
  std::unique_ptr<ToolbarTheme> theme_;
  // Before the items, which report to it until they go.
  ToolbarMenuScope menuScope_;
  std::array<std::unique_ptr<QObject>, kLastToolbarSlot + 1> slots_;
  std::unique_ptr<QQuickItem> view_;
  QPointer<QQuickItem> unit_;
  std::unique_ptr<AfterFrame> afterFrame_;
  std::unique_ptr<ui_core::Timer> autoHide_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  const int key_;

  ToolbarEdge edge_ = ToolbarEdge::Top;
  double fraction_ = 0.5;
  bool dragging_ = false, multiEdgeDock_ = false, dockingReady_ = false, suppressed_ = false;
  bool pointerOverImage_ = false, pendingSync_ = false, measureQueued_ = false;
  std::optional<ToolbarEdge> previewEdge_;
  std::optional<double> previewFraction_;
  std::optional<QSizeF> measuredSize_;
  std::optional<QSizeF> viewSize_;
  int generation_ = 0, dragEpoch_ = 0;
  // The handle's drag.
  double dragLeftBound_ = 0, dragRightBound_ = 1;
  std::optional<QPointF> pointerDownPosition_, grabOffset_;
  QPointF dragPoint_;
  std::optional<double> grabAlongEdge_;
  std::optional<QSizeF> dragStartSize_;
  // What the handle was last drawn as: collapsed, dragging, multi-edge.
  std::optional<std::tuple<bool, bool, bool>> handleDrawn_;
};

}  // namespace ui_remote
