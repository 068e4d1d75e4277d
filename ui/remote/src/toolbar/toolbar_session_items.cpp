#include "ui_remote/toolbar_session_items.hpp"

#include <QDir>
#include <QJsonObject>
#include <QPointer>
#include <QPromise>
#include <QQuickItem>
#include <QRegularExpression>

#include "bridge/call.hpp"
#include "bridge/guarded.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/dialogs.hpp"
#include "ui_core/timers.hpp"
#include "ui_core/widgets.hpp"
#include "ui_core/window_context.hpp"
#include "ui_models/session.hpp"
#include "ui_models/audio_input.hpp"
#include "ui_models/side_models.hpp"
#include "ui_remote/audio_input_menu.hpp"
#include "ui_remote/remote_toolbar.hpp"
#include "ui_remote/toolbar_theme.hpp"

namespace ui_remote {

using ui_abi::Op;
using ui_models::VoiceCallStatus;

namespace {

QColor rgb(QRgb c) { return QColor::fromRgba(c); }

// Red accent, red when hovered: drawn as a warning in the product look.
ToolbarButtonLook warning(QString icon, QString tooltip) {
  return {true, std::move(icon), std::move(tooltip), rgb(toolbar_look::kRedAccent), rgb(toolbar_look::kRed)};
}

ToolbarButtonLook blue(QString icon, QString tooltip) {
  return {true, std::move(icon), std::move(tooltip), rgb(toolbar_look::kActiveBlue), rgb(toolbar_look::kHoverBlue)};
}

ToolbarMenuScope& scopeOf(const ToolbarSlotContext& c) { return c.toolbar.menuScope(); }

// A toast of this window, over its overlay when it has one.
void toast(ui_core::WindowContext& w, const QString& text, std::int64_t ms, ui_core::ToastKind kind) {
  w.toasts().setOverlay(w.root_layer().attached());
  w.toasts().showFor(text, ms, kind);
}

void recordFailed(const std::exception& e) { JVQ_WARN(kLogTarget, "recording could not be switched: {}", e.what()); }

}  // namespace

// Rules.

std::optional<ToolbarButtonLook> recordButtonLook(ui_core::WindowContext& w, const RecordButtonFacts& f) {
  if (f.recording) return warning(QStringLiteral("rec"), w.translate(QStringLiteral("Stop session recording")));
  if (f.hideOption || f.denied) return std::nullopt;
  return blue(QStringLiteral("rec"), w.translate(QStringLiteral("Start session recording")));
}

std::optional<ToolbarButtonLook> voiceCallLook(ui_core::WindowContext& w, VoiceCallStatus status) {
  switch (status) {
    case VoiceCallStatus::waitingForResponse:
      return warning(QStringLiteral("call_wait"), w.translate(QStringLiteral("Waiting")));
    case VoiceCallStatus::connected:
      return blue(QStringLiteral("voice_call"), w.translate(QStringLiteral("Voice call")));
    case VoiceCallStatus::notStarted:
    case VoiceCallStatus::incoming:
      break;
  }
  return std::nullopt;
}

QString shortPath(const QString& path) {
  static const QRegularExpression home(QStringLiteral("^/Users/[^/]+"));
  QString out = path;
  return out.replace(home, QStringLiteral("~"));
}

QFuture<void> vqkToggleRecording(ui_core::WindowContext& w, ui_models::RecordingModel& model,
                                 std::function<QString()> saveDirectory) {
  struct Wait {
    QPromise<void> promise;
    QMetaObject::Connection listener;
    std::unique_ptr<ui_core::Timer> timer;
    bool confirmed = false, taken = false, done = false;
  };
  auto wait = std::make_shared<Wait>();
  wait->promise.start();
  QFuture<void> result = wait->promise.future();
  const bool target = !model.recording;
  QPointer<ui_core::WindowContext> win(&w);
  // Ends the wait once, removing the listener and the timer; `toast` is shown first.
  auto finish = [wait, win](std::function<void(ui_core::WindowContext&)> toast) {
    if (wait->done) return;
    wait->done = true;
    QObject::disconnect(wait->listener);
    wait->timer.reset();
    if (toast && win) toast(*win);
    wait->promise.finish();
  };
  auto resultToast = [target, saveDirectory = std::move(saveDirectory)](ui_core::WindowContext& w) {
    if (target) {
      toast(w,
            w.lt(QStringLiteral("开始录制本次会话 · 再点一次停止"), QStringLiteral("Recording started · click again to stop")),
            kStartedToastMs, ui_core::ToastKind::Info);
      return;
    }
    const QString dir = saveDirectory ? saveDirectory() : QString();
    // The saved place is named only when it is there to be found.
    if (dir.isEmpty() || !QDir(dir).exists()) return;
    const QString shown = shortPath(dir);
    toast(w, w.lt(QStringLiteral("录制已保存到 ") + shown, QStringLiteral("Recording saved to ") + shown), kSavedToastMs,
          ui_core::ToastKind::Success);
  };
  wait->listener = QObject::connect(&model, &ui_models::RecordingModel::changed, &model,
                                    [wait, finish, resultToast, target, m = &model] {
                                      if (m->recording != target || wait->confirmed) return;
                                      wait->confirmed = true;
                                      if (wait->taken) finish(resultToast);
                                    });
  QFuture<void> toggled = model.toggle();
  toggled
      .then(&model,
            [wait, finish, resultToast, target, win] {
              wait->taken = true;
              if (wait->confirmed) return finish(resultToast);
              if (!win) return finish({});
              wait->timer = win->timers().single_shot(kRecordConfirmMs, [finish, target] {
                finish([target](ui_core::WindowContext& w) {
                  toast(w,
                        target ? w.lt(QStringLiteral("录制未能开始，请稍后重试"),
                                      QStringLiteral("Recording did not start, please retry"))
                               : w.lt(QStringLiteral("录制未能停止，请稍后重试"),
                                      QStringLiteral("Recording did not stop, please retry")),
                        ui_core::Toasts::kProductMs, ui_core::ToastKind::Error);
                });
              });
            })
      .onFailed(&model, [wait](const std::exception& e) {
        if (wait->done) return;
        wait->done = true;
        QObject::disconnect(wait->listener);
        wait->promise.setException(std::make_exception_ptr(std::runtime_error(e.what())));
        wait->promise.finish();
      });
  return result;
}

// Rows.

TextMenus chatItems(ui_core::WindowContext& w, ui_models::FFI& ffi, std::function<std::optional<QPointF>()> button) {
  QPointer<ui_models::FFI> weak(&ffi);
  TextMenus out(2);
  out[0].label = w.translate(QStringLiteral("Text chat"));
  out[0].action = [weak, button = std::move(button)] {
    if (!weak) return;
    QJsonObject event{{"name", "toggle_chat_overlay"}, {"peer_id", weak->id}, {"conn_id", -1}};
    if (const std::optional<QPointF> at = button ? button() : std::nullopt) {
      event.insert("x", at->x());
      event.insert("y", at->y() + 12);
    }
    // The chat's own model opens its window.
    (void)weak->sideModels().handle("ChatModel", "toggleChatOverlay", event);
  };
  out[1].label = w.translate(QStringLiteral("Voice call"));
  out[1].action = [weak] {
    if (!weak) return;
    const QUuid s = weak->session();
    (void)bridge::call_guarded(Op::sessionRequestVoiceCall, [&] { return weak->impl().sessionRequestVoiceCall(s); });
  };
  return out;
}

namespace {

void closeVoiceCall(ui_models::FFI* ffi) {
  if (!ffi) return;
  const QUuid s = ffi->session();
  (void)bridge::call_guarded(Op::sessionCloseVoiceCall, [&] { return ffi->impl().sessionCloseVoiceCall(s); });
}

}  // namespace

TextMenus voiceCallItems(ui_core::WindowContext& w, ui_models::FFI& ffi) {
  QPointer<ui_models::FFI> weak(&ffi);
  TextMenus out{TTextMenu::divider(), TTextMenu{}};
  out[1].label = w.translate(QStringLiteral("End call"));
  out[1].action = [weak] { closeVoiceCall(weak.data()); };
  return out;
}

// Items.

namespace {

// Follows a look that may be absent (the place then stays empty).
void showLook(ToolbarButtonModel& model, const std::optional<ToolbarButtonLook>& look) {
  if (look) {
    model.setLook(*look);
    return;
  }
  ToolbarButtonLook hidden = model.look();
  hidden.visible = false;
  model.setLook(hidden);
}

class VoiceCallItem : public ToolbarSubmenuButton {
 public:
  VoiceCallItem(const ToolbarSlotContext& c)
      : ToolbarSubmenuButton(c.w, scopeOf(c), ToolbarPointer::of(c.ffi), {}), w_(c.w), ffi_(&c.ffi) {
    QPointer<ui_models::FFI> weak(&c.ffi);
    ui_core::WindowContext* w = &c.w;
    QPointer<VoiceCallItem> self(this);
    setRows([weak, w, self](const ToolbarMenuHooks& hooks) {
      if (!weak || !self) return MenuEntries{};
      // The input devices first, once they are known.
      MenuEntries rows;
      if (self->devices_)
        rows = audioInputRows(
            *self->devices_,
            [w](const QString& device) { (void)ui_models::AudioInput(*w).setDevice(device, false, true); }, hooks,
            kAudioInputMenuWidth);
      appendRows(rows, toolbarRows(voiceCallItems(*w, *weak), hooks));
      return rows;
    });
    auto& model = ui_models::VoiceCallModel::of(c.ffi);
    connect(&model, &ui_models::VoiceCallModel::changed, this, &VoiceCallItem::update);
    update();
  }
  void press(QQuickItem* button) override {
    if (!ffi_) return;
    // A pending request is withdrawn; a connected call opens its menu.
    if (ui_models::VoiceCallModel::of(*ffi_).status() == VoiceCallStatus::waitingForResponse) {
      closeVoiceCall(ffi_.data());
      return;
    }
    loadDevices();
    ToolbarSubmenuButton::press(button);
  }

