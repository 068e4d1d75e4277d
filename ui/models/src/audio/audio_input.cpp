#include <QPromise>

#include "bridge/guarded.hpp"
#include "ui_core/window_context.hpp"
#include "ui_models/audio_input.hpp"

namespace ui_models {

using ui_abi::Op;

namespace {

const QString kAudioInputOption = QStringLiteral("audio-input");

}  // namespace

AudioInput::AudioInput(bridge::CorvellaImpl& impl, QString systemSound)
    : impl_(impl), systemSound_(std::move(systemSound)) {}

AudioInput::AudioInput(ui_core::WindowContext& w)
    : AudioInput(*w.ffi().impl(), w.translate(QStringLiteral("System Sound"))) {}

QString AudioInput::getDefault() { return impl_.mainAudioSupportLoopback() ? systemSound_ : QString(); }

QFuture<QString> AudioInput::getAudioInput(bool isCm, bool isVoiceCall) {
  if (isVoiceCall)
    return bridge::call_guarded(Op::getVoiceCallInputDevice, [&] { return impl_.getVoiceCallInputDevice(isCm); });
  return bridge::call_guarded(Op::mainGetOption, [&] { return impl_.mainGetOption(kAudioInputOption); });
}

QFuture<QString> AudioInput::getValue(bool isCm, bool isVoiceCall) {
  const QString fallback = getDefault();
  // Taken as a future, for the same reason as the device list below.
  return getAudioInput(isCm, isVoiceCall).then(QtFuture::Launch::Sync, [fallback](QFuture<QString> done) {
    try {
      if (done.isCanceled() || done.resultCount() == 0) return fallback;
      const QString v = done.result();
      return v.isEmpty() ? fallback : v;
    } catch (const std::exception&) {
      return fallback;
    }
  });
}

QFuture<AudioDevicesInfo> AudioInput::getDevicesInfo(bool isCm, bool isVoiceCall) {
  const bool loopback = impl_.mainAudioSupportLoopback();
  const QString system = systemSound_;
  QFuture<bridge::TextList> listed = bridge::call_guarded(Op::mainGetSoundInputs, [&] { return impl_.mainGetSoundInputs(); });
  QFuture<QString> current = getValue(isCm, isVoiceCall);
  // Taken as a future: a request still pending when its window goes is cancelled without
  // a value, which a failure handler of Qt 6.4 reads all the same (and crashes).
  auto devices = listed.then(QtFuture::Launch::Sync, [loopback, system](QFuture<bridge::TextList> done) {
    QStringList out;
    try {
      if (done.isCanceled() || done.resultCount() == 0) return QStringList();
      const bridge::TextList list = done.result();
      for (std::size_t i = 0; i < list.size(); ++i) out << list.at(i);
    } catch (const std::exception&) {
      return QStringList();
    }
    if (loopback) out.prepend(system);
    return out;
  });
  auto promise = std::make_shared<QPromise<AudioDevicesInfo>>();
  promise->start();
  QFuture<AudioDevicesInfo> out = promise->future();
  // Both answer whatever happens: a failure reads as no devices or the default.
  (void)devices.then(QtFuture::Launch::Sync, [promise, current](const QStringList& d) mutable {
    (void)current.then(QtFuture::Launch::Sync, [promise, d](const QString& c) {
      promise->addResult(AudioDevicesInfo{d, c});
      promise->finish();
    });
  });
  return out;
}

QFuture<void> AudioInput::setDevice(const QString& device, bool isCm, bool isVoiceCall) {
  const QString stored = device == getDefault() ? QString() : device;
  if (isVoiceCall)
    return bridge::call_guarded(Op::setVoiceCallInputDevice,
                                [&] { return impl_.setVoiceCallInputDevice(isCm, stored); });
  return bridge::call_guarded(Op::mainSetOption, [&] { return impl_.mainSetOption(kAudioInputOption, stored); });
}

std::optional<CallHudCard> callHudCard(ui_core::WindowContext& w, VoiceCallStatus status, const QString& peerId) {
  switch (status) {
    case VoiceCallStatus::waitingForResponse:
      return CallHudCard{w.lt(QString::fromUtf8("正在呼叫…"), QString::fromUtf8("Calling…")),
                         w.lt(QString::fromUtf8("等待对方接听"), QStringLiteral("Waiting for answer")), false,
                         0xFF007AFF};
    case VoiceCallStatus::connected:
      return CallHudCard{w.lt(QString::fromUtf8("语音通话中"), QStringLiteral("On a voice call")), peerId, true,
                         0xFF34C759};
    default:
      return std::nullopt;
  }
}

QString callTimerText(std::int64_t elapsedMs) {
  const std::int64_t s = std::max<std::int64_t>(0, elapsedMs / 1000);
  return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

CallTimer::CallTimer(ui_core::TimerFactory& timers, QObject* parent)
    : QObject(parent), timers_(timers), start_(timers.steady_ms()) {
  tick_ = timers_.periodic(1000, [this] { emit changed(); });
}

}  // namespace ui_models
