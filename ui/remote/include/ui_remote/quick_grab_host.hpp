#pragma once
// The keyboard grab's host over a Quick window: StateGlobal's flags and input source of
// the window's context, the window's tab controller, the page's RawKeyFocusScope as the
// key focus node, the session's InputModel, the window's frames (the landed frame
// ticker) and timers. `feed` hands the grab what this host sees by itself: the focus
// node's focus changes, the tab controller's changes and the application's lifecycle.
// The page still forwards its pointer and window events (see keyboard_grab.hpp).
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "ui_remote/keyboard_grab.hpp"

namespace ui_core {
class QuickFrameTicker;
class WindowContext;
}  // namespace ui_core
namespace ui_models {
class InputModel;
}

namespace ui_remote {

class AppLifecycleObserver;
class RawKeyFocusScope;

class QuickGrabHost : public QObject, public GrabHost {
  Q_OBJECT
 public:
  // `pageId`: the page's key among the window's tabs; `middleBlocked`: whether a dialog
  // blocks the view (never, when unset).
  QuickGrabHost(ui_core::WindowContext& w, QString pageId, RawKeyFocusScope& scope,
                ui_models::InputModel& input, std::function<bool()> middleBlocked = {});
  ~QuickGrabHost() override;

  void feed(KeyboardGrab& grab);
  // The application's lifecycle reaches the grab no more (the page goes).
  void stopObservingLifecycle();

  bool windowFocused() const override;
  void setWindowFocused(bool focused) override;
  bool fullScreen() const override;
  QString refreshInputSource() override;
  bool isSelectedTab() const override;
  bool middleBlocked() const override { return middle_blocked_ && middle_blocked_(); }
  bool relativeMouseMode() const override;
  void inputWindowFocus() override;
  void inputWindowBlur() override;
  bool hasKeyFocus() const override;
  void requestKeyFocus() override;
  void unfocusKey() override;
  void enterOrLeave(bool enter) override;
  void afterNextFrame(std::function<void()> run) override;
  void post(std::function<void()> run) override;
  ui_core::TimerFactory& timers() override;

 private:
  void run_after_frame();
  ui_core::WindowContext& w_;
  QString page_id_;
  QPointer<RawKeyFocusScope> scope_;
  QPointer<ui_models::InputModel> input_;
  std::function<bool()> middle_blocked_;
  std::unique_ptr<ui_core::QuickFrameTicker> ticker_;
  std::vector<std::function<void()>> after_frame_;
  std::unique_ptr<AppLifecycleObserver> lifecycle_;
};

}  // namespace ui_remote
