#pragma once
// A session tab of a remote-desktop or view-camera window until the session pages land:
// the session added and started on the core, its stream feeding the frame source, and
// one display drawn by the frame view.
#include <QJsonObject>
#include <QQmlEngine>
#include <QQuickItem>
#include <QUuid>

#include <memory>

#include "bridge/frame_view.hpp"
#include "corvella_impl.hpp"

namespace ui_app {

class SessionTab : public QObject {
 public:
  // `arg`: the session argument ("id", "password", "forceRelay", ...).
  SessionTab(bridge::CorvellaImpl& impl, QQmlEngine& engine, QQuickItem* area, const QJsonObject& arg);
  ~SessionTab() override;
  const QString& peer() const { return peer_; }
  QQuickItem* view() const { return view_.get(); }

 private:
  void on_event(const QString& json);
  bridge::CorvellaImpl& impl_;
  QUuid id_ = QUuid::createUuid();
  QString peer_;
  bridge::FrameSource source_;
  std::unique_ptr<QQuickItem> view_;
  std::unique_ptr<bridge::BridgeStream<bridge::EventToUI>> stream_;
};

}  // namespace ui_app
