// What the address-book page and its dialogs read and set of the current book.
#include "ui_peers/address_books.hpp"

namespace ui_peers {

QString AbModel::translatedName(const QString& name) const {
  if ((name == kPersonalAbName || name == kLegacyAbName) && host_.translate) return host_.translate(name);
  return name;
}

bool AbModel::idContainByCurrent(const QString& id) {
  const auto& list = current().peers;
  return std::any_of(list.begin(), list.end(), [&](const Peer& p) { return p.id == id; });
}

bool AbModel::isCurrentAbFull() {
  if (!dynamic_cast<Ab*>(&current())) return false;
  if (maxPeerOneAb < 1 || static_cast<qsizetype>(current().peers.size()) < maxPeerOneAb) return false;
  if (host_.toast && host_.translate) host_.toast(host_.translate(QStringLiteral("exceed_max_devices")));
  return true;
}

void AbModel::setSelectedTags(const QStringList& tags) {
  current().selectedTags = tags;
  emit selectedTagsChanged();
}

QString AbModel::switchValue(bool on, bool customClient) {
  if (on) return QStringLiteral("Y");
  return customClient ? QStringLiteral("N") : QString();
}

}  // namespace ui_peers
