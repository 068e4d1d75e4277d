#include "ui_cm/cm_call.hpp"

#include "bridge/call.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_cm/click_guard.hpp"
#include "ui_core/window_context.hpp"
#include "ui_remote/audio_input_menu.hpp"
#include "ui_remote/show_menu.hpp"

namespace ui_cm {

CmCallModel::CmCallModel(ui_core::WindowContext& w, ui_models::Client& client, ClickGuard& guard)
    : w_(w), client_(&client), guard_(guard) {
  connect(&client, &ui_models::Client::changed, this, &CmCallModel::follow);
  follow();
}

CmCallModel::~CmCallModel() = default;

bool CmCallModel::incoming() const { return incoming_; }
bool CmCallModel::inCall() const { return inCall_; }

QString CmCallModel::incomingTitle() const {
  return w_.lt(QString::fromUtf8("语音通话请求"), QStringLiteral("Incoming voice call"));
}

QString CmCallModel::inCallTitle() const {
  return w_.lt(QString::fromUtf8("语音通话中"), QStringLiteral("On a voice call"));
}

void CmCallModel::follow() {
  const bool live = client_ && client_->authorized && !client_->disconnected;
  const bool inCall = live && client_->inVoiceCall;
  const bool incoming = live && client_->incomingVoiceCall;
  // A running call's card counts from the moment it first shows.
  if (inCall && !timer_) timer_ = std::make_unique<ui_models::CallTimer>(w_.timers());
  if (!inCall) timer_.reset();
  if (inCall == inCall_ && incoming == incoming_) return;
  inCall_ = inCall;
  incoming_ = incoming;
  emit changed();
}

void CmCallModel::handleVoiceCall(bool accept) {
  auto* impl = w_.ffi().impl();
  if (!client_ || !impl) return;
  bridge::when_done(
      impl->cmHandleIncomingVoiceCall(client_->id, accept), this, [] {},
      [](const std::exception& e) { JVQ_DEBUG(kLogTarget, "cmHandleIncomingVoiceCall failed: {}", e.what()); });
}

void CmCallModel::closeVoiceCall() {
  auto* impl = w_.ffi().impl();
  if (!client_ || !impl) return;
  bridge::when_done(
      impl->cmCloseVoiceCall(client_->id), this, [] {},
      [](const std::exception& e) { JVQ_DEBUG(kLogTarget, "cmCloseVoiceCall failed: {}", e.what()); });
}

void CmCallModel::accept() {
  if (!client_) return;
  QPointer<CmCallModel> self(this);
  guard_.check(client_->id, [self] {
    if (self) self->handleVoiceCall(true);
  });
}

void CmCallModel::decline() {
  if (!client_) return;
  QPointer<CmCallModel> self(this);
  guard_.check(client_->id, [self] {
    if (self) self->handleVoiceCall(false);
  });
}

void CmCallModel::hangUp() {
  if (!client_) return;
  QPointer<CmCallModel> self(this);
  guard_.check(client_->id, [self] {
    if (self) self->closeVoiceCall();
  });
}

void CmCallModel::pressAudioInput(QQuickItem* context, QPointF at) {
  if (!client_) return;
  QPointer<CmCallModel> self(this);
  QPointer<QQuickItem> item(context);
  guard_.check(client_->id, [self, item, at] {
    if (self) self->openAudioInput(item, at);
  });
}

void CmCallModel::openAudioInput(QQuickItem* context, QPointF at) {
  if (!context || !w_.ffi().impl()) return;
  QPointer<CmCallModel> self(this);
  QPointer<QQuickItem> item(context);
  const std::uint64_t asked = ++asked_;
  bridge::when_done(
      ui_models::AudioInput(w_).getDevicesInfo(true, true), this,
      [self, item, at, asked](const ui_models::AudioDevicesInfo& info) {
        if (!self || asked != self->asked_) return;
        if (info.devices.isEmpty()) {
          if (self->noAudioInput) self->noAudioInput();
          return;
        }
        if (!item) return;
        ui_core::WindowContext* w = &self->w_;
        QPointer<ui_core::WindowContext> win(w);
        ui_remote::MenuEntries rows = ui_remote::audioInputRows(
            info,
            [win](const QString& device) {
              if (win) (void)ui_models::AudioInput(*win).setDevice(device, true, true);
            },
            {}, kDeviceMenuWidth);
        ui_remote::MenuConfig config;
        config.product = w->product();
        (void)ui_remote::showMenuAt(*item, rows, config, at);
        emit self->menuShown();
      },
      [](const std::exception& e) { JVQ_DEBUG(kLogTarget, "sound inputs: {}", e.what()); });
}

}  // namespace ui_cm