 private:
  static constexpr int kAudioInputMenuWidth = 250;
  // The devices as the core lists them now; the open menu shows them when they come.
  void loadDevices() {
    const std::uint64_t asked = ++asked_;
    QPointer<VoiceCallItem> self(this);
    bridge::when_done(
        ui_models::AudioInput(w_).getDevicesInfo(false, true), this,
        [self, asked](const ui_models::AudioDevicesInfo& info) {
          if (!self || asked != self->asked_) return;
          self->devices_ = info;
          self->rebuild();
        },
        [](const std::exception& e) { JVQ_DEBUG(kLogTarget, "sound inputs: {}", e.what()); });
  }
  void update() {
    if (!ffi_) return;
    const VoiceCallStatus status = ui_models::VoiceCallModel::of(*ffi_).status();
    if (status != VoiceCallStatus::connected) close();
    showLook(*this, voiceCallLook(w_, status));
  }
  ui_core::WindowContext& w_;
  QPointer<ui_models::FFI> ffi_;
  std::optional<ui_models::AudioDevicesInfo> devices_;
  std::uint64_t asked_ = 0;
};

class RecordItem : public ToolbarButtonModel {
 public:
  explicit RecordItem(const ToolbarSlotContext& c) : w_(c.w), ffi_(&c.ffi) {
    setOnPressed([this] { toggle(); });
    connect(c.ffi.recordingModel(), &ui_models::RecordingModel::changed, this, &RecordItem::update);
    connect(c.ffi.ffiModel(), &ui_models::FfiModel::changed, this, &RecordItem::update);
    update();
  }

