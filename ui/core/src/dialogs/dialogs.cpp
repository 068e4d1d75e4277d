/*
 * Shows dialogs on an overlay layer and hands each caller a future that finishes when its dialog
 * goes. The manager owns the dialogs by tag, the layer lists what the view draws, and the back
 * dispatcher holds one handler per tag. A dialog ends in two steps: forget takes it out of the
 * manager and defers its deletion, then complete finishes the future and takes it off the layer.
 * An animated dialog puts its view's exit before these steps. The mobile actions bar shares the
 * layers but has no future or tag.
 */
#include "ui_core/dialogs.hpp"

#include <algorithm>

#include <QQmlEngine>

#include "jvq_common/base/log.hpp"
#include "log_target.hpp"

namespace ui_core {

void OverlayLayer::insert(QObject* entry) {
  if (entries_.contains(entry)) return;
  entries_.append(entry);
  emit entriesChanged();
}

void OverlayLayer::remove(QObject* entry) {
  if (entries_.removeAll(entry)) emit entriesChanged();
}

void Dialog::complete(const QVariant& result) {
  if (!completed_) {
    completed_ = true;
    try {
      // An invalid variant means no result: the future finishes with a result count of zero, which
      // callers must check before reading it.
      if (result.isValid()) promise_.addResult(result);
      promise_.finish();
    } catch (const std::exception& e) {
      JVQ_WARN(kLogTarget, "Dialog complete catch error: {}", e.what());
    }
  }
  // Outside the completed_ test, so the entry leaves the layer on a repeated call too.
  if (layer_) layer_->remove(this);
}

void Dialog::close(const QVariant& result) {
  if (completed_) return;
  // Only a mounted view can play the exit and report back. With none mounted, the dialog ends at
  // once below.
  if (animated_ && mounted_ > 0) {
    // The first close wins: closing with "done" and then "again" during the exit delivers "done".
    if (closing_) return;
    pending_result_ = result;
    closing_ = true;
    emit closingChanged();  // the view plays its exit, then calls exitDone
    return;
  }
  if (forget_) forget_(this);
  complete(result);
}

void Dialog::setMounted(bool mounted) {
  // Counts the views showing this dialog and never drops below zero. If the last one goes during
  // the exit, nobody is left to call exitDone, so it is called here.
  mounted_ = std::max(0, mounted_ + (mounted ? 1 : -1));
  if (!mounted && mounted_ == 0 && closing_) exitDone();
}

void Dialog::exitDone() {
  if (completed_) return;
  if (forget_) forget_(this);
  complete(pending_result_);
}

// Handlers run on the press, yet the release is consumed as well, so that half a keystroke does
// not reach the page below. Escape is consumed even without a cancel handler.
int Dialog::key(int key, bool pressed) {
  switch (key) {
    case Qt::Key_Escape:
      if (pressed && on_cancel) on_cancel();
      return Consumed;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (tab_used_ || !on_submit) return Passed;
      if (pressed) on_submit();
      return Consumed;
    case Qt::Key_Tab:
      if (!pressed) return Consumed;
      // From now on Enter is passed on, so it acts on the control that Tab has focused and no
      // longer submits.
      tab_used_ = true;
      return FocusNext;
    default:
      return Passed;
  }
}

void Dialog::maskReleased(bool inside) {
  if (!inside && click_mask_dismiss_) close();
}

OverlayDialogManager::OverlayDialogManager(BackDispatcher& back,
                                           std::function<OverlayLayer*()> window_layer,
                                           bool product)
    : back_(back), window_layer_(std::move(window_layer)), product_(product) {}

OverlayDialogManager::~OverlayDialogManager() {
  if (mobile_entry_ && mobile_layer_) mobile_layer_->remove(mobile_entry_.get());
  // A closing window completes what it still shows, so no caller waits for good.
  auto all = std::move(dialogs_);
  for (auto& [tag, d] : all) {
    back_.remove(tag);
    d->complete(QVariant());
  }
}

OverlayLayer* OverlayDialogManager::overlay() const {
  // The manager's own layer comes first, then the window's. A layer that is not attached counts as
  // none, and show then fails.
  if (layer_ && layer_->attached()) return layer_;
  OverlayLayer* w = window_layer_ ? window_layer_() : nullptr;
  return w && w->attached() ? w : nullptr;
}

void OverlayDialogManager::forget(Dialog* d) {
  back_.remove(d->tag_);
  for (auto it = dialogs_.begin(); it != dialogs_.end(); ++it)
    if (it->second.get() == d) {
      // The dialog object lives on until the event loop is back: its view may still be
      // running the call that closed it.
      it->second.release()->deleteLater();
      dialogs_.erase(it);
      return;
    }
}

QFuture<QVariant> OverlayDialogManager::show(DialogRequest request) {
  OverlayLayer* layer = overlay();
  if (!layer)
    return QtFuture::makeExceptionalFuture<QVariant>(
        std::make_exception_ptr(std::runtime_error(kNoOverlay.toStdString())));
  // The counter moves only for automatic tags and after the overlay check, so a show that failed
  // for lack of an overlay uses up no number.
  QString tag = request.tag ? *request.tag : QString::number(tag_count_++);
  // A tag in use: the old dialog completes with no result first, so that its close can
  // never remove the new one.
  if (Dialog* old = find(tag)) {
    forget(old);
    old->complete(QVariant());
  }
  auto* d = new Dialog();
  d->tag_ = tag;
  d->view_ = request.view;
  d->content_ = std::move(request.content);
  d->animated_ = request.useAnimation && product_;
  d->click_mask_dismiss_ = request.clickMaskDismiss;
  d->back_dismiss_ = request.backDismiss;
  d->on_submit = std::move(request.onSubmit);
  d->on_cancel = std::move(request.onCancel);
  d->layer_ = layer;
  d->forget_ = [this](Dialog* x) { forget(x); };
  d->promise_.start();
  // Keeps the QML engine from garbage-collecting objects that the manager owns.
  QQmlEngine::setObjectOwnership(d, QQmlEngine::CppOwnership);
  if (d->content_) QQmlEngine::setObjectOwnership(d->content_.get(), QQmlEngine::CppOwnership);
  QFuture<QVariant> future = d->promise_.future();
  dialogs_.emplace_back(tag, std::unique_ptr<Dialog>(d));
  QPointer<Dialog> weak(d);
  // Added for dialogs that ignore back as well. Their handler does nothing, and the weak pointer
  // covers a dialog already deleted.
  back_.add(tag, [weak] {
    if (weak && weak->back_dismiss_) weak->close();
  });
  // Runs while the dialog can be found by tag but is not yet on the layer, so the caller can set
  // it up before a view sees it.
  if (request.made) request.made(*d);
  layer->insert(d);
  return future;
}

Dialog* OverlayDialogManager::find(const QString& tag) const {
  for (const auto& [t, d] : dialogs_)
    if (t == tag) return d.get();
  return nullptr;
}

bool OverlayDialogManager::existing(const QString& tag) const { return find(tag) != nullptr; }

QStringList OverlayDialogManager::tags() const {
  QStringList out;
  for (const auto& [t, d] : dialogs_) out << t;
  return out;
}

void OverlayDialogManager::dismissByTag(const QString& tag) {
  if (Dialog* d = find(tag)) {
    forget(d);
    d->complete(QVariant());
  }
  // Also reached when no dialog has the tag, to drop a back handler left under it.
  back_.remove(tag);
}

void OverlayDialogManager::dismissAll() {
  // Finishing a future can run the caller's code at once. With the list moved away first, a dialog
  // shown from there joins the new list and does not disturb this loop.
  auto all = std::move(dialogs_);
  dialogs_.clear();
  for (auto& [tag, d] : all) {
    back_.remove(tag);
    d->complete(QVariant());
    d.release()->deleteLater();
  }
}

QString OverlayDialogManager::showLoading(const QString& text, std::function<void()> on_cancel) {
  const QString tag = QString::number(tag_count_++);
  auto model = std::make_unique<LoadingModel>();
  model->text = translate(text);
  model->cancel_label = translate(QStringLiteral("Cancel"));
  QPointer<OverlayDialogManager> self(this);
  // Cancelling dismisses every open dialog, not just this one, and then tells the caller. A plain
  // dismissAll does not call on_cancel.
  auto cancel = [self, on_cancel = std::move(on_cancel)] {
    if (self) self->dismissAll();
    if (on_cancel) on_cancel();
  };
  model->cancel = cancel;
  DialogRequest request;
  request.view = QUrl(QStringLiteral("qrc:/qt/qml/Quillon/Core/LoadingView.qml"));
  request.content = std::move(model);
  request.tag = tag;
  request.onCancel = cancel;
  show(std::move(
      request));  // without an overlay the future fails and the tag is returned all the same
  return tag;
}

void OverlayDialogManager::setMobileActionsOverlayVisible(
    bool visible, bool store, const std::function<void(QString)>& store_option) {
  if (store && store_option) store_option(visible ? QStringLiteral("Y") : QStringLiteral("N"));
  mobile_visible_ = visible;
  emit mobileActionsChanged();
}

void OverlayDialogManager::loadMobileActionsOverlayVisible(const QString& stored) {
  // Anything but "N" means visible, including the empty string of an option never stored.
  mobile_visible_ = stored != QLatin1String("N");
  emit mobileActionsChanged();
}

void OverlayDialogManager::showMobileActionsOverlay(OverlayLayer& layer,
                                                    std::unique_ptr<QObject> entry) {
  // The old entry leaves its layer while the pointer to it is still held; after the release below
  // nothing here could name it.
  if (mobile_entry_ && mobile_layer_) mobile_layer_->remove(mobile_entry_.get());
  if (mobile_entry_) mobile_entry_.release()->deleteLater();  // its view may still draw it
  mobile_entry_ = std::move(entry);
  mobile_layer_ = &layer;
  if (mobile_entry_) layer.insert(mobile_entry_.get());
}

void OverlayDialogManager::hideMobileActionsOverlay(
    bool store, const std::function<void(QString)>& store_option) {
  // With no bar there is nothing to hide, so the flag is neither changed nor stored.
  if (!mobile_entry_) return;
  if (mobile_layer_) mobile_layer_->remove(mobile_entry_.get());
  mobile_entry_.release()->deleteLater();
  mobile_layer_ = nullptr;
  setMobileActionsOverlayVisible(false, store, store_option);
}

void OverlayDialogManager::hideMobileActionsOverlay() {
  hideMobileActionsOverlay(true, store_mobile_actions);
}

}  // namespace ui_core
