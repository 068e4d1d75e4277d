#pragma once
// The call HUD of a session window: over the remote view, 24 px above its bottom edge, one
// card while the session's voice call is being asked for ("Calling…") or runs ("On a voice
// call", with its timer), nothing otherwise. It only follows VoiceCallModel, which the
// peer's events drive; its one button hangs up (sessionCloseVoiceCall) without waiting for
// the answer. Window thread.
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQuickItem>

#include <memory>
#include <optional>

#include "ui_models/audio_input.hpp"

namespace ui_models {
class FFI;
}

namespace ui_remote {

class VqkCallHud : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool shown READ shown NOTIFY changed)
  // Which card shows (the status as a number); a change of it is animated.
  Q_PROPERTY(int cardKey READ cardKey NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
  Q_PROPERTY(bool showTimer READ showTimer NOTIFY changed)
  Q_PROPERTY(QColor accent READ accent NOTIFY changed)
  Q_PROPERTY(QColor hangUpColour READ hangUpColour CONSTANT)
  // The running call's timer, none before the call connects.
  Q_PROPERTY(QObject* timer READ timer NOTIFY changed)
 public:
  // `parent`: the item the HUD lies in (the layer over the picture); none: no view.
  VqkCallHud(ui_models::FFI& ffi, QQuickItem* parent);
  ~VqkCallHud() override;

  bool shown() const { return card_.has_value(); }
  int cardKey() const { return static_cast<int>(status_); }
  QString title() const { return card_ ? card_->title : QString(); }
  QString subtitle() const { return card_ ? card_->subtitle : QString(); }
  bool showTimer() const { return card_ && card_->showTimer; }
  QColor accent() const { return QColor::fromRgba(card_ ? card_->accent : 0); }
  QColor hangUpColour() const { return QColor::fromRgba(ui_models::CallHudCard::kHangUpColor); }
  QObject* timer() const { return timer_.get(); }
  // None when the view did not load (logged).
  QQuickItem* item() const { return item_.get(); }

  // The hang-up button: ends or withdraws the call.
  Q_INVOKABLE void hangUp();

 signals:
  void changed();

 private:
  void update();
  QPointer<ui_models::FFI> ffi_;
  ui_models::VoiceCallStatus status_ = ui_models::VoiceCallStatus::notStarted;
  std::optional<ui_models::CallHudCard> card_;
  std::unique_ptr<ui_models::CallTimer> timer_;
  std::unique_ptr<QQuickItem> item_;
};

}  // namespace ui_remote
