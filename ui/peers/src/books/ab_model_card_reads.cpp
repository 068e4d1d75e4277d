// What the address-book cards read of the books: where a peer is held, and its note, tags
// and alias in the current book.
#include <algorithm>

#include "ui_peers/address_books.hpp"

namespace ui_peers {

QStringList AbModel::idExistIn(const QString& id) const {
  QStringList out;
  for (const auto& [name, b] : addressbooks)
    if (std::any_of(b->peers.begin(), b->peers.end(), [&](const Peer& p) { return p.id == id; })) out << name;
  return out;
}

const Peer* AbModel::find(const QString& id) {
  const auto& peers = current().peers;
  auto it = std::find_if(peers.begin(), peers.end(), [&](const Peer& p) { return p.id == id; });
  return it == peers.end() ? nullptr : &*it;
}

QString AbModel::getPeerNote(const QString& id) {
  const Peer* p = find(id);
  return p ? p->note : QString();
}

QStringList AbModel::getPeerTags(const QString& id) {
  const Peer* p = find(id);
  return p ? p->tags : QStringList();
}

}  // namespace ui_peers
