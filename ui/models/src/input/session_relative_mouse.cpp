#include "session_relative_mouse.hpp"

#include <QQuickItem>

#include <map>
#include <stdexcept>

#include "bridge/guarded.hpp"
#include "ui_models/session.hpp"

namespace ui_models {

std::shared_ptr<NativeRelativeMouseOwner> native_relative_mouse_of(ui_core::HostChannel& host) {
  // Window thread only, like every user of the channel.
  static std::map<ui_core::HostChannel*, std::weak_ptr<NativeRelativeMouseOwner>> owners;
  std::erase_if(owners, [](const auto& e) { return e.second.expired(); });
  auto& slot = owners[&host];
  auto owner = slot.lock();
  if (!owner) {
    owner = std::make_shared<NativeRelativeMouseOwner>(host);
    slot = owner;
  }
  return owner;
}

namespace {

class SessionRelativeMouse final : public RelativeMouse, public RelativeMouseHost {
 public:
  SessionRelativeMouse(InputModel& input, FFI& ffi)
      : input_(input),
        ffi_(&ffi),
        session_(ffi.session()),
        native_(native_relative_mouse_of(ffi.window().services().host)),
        model_(std::make_unique<RelativeMouseModel>(session_, input.relativeMouseModeState, *this,
                                                    *native_, ffi.window().timers())) {
    model_->onDisabled = [this] {
      if (input_.onRelativeMouseDisabled) input_.onRelativeMouseDisabled();
    };
  }
  // The model goes first: its last words use this host and the native owner.
  ~SessionRelativeMouse() override { model_.reset(); }

  // RelativeMouse
  bool isSupported() const override { return model_->isSupported(); }
  bool handleKeyEvent(const KeyEvent& e, bool alt, bool command, bool ctrl) override {
    return model_->handleKeyEvent(e.logical, e.kind == KeyEvent::Kind::Press,
                                  e.kind == KeyEvent::Kind::Repeat, alt, command, ctrl);
  }
  bool handleRelativeMouseMove(QPointF local) override {
    return model_->handleRelativeMouseMove(local);
  }
  void sendRelativeMouseButton(const QJsonObject& evt) override {
    model_->sendRelativeMouseButton(evt);
  }
  void updatePointerRegionTopLeftGlobal(const PointerInput& e) override {
    model_->updatePointerRegionTopLeftGlobal(e.position, e.localPosition);
  }
  void onEnterOrLeaveImage(bool enter) override { model_->onEnterOrLeaveImage(enter); }
  bool setRelativeMouseMode(bool on) override { return model_->setRelativeMouseMode(on); }
  void onWindowFocus() override { model_->onWindowFocus(); }
  void onWindowBlur() override { model_->onWindowBlur(); }
  void updatePointerLockCenter() override { model_->updatePointerLockCenter(); }
  void updateImageWidgetSize(QSizeF size) override { model_->updateImageWidgetSize(size); }
  void dispose() override { model_->dispose(); }

  // RelativeMouseHost
  bool keyboard() const override { return input_.keyboard(); }
  bool isCamera() const override { return input_.isCamera(); }
  QString peerVersion() const override { return input_.peerVersion().value_or(QString()); }
  std::optional<QString> peerPlatform() const override {
    const QString p = input_.peerPlatform();
    if (p.isEmpty()) return std::nullopt;
    return p;
  }
  QJsonObject modify(QJsonObject msg) const override { return input_.modify(std::move(msg)); }
  bool pointerLockEngaged() const override { return input_.pointerLockEngaged; }
  void setPointerLockEngaged(bool engaged) override { input_.pointerLockEngaged = engaged; }
  QFuture<void> sessionSendMouse(const QString& msg) override {
    // Awaited: the model turns the mode off when a send fails.
    if (!ffi_) throw std::runtime_error("session closed");
    return ffi_->impl().sessionSendMouse(session_, msg);
  }
  bool mainSetCursorPosition(int x, int y) override {
    if (!ffi_) return false;
    return bridge::call_guarded(ui_abi::Op::mainSetCursorPosition,
                                [&] { return ffi_->impl().mainSetCursorPosition(x, y); });
  }
  void showToast(const QString& key, bool middle) override {
    if (!ffi_) return;
    ui_core::WindowContext& w = ffi_->window();
    w.showToast(w.translate(key), middle ? kMiddle : kLow);
  }
  std::int64_t versionCmp(const QString& a, const QString& b) override {
    return input_.versionCmp(a, b);
  }
  std::optional<QPointF> mapToGlobal(QPointF region_point) const override {
    QQuickItem* region = input_.pointerRegionItem();
    if (!region || !region->window()) return std::nullopt;
    return region->mapToGlobal(region_point);
  }

 private:
  // Where a toast stands: the middle of the window, or the usual place low in it.
  static constexpr double kMiddle = 0.5, kLow = 0.8;

  InputModel& input_;
  QPointer<FFI> ffi_;
  QUuid session_;
  std::shared_ptr<NativeRelativeMouseOwner> native_;
  std::unique_ptr<RelativeMouseModel> model_;
};

}  // namespace

std::unique_ptr<RelativeMouse> make_session_relative_mouse(InputModel& input, FFI& ffi) {
  return std::make_unique<SessionRelativeMouse>(input, ffi);
}

}  // namespace ui_models
