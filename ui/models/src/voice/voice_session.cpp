#include <algorithm>

#include "ui_models/voice.hpp"

namespace ui_models {

namespace {

QString text(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace

VqkVoiceActivity& VqkVoiceActivity::instance() {
  static VqkVoiceActivity a;
  return a;
}

void VqkVoiceActivity::set(VqkVoicePhase p) {
  phase_ = p;
  emit changed();
}

VqkVoiceSession::VqkVoiceSession(VoiceChannel& channel, ui_core::TimerFactory& timers, VqkVoiceConfig config,
                                 std::function<bool()> canInput)
    : channel_(channel), timers_(timers), engine_(timers), config_(std::move(config)), canInput_(std::move(canInput)) {}

VqkVoiceSession::~VqkVoiceSession() { dispose(); }

void VqkVoiceSession::dispose() {
  if (disposed_) return;
  disposed_ = true;
  ++generation_;
  stopTimers();
  engine_.cancel();
}

void VqkVoiceSession::changed_() {
  if (disposed_) return;
  VqkVoiceActivity::instance().set(phase_);
  emit changed();
}

void VqkVoiceSession::fail(const QString& message) {
  errorText_ = message;
  phase_ = VqkVoicePhase::error;
  changed_();
}

void VqkVoiceSession::stopTimers() {
  levelTimer_.reset();
  tickTimer_.reset();
  startTimer_.reset();
}

bool VqkVoiceSession::handleKey(const VoiceKeyEvent& e) {
  if (heldKey_ && e.key == *heldKey_) {
    if (e.type == VoiceKeyEvent::up) {
      heldKey_.reset();
      releaseRecording();
    }
    return true;
  }
  if (!hotkeyEnabled || !config_.enabled || hotkeySuppressed || e.type != VoiceKeyEvent::down) return false;
  if (e.key != config_.hotkeyKey) return false;
  constexpr std::uint32_t kMods = kVoiceModCommand | kVoiceModControl | kVoiceModShift | kVoiceModOption;
  if ((e.modifiers & kMods) != (config_.hotkeyModifiers & kMods)) return false;
  heldKey_ = e.key;
  if (phase_ == VqkVoicePhase::idle || phase_ == VqkVoicePhase::error) start();
  return true;
}

void VqkVoiceSession::start() {
  if (disposed_ || !config_.enabled) return;
  if (phase_ == VqkVoicePhase::starting || phase_ == VqkVoicePhase::recording ||
      phase_ == VqkVoicePhase::recognizing || phase_ == VqkVoicePhase::sending)
    return;
  if (canInput_ && !canInput_()) return fail(text("当前会话无法输入，或正在语音通话，请稍后再试"));
  if (!config_.configured()) return fail(text("先在“语音引擎”填写服务地址和 API Key"));
  if (auto uri = config_.uri(); !uri) return fail(uri.error().message);
  const std::uint64_t gen = ++generation_;
  resultText_.clear();
  errorText_.clear();
  elapsed_ = 0;
  level_ = 0;
  peakDb_ = -160;
  phase_ = VqkVoicePhase::starting;
  changed_();
  QPointer<VqkVoiceSession> self(this);
  auto settled = std::make_shared<bool>(false);
  startTimer_ = timers_.single_shot(kVoiceStartTimeoutMs, [self, gen, settled] {
    if (*settled || !self) return;
    *settled = true;
    if (self->disposed_ || self->generation_ != gen) return;
    self->channel_.invoke(QStringLiteral("cancel"), [](VoiceChannelReply) {});
    self->fail(text("麦克风未响应，请检查权限或稍后重试"));
  });
  channel_.invoke(QStringLiteral("start"), [self, gen, settled](VoiceChannelReply r) {
    if (*settled || !self) return;
    *settled = true;
    self->startTimer_.reset();
    if (self->disposed_ || self->generation_ != gen) return;
    if (r.kind == VoiceChannelReply::platformError)
      return self->fail(r.message.isEmpty() ? text("无法开启麦克风") : r.message);
    if (r.kind == VoiceChannelReply::otherError) return self->fail(text("无法开始录音，请检查麦克风权限"));
    self->phase_ = VqkVoicePhase::recording;
    if (self->haptic) self->haptic();
    self->changed_();
    self->tickTimer_ = self->timers_.periodic(kVoiceTickMs, [self] {
      if (self) self->tick();
    });
    self->levelTimer_ = self->timers_.periodic(kVoiceLevelMs, [self] {
      if (self) self->pollLevel();
    });
  });
}

void VqkVoiceSession::tick() {
  ++elapsed_;
  if (elapsed_ < kVoiceMaxSeconds)
    changed_();
  else
    finish();
}

void VqkVoiceSession::pollLevel() {
  if (levelPollBusy_ || phase_ != VqkVoicePhase::recording) return;
  levelPollBusy_ = true;
  const std::uint64_t gen = generation_;
  QPointer<VqkVoiceSession> self(this);
  channel_.invoke(QStringLiteral("level"), [self, gen](VoiceChannelReply r) {
    if (!self) return;
    self->levelPollBusy_ = false;
    if (self->generation_ != gen) return;
    if (r.kind != VoiceChannelReply::ok) return self->cancel();
    if (self->phase_ != VqkVoicePhase::recording) return;
    // Anything but a number counts as silence.
    bool ok = false;
    double db = r.value.toDouble(&ok);
    if (!ok || !r.value.isValid() || r.value.typeId() == QMetaType::QString) db = -160;
    self->peakDb_ = std::max(self->peakDb_, db);
    self->level_ = std::clamp((db + 55) / 45, 0.0, 1.0);
    self->changed_();
  });
}

void VqkVoiceSession::finish() {
  if (phase_ != VqkVoicePhase::recording || disposed_) return;
  const std::uint64_t gen = generation_;
  levelTimer_.reset();
  tickTimer_.reset();
  level_ = 0;
  phase_ = VqkVoicePhase::recognizing;
  changed_();
  QPointer<VqkVoiceSession> self(this);
  channel_.invoke(QStringLiteral("stop"), [self, gen](VoiceChannelReply r) {
    if (!self || self->disposed_ || self->generation_ != gen) return;
    if (r.kind != VoiceChannelReply::ok) return self->fail(text("录音或识别未完成，请重试"));
    const QByteArray wav = r.value.toByteArray();
    if (!r.value.isValid() || wav.size() < kVoiceMinRecordingBytes || self->peakDb_ < -55)
      return self->fail(text("没有听清，请靠近麦克风再说一次"));
    self->engine_.transcribe(self->config_, wav, [self, gen](VoiceResult<QString> t) {
      if (!self || self->disposed_ || self->generation_ != gen) return;
      if (!t) return self->fail(t.error().message);
      self->resultText_ = *t;
      self->phase_ = VqkVoicePhase::ready;
      self->changed_();
    });
  });
}

void VqkVoiceSession::cancel() {
  if (phase_ == VqkVoicePhase::sending) return;
  ++generation_;
  stopTimers();
  engine_.cancel();
  level_ = 0;
  resultText_.clear();
  errorText_.clear();
  phase_ = VqkVoicePhase::idle;
  changed_();
  channel_.invoke(QStringLiteral("cancel"), [](VoiceChannelReply) {});
}

void VqkVoiceSession::releaseRecording() {
  if (phase_ == VqkVoicePhase::starting)
    cancel();
  else if (phase_ == VqkVoicePhase::recording)
    finish();
}

}  // namespace ui_models
