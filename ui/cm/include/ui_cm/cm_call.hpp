#pragma once
// The voice call of one incoming connection in the connection-manager window: the product
// look's call cards (a call the peer asks for, with decline and accept; a running call,
// with its time, the microphone that opens the audio input menu and hang-up), the bridge
// calls that answer and end it, and the menu of the connection manager's audio inputs.
// The cards follow the client's flags, which only the core's events change; the calls are
// not awaited. Every answer, end and the classic "Audio input" go through the window's
// ClickGuard. Window thread.
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>

#include <cstdint>
#include <functional>
#include <memory>

#include "ui_models/audio_input.hpp"
#include "ui_models/server_model.hpp"

namespace ui_core {
class WindowContext;
}

namespace ui_cm {

class ClickGuard;

class CmCallModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool incoming READ incoming NOTIFY changed)
  Q_PROPERTY(bool inCall READ inCall NOTIFY changed)
  Q_PROPERTY(QString incomingTitle READ incomingTitle CONSTANT)
  Q_PROPERTY(QString inCallTitle READ inCallTitle CONSTANT)
  Q_PROPERTY(QString name READ name NOTIFY changed)
  // The running call's timer, counting from when its card first showed; none otherwise.
  Q_PROPERTY(QObject* timer READ timer NOTIFY changed)
 public:
  // The menu's names are cut beyond this width.
  static constexpr int kDeviceMenuWidth = 220;

  CmCallModel(ui_core::WindowContext& w, ui_models::Client& client, ClickGuard& guard);
  ~CmCallModel() override;

  // Only an accepted connection that has not ended shows a call.
  bool incoming() const;
  bool inCall() const;
  QString incomingTitle() const;
  QString inCallTitle() const;
  QString name() const { return client_ ? client_->name : QString(); }
  QObject* timer() const { return timer_.get(); }

  // The cards' buttons, through the guard.
  Q_INVOKABLE void accept();
  Q_INVOKABLE void decline();
  Q_INVOKABLE void hangUp();
  // The product microphone's press: the menu at `at` (window coordinates) of `context`'s
  // window, without the guard.
  Q_INVOKABLE void openAudioInput(QQuickItem* context, QPointF at);
  // The classic "Audio input" pressed: the same through the guard.
  Q_INVOKABLE void pressAudioInput(QQuickItem* context, QPointF at);

  // The bridge calls themselves (after the guard).
  void handleVoiceCall(bool accept);
  void closeVoiceCall();

  // No input device to choose: the window's message box.
  std::function<void()> noAudioInput;

 signals:
  void changed();
  // The menu was opened (tests).
  void menuShown();

 private:
  void follow();
  ui_core::WindowContext& w_;
  QPointer<ui_models::Client> client_;
  ClickGuard& guard_;
  std::unique_ptr<ui_models::CallTimer> timer_;
  bool inCall_ = false, incoming_ = false;
  std::uint64_t asked_ = 0;
};

}  // namespace ui_cm
