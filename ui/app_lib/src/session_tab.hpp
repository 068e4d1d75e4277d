#pragma once
// A session tab of a session window until the session pages land: the session added and
// started on the core, the core's message boxes of the session shown in the window (its
// login and elevation dialogs among them), and for remote-desktop and view-camera windows
// its stream feeding the frame source and one display drawn by the frame view.
#include <QJsonObject>
#include <QQuickItem>
#include <QUuid>

#include <memory>

#include "bridge/frame_view.hpp"
#include "corvella_impl.hpp"
#include "ui_core/window_context.hpp"

namespace ui_app {

class SessionTab : public QObject {
 public:
  // `arg`: the session argument ("id", "password", "forceRelay", "isTerminalAdmin", ...);
  // `area`: where its display is drawn, none for a session without displays.
  SessionTab(ui_core::WindowContext& w, QQuickItem* area, const QJsonObject& arg, bool terminal);
  ~SessionTab() override;
  const QString& peer() const { return peer_; }
  QQuickItem* view() const { return view_.get(); }

 private:
  void on_event(const QString& json);
  ui_core::WindowContext& w_;
  bridge::CorvellaImpl& impl_;
  QUuid id_ = QUuid::createUuid();
  QString peer_;
  bridge::FrameSource source_;
  std::unique_ptr<QQuickItem> view_;
  std::unique_ptr<bridge::BridgeStream<bridge::EventToUI>> stream_;
};

}  // namespace ui_app
