/*
 * Keeps a session's toolbar placed, shown and folded. The constructor takes the place from the
 * window's docking cache when it can and otherwise waits for syncDockingOptions, which reads the
 * peer options one after another and applies them in one step. A drag works on a preview, and
 * commitPreview turns that into the real place, the cache entry and the peer options. Sync and
 * drag share a generation number, a drag epoch and a pending flag, so a result that a drag has
 * overtaken is dropped and read again. Measuring and syncing are queued through afterFrame.
 */
#include "ui_remote/remote_toolbar.hpp"

#include <QPromise>
#include <QQmlEngine>
#include <QScopeGuard>
#include <QQuickWindow>

#include <algorithm>

#include "bridge/call.hpp"
#include "bridge/guarded.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "page/after_frame.hpp"
#include "remote_items.hpp"
#include "ui_core/msgbox.hpp"
#include "ui_core/window_context.hpp"
#include "ui_models/session.hpp"

namespace ui_remote {

using ui_abi::Op;
namespace dock = toolbar_dock;

namespace {

// An already finished future for the sync's early returns, so a caller can chain on the result in
// the same way whether or not anything was read.
QFuture<void> ready() { return QtFuture::makeReadyFuture(); }

QString asset(const char* name) { return QString::fromLatin1(name); }

// Each toolbar's key with the page's hover listener.
int nextKey() {
  // Counts up from 1 across all windows, so a toolbar's clearing call names its own listener and
  // not that of one made later.
  static int key = 0;
  return ++key;
}

}  // namespace

// One cache per window registry, made at the first request. It outlives the toolbars, so one made
// again for the same session can start from the last one's place.
ToolbarDockingCache& ToolbarDockingCache::of(ui_core::WindowContext& w) {
  static const QString tag = QStringLiteral("toolbar-docking");
  if (auto found = w.registry().find<ToolbarDockingCache>(tag)) return **found;
  return *w.registry().put(std::make_shared<ToolbarDockingCache>(), tag);
}

// Hands out a copy, which syncDockingOptions keeps through its reads even if a drag replaces the
// stored entry meanwhile.
std::optional<ToolbarDockingOptions> ToolbarDockingCache::find(const QUuid& session) const {
  auto it = entries_.find(session.toString(QUuid::WithoutBraces));
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void ToolbarDockingCache::put(const QUuid& session, const ToolbarDockingOptions& options) {
  entries_[session.toString(QUuid::WithoutBraces)] = options;
}

RemoteToolbar::RemoteToolbar(ui_core::WindowContext& w, QString id, ui_models::FFI& ffi, ToolbarState& state,
                             ToolbarHooks hooks, QQuickItem* area, QQuickItem* backdrop)
    : w_(w), id_(std::move(id)), ffi_(&ffi), state_(state), hooks_(std::move(hooks)), product_(w.product()),
      theme_(std::make_unique<ToolbarTheme>(w.theme(), product_)), key_(nextKey()) {
  const std::optional<ToolbarDockingOptions> cached = ToolbarDockingCache::of(w_).find(ffi.session());
  const bool multi = w_.mainGetLocalBoolOptionSync(QLatin1String(dock::kMultiEdgeOption));
  // An entry made under multi-edge docking may name a side edge, which single-edge docking has no
  // use for. The opposite change keeps the entry: the place is used at once and the queued sync
  // then records the new mode.
  const bool outdated = cached && cached->multiEdgeDock && !multi;
  if (cached && !outdated) {
    edge_ = cached->edge;
    fraction_ = cached->fraction;
    multiEdgeDock_ = multi;
    // With a usable entry only the flags can still be missing for shown(), so the toolbar need not
    // wait for a sync.
    dockingReady_ = true;
  }
  readDragBounds();
  std::unique_ptr<ui_core::FrameTicker> ticker;
  if (hooks_.ticker)
    ticker = hooks_.ticker();
  else if (QQuickWindow* window = area ? area->window() : nullptr)
    ticker = std::make_unique<ui_core::QuickFrameTicker>(window);
  // Made before the slots and the view, because afterFrame() uses it without a null check.
  afterFrame_ = std::make_unique<AfterFrame>(std::move(ticker));
  for (int position = kFirstToolbarSlot; position <= kLastToolbarSlot; ++position) {
    slots_[position] = makeToolbarSlot(position, {w_, id_, ffi, *this});
    // Handed to the view by slot(): without this the view's garbage collector would take
    // a model the toolbar owns.
    if (slots_[position]) QQmlEngine::setObjectOwnership(slots_[position].get(), QQmlEngine::CppOwnership);
  }
  if (area) makeView(area, backdrop);
  // Without a usable entry the sync must not stop at its check for an unchanged mode, since
  // finishing it is then what sets dockingReady_.
  const bool force = !cached || outdated;
  afterFrame([this, force] {
    QFuture<void> synced = syncDockingOptions(force);
    QPointer<RemoteToolbar> self(this);
    const auto readFlags = [self] {
      if (!self || !self->ffi_) return;
      bridge::when_done(
          self->state_.init(self->ffi_->session()), self.data(), [] {},
          [](const std::exception& e) { JVQ_WARN(kLogTarget, "reading the toolbar flags failed: {}", e.what()); });
    };
    // The flags are read after the sync whether it succeeded or failed; shown() needs both, and a
    // failed sync must not keep state_ from being initialised.
    bridge::when_done(synced, this, readFlags, [readFlags](const std::exception&) { readFlags(); });
  });
  if (hooks_.setImageHoverListener) {
    QPointer<RemoteToolbar> self(this);
    hooks_.setImageHoverListener(key_, [self](bool entered) {
      if (self) self->imageHover(entered);
    });
  }
  connect(&state_, &ToolbarState::changed, this, [this] {
    emit changed();
    handleBuilt();
  });
  connect(&w_.state(), &ui_core::StateGlobal::changed, this, &RemoteToolbar::changed);
  // The peer's information arriving rebuilds the page, and the toolbar with it.
  connect(ffi.ffiModel(), &ui_models::FfiModel::changed, this, [this, set = ffi.ffiModel()->pi.isSet]() mutable {
    // Only a flip of isSet counts. The lambda keeps the last value in its own mutable copy, so
    // other changes of the model do not set off a sync.
    if (!ffi_ || set == ffi_->ffiModel()->pi.isSet) return;
    set = ffi_->ffiModel()->pi.isSet;
    rebuilt();
  });
  connect(this, &RemoteToolbar::changed, this, &RemoteToolbar::handleBuilt);
  // A drop-down goes with the strip it opened from.
  connect(&state_, &ToolbarState::changed, this, [this] {
    if (collapsed() || !shown()) menuScope_.closeAll();
  });
  // The countdown starts again when the drop-down goes.
  connect(&menuScope_, &ToolbarMenuScope::changed, this, [this] {
    if (!menuScope_.isOpen() && !collapsed() && !dragging_ && shown()) triggerAutoHide();
  });
  // Drawn again: measured after the frame.
  connect(this, &RemoteToolbar::changed, this, [this] {
    if (shown() && !dragging_) requestMeasure();
  });
}

RemoteToolbar::~RemoteToolbar() {
  // A sync still waiting for its reads now finds its generation old and applies nothing. Clearing
  // alive_ does the same for queued frame work and the collapse timer.
  ++generation_;
  *alive_ = false;
  if (afterFrame_) afterFrame_->cancel();
  if (hooks_.clearImageHoverListener) hooks_.clearImageHoverListener(key_);
  // The view goes while the members behind its toolbar property still exist.
  view_.reset();
}

void RemoteToolbar::makeView(QQuickItem* area, QQuickItem* backdrop) {
  toolbar_look::installToolbarIcons(w_.engine());
  view_ = make_remote_item(w_.engine(), "RemoteToolbar.qml", {{QStringLiteral("toolbar"), QVariant::fromValue<QObject*>(this)}});
  if (!view_) return;
  view_->setParentItem(area);
  // The view is the context of both connections below, so they end with it and fit never runs on a
  // view that is gone.
  const auto fit = [this, area] { view_->setSize(area->size()); };
  fit();
  connect(area, &QQuickItem::widthChanged, view_.get(), fit);
  connect(area, &QQuickItem::heightChanged, view_.get(), fit);
  if (backdrop) view_->setProperty("backdrop", QVariant::fromValue(backdrop));
  unit_ = view_->findChild<QQuickItem*>(QStringLiteral("remote_toolbar_root"));
}

void RemoteToolbar::afterFrame(std::function<void()> work) {
  // Both checks count: the weak pointer fails once the toolbar is gone, the flag as soon as its
  // destructor has begun.
  std::weak_ptr<bool> alive = alive_;
  afterFrame_->queue([alive, work = std::move(work)] {
    if (auto a = alive.lock(); a && *a) work();
  });
}

// Showing waits for both halves of the start: the place, from the cache or the sync, and the flags
// read by state_. Suppression and the hide flag can each still hold it back afterwards.
bool RemoteToolbar::shown() const { return !suppressed_ && state_.initialized() && dockingReady_ && !state_.hide(); }

void RemoteToolbar::setSuppressed(bool suppressed) {
  if (suppressed_ == suppressed) return;
  suppressed_ = suppressed;
  emit changed();
}

QSizeF RemoteToolbar::viewSize() const {
  // A size set by hand wins over the view's, so the docking sums work without a view. With
  // neither, the result is Qt's invalid default size, -1 by -1.
  if (viewSize_) return *viewSize_;
  if (view_) return view_->size();
  return {};
}

QRectF RemoteToolbar::previewRect() const {
  if (!previewEdge_ || !previewFraction_) return {};
  const QSizeF box = dock::sizeForEdge(*previewEdge_, measuredSize_);
  return {dock::offsetForEdge(*previewEdge_, viewSize(), box, *previewFraction_), box};
}

bool RemoteToolbar::fullscreen() const { return w_.state().fullscreen(); }

QString RemoteToolbar::collapseIcon() const {
  // Expanded: the arrow points to the docking edge; collapsed: away from it.
  static const char* toward[] = {"chevron_up", "chevron_right", "chevron_down", "chevron_left"};
  // Both tables run top, right, bottom, left and must stay in the order of edgeIndex().
  static const char* away[] = {"chevron_down", "chevron_left", "chevron_up", "chevron_right"};
  return asset((collapsed() ? away : toward)[edgeIndex()]);
}

QString RemoteToolbar::collapseTooltip() const {
  return w_.translate(collapsed() ? QStringLiteral("Show Toolbar") : QStringLiteral("Hide Toolbar"));
}

QString RemoteToolbar::fullscreenTooltip() const {
  return w_.translate(fullscreen() ? QStringLiteral("Exit Fullscreen") : QStringLiteral("Fullscreen"));
}

QString RemoteToolbar::pinTooltip() const {
  return w_.translate(pinned() ? QStringLiteral("Unpin Toolbar") : QStringLiteral("Pin Toolbar"));
}

QString RemoteToolbar::pinIcon() const { return asset(pinned() ? "pinned" : "unpinned"); }

QObject* RemoteToolbar::slot(int position) const {
  return position >= kFirstToolbarSlot && position <= kLastToolbarSlot ? slots_[position].get() : nullptr;
}

QString RemoteToolbar::closeTooltip() const { return w_.translate(QStringLiteral("Close")); }

// The docking sync.

QFuture<void> RemoteToolbar::syncDockingOptions(bool force) {
  // The newest call wins: raising the number makes a sync that still waits for its reads stale,
  // and it ends without applying anything.
  const int generation = ++generation_;
  if (dragging_) {
    deferSync();
    return ready();
  }
  if (!ffi_) return ready();
  // A drag can start and end between two reads, leaving dragging_ false again; the changed epoch
  // still gives it away in finish.
  const int epoch = dragEpoch_;
  const bool multi = w_.mainGetLocalBoolOptionSync(QLatin1String(dock::kMultiEdgeOption));
  const QUuid session = ffi_->session();
  const std::optional<ToolbarDockingOptions> entry = ToolbarDockingCache::of(w_).find(session);
  // With no entry the place has to come from the peer's options, which are not read before the
  // peer's information is in. rebuilt() asks again when that arrives.
  if (!entry && !ffi_->ffiModel()->pi.isSet) return ready();
  const bool previous = entry ? entry->multiEdgeDock : multiEdgeDock_;
  // The mode has not changed since the entry was made, so its place still holds and nothing is
  // read.
  if (!force && entry && multi == previous) {
    pendingSync_ = false;
    return ready();
  }

  struct Sync {
    QString frac, dragX, edgeText;
    bool failed = false;
  };
  auto sync = std::make_shared<Sync>();
  // QPromise can't be copied, while the callbacks kept in std::function must be; sharing it lets
  // each step hold the same one.
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> done = promise->future();
  QPointer<RemoteToolbar> self(this);
  const auto stale = [self, generation] { return !self || generation != self->generation_; };
  // One peer option, then `next`; a failed read counts as empty and writes nothing back.
  const auto read = [self, session, sync](const char* key, QString Sync::*into, std::function<void()> next) {
    // next runs even here, because the promise is finished further down the chain and whoever
    // waits for the sync would otherwise hang.
    if (!self || !self->ffi_) {
      sync->failed = true;
      return next();
    }
    bridge::CorvellaImpl& impl = self->ffi_->impl();
    QFuture<std::optional<QString>> asked = bridge::call_guarded(
        Op::sessionGetOption, [&] { return impl.sessionGetOption(session, QLatin1String(key)); });
    bridge::when_done(
        asked, self.data(),
        [sync, into, next](const std::optional<QString>& v) {
          (*sync).*into = v.value_or(QString());
          next();
        },
        [sync, key, next](const std::exception& e) {
          JVQ_WARN(kLogTarget, "reading {} failed: {}", key, e.what());
          sync->failed = true;
          next();
        });
  };
  const auto finish = [self, sync, promise, session, stale, epoch, multi](ToolbarEdge edge, bool writeBack) {
    // Finishes the promise on every way out, including the stale and the deferred one; the
    // constructor reads the flags only after that.
    auto end = qScopeGuard([promise] { promise->finish(); });
    if (stale()) return;
    RemoteToolbar& t = *self;
    // With single-edge docking the drag-x text goes before the fraction: 0.3 there and 0.9 as the
    // fraction give 0.3. With multi-edge docking drag-x can fill in for a missing fraction on the
    // top edge, but not on the left.
    const QString raw = dock::rawFraction(edge, sync->dragX, multi, sync->frac);
    const auto [left, right] = dock::storedBounds(t.w_.localOption(QLatin1String(dock::kDragLeftOption)),
                                                  t.w_.localOption(QLatin1String(dock::kDragRightOption)));
    const auto [lower, upper] = dock::fractionBoundsForEdge(edge, left, right);
    // A text that is no finite number counts as the middle, 0.5. The bounds then apply: 0.2 to 0.8
    // turn 0.95 into 0.8 on the top edge. std::clamp needs lower not to exceed upper, so crossed
    // stored bounds have to be dealt with before this line.
    const double fraction = std::clamp(dock::finiteNumber(raw).value_or(0.5), lower, upper);
    // The user's drag is newer than the texts just read, so they are dropped and the sync is run
    // again later.
    if (t.dragging_ || t.dragEpoch_ != epoch) {
      t.deferSync();
      return;
    }
    t.edge_ = edge;
    t.fraction_ = fraction;
    t.multiEdgeDock_ = multi;
    t.dockingReady_ = true;
    ToolbarDockingCache::of(t.w_).put(session, {edge, fraction, multi});
    t.pendingSync_ = false;
    emit t.changed();
    // Single-edge docking stores its place each time, multi-edge docking only when the place did
    // not come from the stored edge. After a failed read nothing is written, as a default would
    // replace a value that may still be there.
    if ((!multi || writeBack) && !sync->failed) {
      t.writePeerOption(dock::kEdgeOption, dock::edgeText(edge));
      t.writePeerOption(dock::kFracOption, dock::fractionText(fraction));
    }
  };
  // The reads run one after another, and each step checks again whether a newer sync has begun or
  // the toolbar has gone in the meantime.
  read(dock::kFracOption, &Sync::frac, [=] {
    if (stale()) return promise->finish();
    read(dock::kDragXOption, &Sync::dragX, [=] {
      if (stale()) return promise->finish();
      // Single-edge docking is at the top whatever edge is stored, so the edge option is not even
      // read.
      if (!multi) return finish(ToolbarEdge::Top, true);
      if (force || previous || !entry) {
        read(dock::kEdgeOption, &Sync::edgeText, [=] {
          if (stale()) return promise->finish();
          finish(dock::parseEdge(sync->edgeText), false);
        });
        return;
      }
      // Multi-edge docking came on since the entry was made: the toolbar stays put.
      sync->frac = dock::fractionText(entry->fraction);
      finish(entry->edge, true);
    });
  });
  return done;
}

void RemoteToolbar::rebuilt() {
  // Not forced, so with an entry of the same mode this ends without a read.
  afterFrame([this] { (void)syncDockingOptions(false); });
}

void RemoteToolbar::deferSync() {
  // During a drag only the flag is set, and commitPreview picks it up; otherwise the rerun is
  // queued at once.
  pendingSync_ = true;
  if (!dragging_) syncAfterDragIfNeeded();
}

void RemoteToolbar::syncAfterDragIfNeeded() {
  if (!pendingSync_) return;
  // The flag stays set here. A sync clears it when it applies a place or finds the entry current,
  // so a rerun that another drag overtakes is still owed.
  afterFrame([this] { (void)syncDockingOptions(false); });
}

void RemoteToolbar::writePeerOption(const char* key, const QString& value) {
  if (!ffi_) return;
  bridge::CorvellaImpl& impl = ffi_->impl();
  const QUuid session = ffi_->session();
  QFuture<void> written = bridge::call_guarded(
      Op::sessionPeerOption, [&] { return impl.sessionPeerOption(session, QLatin1String(key), value); });
  bridge::when_done(
      written, this, [] {}, [key](const std::exception& e) { JVQ_WARN(kLogTarget, "storing {} failed: {}", key, e.what()); });
}

// The handle's drag.

void RemoteToolbar::readDragBounds() {
  // A text that is missing or not finite leaves the member at its initial value and has the
  // fallback stored: "inf" as the right bound becomes "1.0" in the options.
  const auto bound = [this](const char* key, const char* fallback, double& into) {
    const QString text = w_.localOption(QLatin1String(key));
    if (const std::optional<double> v = dock::finiteNumber(text)) {
      into = *v;
      return;
    }
    bridge::CorvellaImpl* impl = w_.ffi().impl();
    if (!impl) return;
    QFuture<void> written = bridge::call_guarded(Op::mainSetLocalOption, [&] {
      return impl->mainSetLocalOption(QLatin1String(key), QLatin1String(fallback));
    });
    bridge::when_done(
        written, this, [] {}, [key](const std::exception& e) { JVQ_WARN(kLogTarget, "storing {} failed: {}", key, e.what()); });
  };
  bound(dock::kDragLeftOption, "0.0", dragLeftBound_);
  bound(dock::kDragRightOption, "1.0", dragRightBound_);
}

void RemoteToolbar::pointerDown(QPointF position) {
  pointerDownPosition_ = position;
  dragPoint_ = position;
}

void RemoteToolbar::dragStart() {
  markDragEpoch();
  // Measured from where the pointer went down, not from where the drag was recognised, so the
  // strip does not jump by the distance between them.
  if (pointerDownPosition_) ensureGrabOffset(*pointerDownPosition_);
  dragging_ = true;
  // The preview begins at the docked place, so a drag that ends without a move commits the place
  // it started from.
  previewEdge_ = edge_;
  previewFraction_ = fraction_;
  // No collapse during a drag. Once the handle is drawn again after the commit, handleBuilt starts
  // the countdown anew.
  if (autoHide_) autoHide_->cancel();
  emit changed();
}

void RemoteToolbar::ensureGrabOffset(QPointF position) {
  if (grabOffset_) return;
  dragStartSize_ = dock::sizeForEdge(edge_, measuredSize_);
  // Taken once per drag. In a view 1000 wide, a strip of 400 at fraction 0.5 starts at 300, so a
  // press at 650 holds it 350 from its left end.
  grabOffset_ = position - dock::offsetForEdge(edge_, viewSize(), *dragStartSize_, fraction_);
  grabAlongEdge_ = horizontal() ? grabOffset_->x() : grabOffset_->y();
}

void RemoteToolbar::dragUpdate(QPointF position) {
  if (!dragging_) return;
  dragPoint_ = position;
  updatePreview(position);
  emit changed();
}

void RemoteToolbar::updatePreview(QPointF p) {
  ensureGrabOffset(p);
  const QSizeF view = viewSize();
  const ToolbarEdge e = dock::nearestEdge(p, view, multiEdgeDock_, edge_, previewEdge_);
  previewEdge_ = e;
  // Turned from the size at the drag's start, since measure() takes no new size until the drag is
  // over.
  const QSizeF box = dock::sizeForEdge(e, dragStartSize_);
  const double g = dock::grabOffsetForEdge(e, box, grabAlongEdge_);
  // The fraction is the strip's start over the free length: a pointer at 800 holding it at 350
  // puts the start at 450 of 1000 - 400, which is 0.75. The stored bounds limit horizontal edges;
  // the sides use the full 0 to 1.
  previewFraction_ = dock::isHorizontal(e)
                         ? dock::fractionForAlignedDrag(p.x(), g, dragLeftBound_, view.width(), dragRightBound_, box.width())
                         : dock::fractionForAlignedDrag(p.y(), g, 0, view.height(), 1, box.height());
}

void RemoteToolbar::dragEnd() {
  if (!dragging_) return;
  commitPreview();
}

void RemoteToolbar::commitPreview() {
  const std::optional<ToolbarEdge> e = previewEdge_;
  const std::optional<double> f = previewFraction_;
  previewEdge_.reset();
  previewFraction_.reset();
  dragging_ = false;
  markDragEpoch();
  resetDragTracking();
  // This only queues the sync for after the frame, so it finds the entry put below and keeps the
  // dragged place.
  syncAfterDragIfNeeded();
  if (e && f) {
    edge_ = *e;
    fraction_ = *f;
    // The entry records the mode the drag ran in. If the option has changed since, the pending
    // sync sees the difference and stores the place for the new mode.
    if (ffi_) ToolbarDockingCache::of(w_).put(ffi_->session(), {*e, *f, multiEdgeDock_});
    writePeerOption(dock::kEdgeOption, dock::edgeText(*e));
    writePeerOption(dock::kFracOption, dock::fractionText(*f));
    // Single-edge docking reads this text before the fraction, so leaving it old would bring back
    // the previous place.
    if (!multiEdgeDock_) writePeerOption(dock::kDragXOption, dock::fractionText(*f));
  }
  emit changed();
  requestMeasure();
}

void RemoteToolbar::resetDragTracking() {
  pointerDownPosition_.reset();
  grabOffset_.reset();
  grabAlongEdge_.reset();
  dragStartSize_.reset();
}

// Measurement.

void RemoteToolbar::measure(QSizeF size) {
  // The size stands still during a drag because the grab offset rests on it. Returning on an equal
  // size also ends the circle in which changed asks for a measurement and a measurement emits
  // changed.
  if (dragging_ || size.isEmpty() || measuredSize_ == size) return;
  measuredSize_ = size;
  emit changed();
}

void RemoteToolbar::requestMeasure() {
  if (measureQueued_) return;
  measureQueued_ = true;
  afterFrame([this] {
    // Cleared before measuring, because measure() can emit changed and so ask for another round,
    // which would be lost if the flag were still set.
    measureQueued_ = false;
    if (unit_ && unit_->isVisible()) measure(unit_->size());
  });
}

// Auto-collapse.

void RemoteToolbar::triggerAutoHide() {
  std::weak_ptr<bool> alive = alive_;
  // The new timer takes the place of the one before, so each call starts the full time again.
  autoHide_ = w_.timers().single_shot(kAutoCollapseMs, [this, alive] {
    if (auto a = alive.lock(); a && *a) autoHideDue();
  });
}

void RemoteToolbar::autoHideDue() {
  if (state_.pin()) return;
  // The conditions are checked when the time is up, not when it starts. If one fails, no new
  // countdown begins here; entering the picture, closing a drop-down or redrawing the handle
  // starts the next.
  if (!state_.collapse() && pointerOverImage_ && !dragging_ && !menuScope_.isOpen()) state_.setCollapse(true);
}

void RemoteToolbar::imageHover(bool entered) {
  if (entered) triggerAutoHide();
  // Leaving does not stop the countdown, but it ends without effect unless the pointer has come
  // back by then.
  pointerOverImage_ = entered;
}

void RemoteToolbar::handleBuilt() {
  const std::tuple<bool, bool, bool> drawn{collapsed(), dragging_, multiEdgeDock_};
  if (!shown()) {
    // Forgetting the last drawing makes the next showing count as new, so the countdown starts
    // then too.
    handleDrawn_.reset();
    return;
  }
  // changed fires for many reasons; without this check each of them would restart the countdown
  // and the toolbar might never collapse.
  if (handleDrawn_ == drawn) return;
  handleDrawn_ = drawn;
  if (!collapsed() && !dragging_) triggerAutoHide();
}

// Buttons.

void RemoteToolbar::switchCollapse() {
  if (ffi_) state_.switchCollapse(ffi_->session());
}

void RemoteToolbar::toggleFullscreen() { w_.state().setFullscreen(!fullscreen()); }

void RemoteToolbar::closeSession() {
  if (!ffi_) return;
  std::optional<QFuture<bool>> note = w_.ask_note_on_close(ffi_->session(), ffi_->dialogs());
  // No future means there is nothing to ask, and the connection closes at once.
  if (!note) {
    ui_core::closeConnection(w_, id_);
    return;
  }
  QPointer<RemoteToolbar> self(this);
  bridge::when_done(
      *note, this,
      [self](bool cancelled) {
        // True stands for cancelled and leaves the session open, and so does a failed question.
        // The toolbar may be gone by the time the answer comes, hence the pointer check.
        if (self && !cancelled) ui_core::closeConnection(self->w_, self->id_);
      },
      [](const std::exception& e) { JVQ_WARN(kLogTarget, "the connection-end note failed: {}", e.what()); });
}

}  // namespace ui_remote
