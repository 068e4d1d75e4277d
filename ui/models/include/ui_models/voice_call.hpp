#pragma once
// The state of a session's voice call as the peer's events report it: requested and
// waiting for the peer, connected, or a call the peer asked for. Only the events change it
// ("on_voice_call_waiting", "_started", "_closed", "_incoming", and a new peer info ends any
// call); the views follow `changed`. One per session, a child of its container. Window
// thread.
#include <QObject>

namespace ui_models {

class FFI;

enum class VoiceCallStatus { notStarted, waitingForResponse, connected, incoming };

class VoiceCallModel : public QObject {
  Q_OBJECT
 public:
  // The session's, made at first use.
  static VoiceCallModel& of(FFI& ffi);

  VoiceCallStatus status() const { return status_; }
  // Signals only a change.
  void setStatus(VoiceCallStatus status);

 signals:
  void changed();

 private:
  explicit VoiceCallModel(QObject* parent) : QObject(parent) {}
  VoiceCallStatus status_ = VoiceCallStatus::notStarted;
};

}  // namespace ui_models
