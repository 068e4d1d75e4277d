#include "ui_peers/peers.hpp"

#include <QHash>
#include <QSet>
#include <QJsonValue>

#include "jvq_common/base/log.hpp"
#include "log_target.hpp"

namespace ui_peers {

const QString Peers::kQueryOnlinesEvent = QStringLiteral("callback_query_onlines");

Peers::Peers(ui_core::PlatformFFI& ffi, QString name, QString loadEvent, InitPeers getInitPeers)
    : ffi_(ffi), name_(std::move(name)), load_event_(std::move(loadEvent)), get_init_peers_(std::move(getInitPeers)) {
  if (get_init_peers_)
    if (std::vector<Peer>* owner = get_init_peers_()) list_ = owner;
  QPointer<Peers> self(this);
  auto handler = [self](void (Peers::*handle)(const QJsonObject&)) {
    return [self, handle](const QJsonObject& event) {
      if (self) (self.data()->*handle)(event);
      return QtFuture::makeReadyFuture();
    };
  };
  const bool onlines = ffi_.registerEventHandler(kQueryOnlinesEvent, name_, handler(&Peers::updateOnlineState));
  const bool loads = ffi_.registerEventHandler(load_event_, name_, handler(&Peers::updatePeers));
  registered_ = onlines && loads;
}

Peers::~Peers() {
  // Only our own registrations: a list of the same name that came first keeps its own.
  if (registered_) {
    ffi_.unregisterEventHandler(kQueryOnlinesEvent, name_);
    ffi_.unregisterEventHandler(load_event_, name_);
  }
}

void Peers::updatePeers(const QJsonObject& event) {
  const QJsonValue text = event.value(QLatin1String("peers"));
  if (!get_init_peers_ && !text.isString()) {
    JVQ_DEBUG(kLogTarget, "{}: a load event without a \"peers\" text is ignored", name_.toStdString());
    return;
  }
  QHash<QString, bool> was_online;
  was_online.reserve(static_cast<qsizetype>(list_->size()));
  for (const Peer& p : *list_) was_online.insert(p.id, p.online);

  if (get_init_peers_) {
    std::vector<Peer>* owner = get_init_peers_();
    if (owner) {
      list_ = owner;
    } else {
      own_.clear();
      list_ = &own_;
    }
  } else {
    const QByteArray utf8 = text.toString().toUtf8();
    auto decoded = decodePeerList(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    if (decoded) {
      own_ = std::move(*decoded);
    } else {
      JVQ_WARN(kLogTarget, "peers(): {}",
               ui_core::redact_for_log(QString::fromStdString(decoded.error().message)).toStdString());
      own_.clear();
    }
  }

  ids_.clear();
  const QJsonValue ids = event.value(QLatin1String("ids"));
  if (ids.isString()) ids_ = ids.toString().split(QLatin1Char(','));

  for (Peer& p : *list_) p.online = was_online.value(p.id, false);
  event_ = UpdateEvent::load;
  emit updated();
}

void Peers::updateOnlineState(const QJsonObject& event) {
  int changes = 0;
  auto apply = [&](const QJsonValue& value, bool online) {
    const QStringList ids = splitPeerIds(value);
    if (ids.isEmpty()) return;
    QSet<QString> set(ids.begin(), ids.end());
    for (Peer& p : *list_)
      if (p.online != online && set.contains(p.id)) {
        p.online = online;
        ++changes;
      }
  };
  apply(event.value(QLatin1String("onlines")), true);
  apply(event.value(QLatin1String("offlines")), false);
  if (changes > 0) {
    event_ = UpdateEvent::online;
    emit updated();
  }
}

QStringList splitPeerIds(const QJsonValue& value) {
  if (!value.isString()) return {};
  return value.toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
}

}  // namespace ui_peers