 private:
  void update() {
    if (!ffi_) return;
    const RecordButtonFacts facts{w_.localOption(QStringLiteral("hide-recording-button")) == QLatin1String("Y"),
                                  ffi_->recordingModel()->recording,
                                  !ffi_->ffiModel()->permissions.value(QStringLiteral("recording"), true)};
    showLook(*this, recordButtonLook(w_, facts));
  }
  void toggle() {
    if (!ffi_) return;
    ui_models::RecordingModel& model = *ffi_->recordingModel();
    if (!w_.product()) {
      // The classic look switches without a word.
      model.toggle().onFailed(this, [](const std::exception& e) { recordFailed(e); });
      return;
    }
    QPointer<ui_models::FFI> weak = ffi_;
    vqkToggleRecording(w_, model, [weak] {
      if (!weak) return QString();
      return bridge::call_guarded(Op::mainVideoSaveDirectory, [&] { return weak->impl().mainVideoSaveDirectory(false); });
    }).onFailed(this, [](const std::exception& e) { recordFailed(e); });
  }
  ui_core::WindowContext& w_;
  QPointer<ui_models::FFI> ffi_;
};

class MobileActionsItem : public ToolbarButtonModel {
 public:
  explicit MobileActionsItem(const ToolbarSlotContext& c) : w_(c.w), ffi_(&c.ffi) {
    setOnPressed([this] {
      if (!ffi_) return;
      ui_core::OverlayDialogManager& d = ffi_->dialogs();
      d.setMobileActionsOverlayVisible(!d.mobileActionsOverlayVisible(), true, d.store_mobile_actions);
    });
    connect(&c.ffi.dialogs(), &ui_core::OverlayDialogManager::mobileActionsChanged, this, &MobileActionsItem::update);
    connect(c.ffi.ffiModel(), &ui_models::FfiModel::changed, this, &MobileActionsItem::update);
    update();
  }

