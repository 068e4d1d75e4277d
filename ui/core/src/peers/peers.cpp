#include "ui_core/peers.hpp"

namespace ui_core {

QString peerSearchQuery(const QString& typed) {
  QString joined = typed;
  joined.remove(QLatin1Char(' '));
  bool number = false;
  (void)joined.toLongLong(&number);
  return (number ? joined : typed).toLower();
}

void PeerSearchIndex::reset(const std::vector<Peer>& peers) {
  lowered_.clear();
  lowered_.reserve(peers.size());
  for (const Peer& p : peers)
    lowered_.push_back({p.id.toLower(), p.username.toLower(), p.hostname.toLower(), p.alias.toLower()});
}

std::vector<int> PeerSearchIndex::match(const QString& query) const {
  std::vector<int> out;
  for (std::size_t i = 0; i < lowered_.size(); ++i) {
    const Fields& f = lowered_[i];
    if (f.id.contains(query) || f.username.contains(query) || f.hostname.contains(query) ||
        f.alias.contains(query))
      out.push_back(static_cast<int>(i));
  }
  return out;
}

}  // namespace ui_core
