#pragma once
// A peer list bound to one named event of the window's global event stream: the event
// replaces the list, online states survive the reload, and the core's online answers
// update every record with a listed ID. Each change is announced by `updated`.
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

#include "ui_core/platform_ffi.hpp"
#include "ui_peers/peer.hpp"

namespace ui_peers {

// What caused the last notification.
enum class UpdateEvent { load, online };

class Peers : public QObject {
  Q_OBJECT
 public:
  // The owner's own list (not a copy), or null for none; online states set here are then
  // visible in the owner's records.
  using InitPeers = std::function<std::vector<Peer>*()>;

  // Registers the load event's and the online answer's handlers under `name`; a second
  // list of the same name in one window is not registered and gets no events.
  Peers(ui_core::PlatformFFI& ffi, QString name, QString loadEvent, InitPeers getInitPeers = {});
  ~Peers() override;
  Peers(const Peers&) = delete;
  Peers& operator=(const Peers&) = delete;

  const QString& name() const { return name_; }
  const QString& loadEvent() const { return load_event_; }
  std::vector<Peer>& peers() { return *list_; }
  const std::vector<Peer>& peers() const { return *list_; }
  // The "ids" of the last load event; empty when it had none.
  const QStringList& ids() const { return ids_; }
  // What the last change was.
  UpdateEvent lastEvent() const { return event_; }
  bool registered() const { return registered_; }

  // The two handlers, as the window's events reach them.
  void updatePeers(const QJsonObject& event);
  void updateOnlineState(const QJsonObject& event);

  static const QString kQueryOnlinesEvent;

 signals:
  void updated();

 private:
  ui_core::PlatformFFI& ffi_;
  QString name_, load_event_;
  InitPeers get_init_peers_;
  std::vector<Peer> own_;
  std::vector<Peer>* list_ = &own_;
  QStringList ids_;
  UpdateEvent event_ = UpdateEvent::load;
  bool registered_ = false;
};

// The IDs of a comma-separated text, empty parts dropped; a missing or non-text value is
// none.
QStringList splitPeerIds(const QJsonValue& value);

}  // namespace ui_peers