 private:
  void update() {
    if (!ffi_) return;
    if (ffi_->ffiModel()->pi.platform != QLatin1String("Android")) return showLook(*this, std::nullopt);
    const bool on = ffi_->dialogs().mobileActionsOverlayVisible();
    const QString tip = w_.translate(QStringLiteral("Mobile Actions"));
    showLook(*this, on ? blue(QStringLiteral("actions_mobile"), tip)
                       : ToolbarButtonLook{true, QStringLiteral("actions_mobile"), tip, rgb(toolbar_look::kInactive),
                                           rgb(toolbar_look::kHoverInactive)});
  }
  ui_core::WindowContext& w_;
  QPointer<ui_models::FFI> ffi_;
};

}  // namespace

std::unique_ptr<QObject> makeMobileActionsItem(const ToolbarSlotContext& c) {
  return std::make_unique<MobileActionsItem>(c);
}

std::unique_ptr<QObject> makeControlMenu(const ToolbarSlotContext& c, std::function<TextMenus()> items) {
  ToolbarSubmenuButton::Options o{c.w.translate(QStringLiteral("Control Actions")), QStringLiteral("actions"),
                                  [items = std::move(items)](const ToolbarMenuHooks& hooks) {
                                    return toolbarRows(items ? items() : TextMenus{}, hooks);
                                  }};
  return std::make_unique<ToolbarSubmenuButton>(c.w, scopeOf(c), ToolbarPointer::of(c.ffi), std::move(o));
}

std::unique_ptr<QObject> makeChatMenu(const ToolbarSlotContext& c) {
  auto button = std::make_unique<ToolbarSubmenuButton>(
      c.w, scopeOf(c), ToolbarPointer::of(c.ffi),
      ToolbarSubmenuButton::Options{c.w.translate(QStringLiteral("Chat")), QStringLiteral("chat"), {}});
  QPointer<ui_models::FFI> weak(&c.ffi);
  ui_core::WindowContext* w = &c.w;
  QPointer<ToolbarSubmenuButton> self(button.get());
  button->setRows([weak, w, self](const ToolbarMenuHooks& hooks) {
    if (!weak) return MenuEntries{};
    return toolbarRows(chatItems(*w, *weak,
                                 [self]() -> std::optional<QPointF> {
                                   QQuickItem* b = self ? self->anchor() : nullptr;
                                   if (!b || !b->window()) return std::nullopt;
                                   return b->mapToScene(QPointF(0, 0));
                                 }),
                       hooks);
  });
  return button;
}

std::unique_ptr<QObject> makeVoiceCallItem(const ToolbarSlotContext& c) { return std::make_unique<VoiceCallItem>(c); }

std::unique_ptr<QObject> makeRecordItem(const ToolbarSlotContext& c) { return std::make_unique<RecordItem>(c); }

}  // namespace ui_remote
