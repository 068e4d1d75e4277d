#include "ui_remote/quick_grab_host.hpp"

#include <QQuickWindow>

#include "ui_core/edge_scroll.hpp"
#include "ui_core/window_context.hpp"
#include "ui_models/input_model.hpp"
#include "ui_remote/app_lifecycle.hpp"
#include "ui_remote/raw_key_focus_scope.hpp"

namespace ui_remote {

QuickGrabHost::QuickGrabHost(ui_core::WindowContext& w, QString pageId, RawKeyFocusScope& scope,
                             ui_models::InputModel& input, std::function<bool()> middleBlocked)
    : w_(w), page_id_(std::move(pageId)), scope_(&scope), input_(&input),
      middle_blocked_(std::move(middleBlocked)) {}

QuickGrabHost::~QuickGrabHost() = default;

void QuickGrabHost::feed(KeyboardGrab& grab) {
  QPointer<KeyboardGrab> g(&grab);
  if (scope_)
    scope_->onFocusChange = [g](bool focused) {
      if (g) g->onFocusChange(focused);
    };
  if (ui_core::DesktopTabController* tabs = w_.tabs())
    connect(tabs, &ui_core::DesktopTabController::changed, &grab, &KeyboardGrab::onMacOSTabStateChanged);
  lifecycle_ = std::make_unique<AppLifecycleObserver>([g](AppLifecycleState s) {
    if (g) g->didChangeAppLifecycleState(s);
  });
}

void QuickGrabHost::stopObservingLifecycle() { lifecycle_.reset(); }

bool QuickGrabHost::windowFocused() const { return w_.state().isFocused(); }
void QuickGrabHost::setWindowFocused(bool focused) { w_.state().setFocused(focused); }
bool QuickGrabHost::fullScreen() const { return w_.state().fullscreen(); }
QString QuickGrabHost::refreshInputSource() { return w_.getInputSource(true); }
bool QuickGrabHost::isSelectedTab() const { return ui_remote::isSelectedTab(w_.tabs(), page_id_); }
bool QuickGrabHost::relativeMouseMode() const { return input_ && input_->relativeMouseMode(); }

void QuickGrabHost::inputWindowFocus() {
  if (input_) input_->onWindowFocus();
}

void QuickGrabHost::inputWindowBlur() {
  if (input_) input_->onWindowBlur();
}

bool QuickGrabHost::hasKeyFocus() const { return scope_ && scope_->hasKeyFocus(); }

void QuickGrabHost::requestKeyFocus() {
  if (scope_) scope_->requestKeyFocus();
}

void QuickGrabHost::unfocusKey() {
  if (scope_) scope_->unfocusKey();
}

void QuickGrabHost::enterOrLeave(bool enter) {
  if (input_) input_->enterOrLeave(enter);
}

void QuickGrabHost::afterNextFrame(std::function<void()> run) {
  after_frame_.push_back(std::move(run));
  if (ticker_ && ticker_->running()) return;
  QQuickWindow* window = scope_ ? scope_->window() : nullptr;
  if (!window) {
    // No window draws a frame for this page: the wait ends after the event instead.
    post([this] { run_after_frame(); });
    return;
  }
  ticker_ = std::make_unique<ui_core::QuickFrameTicker>(window);
  ticker_->start([this](std::chrono::microseconds) {
    ticker_->stop();
    run_after_frame();
  });
}

void QuickGrabHost::run_after_frame() {
  auto due = std::exchange(after_frame_, {});
  for (auto& f : due) f();
}

void QuickGrabHost::post(std::function<void()> run) {
  QMetaObject::invokeMethod(this, std::move(run), Qt::QueuedConnection);
}

ui_core::TimerFactory& QuickGrabHost::timers() { return w_.timers(); }

}  // namespace ui_remote
