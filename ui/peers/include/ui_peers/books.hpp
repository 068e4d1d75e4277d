#pragma once
// What the peer lists, cards and the remote-ID field read of the address books and the
// device groups. Until the account's books and groups are pulled, the window has the
// stand-ins below: no books (the current one is the placeholder "dummpy", which nobody can
// change), no groups, and tag colours by the colour rule alone.
#include <QObject>
#include <QRgb>
#include <QString>
#include <QStringList>

#include <vector>

#include "ui_peers/peer.hpp"

namespace ui_peers {

class AbAccess : public QObject {
  Q_OBJECT
 public:
  // The pseudo-tag of the peers without tags, and its fixed colour.
  static const QString kUntagged;
  static constexpr QRgb kUntaggedColor = 0xFF0071FF;

  // The current book's name.
  virtual QString currentName() const = 0;
  // The current book's peers: the list that the address-book peer list shows.
  virtual std::vector<Peer>* currentPeers() = 0;
  // Every book's peers, books in their order.
  virtual std::vector<Peer> allPeers() const = 0;
  // The colours the current book stores, tag name to ARGB.
  virtual std::vector<std::pair<QString, QRgb>> tagColors() const = 0;
  // The current book's default shared password; empty when it has none.
  virtual QString defaultSharedPassword() const = 0;
  // The names of the books the user may change.
  virtual QStringList writableBooks() const = 0;
  // Each true when the book took the change.
  virtual bool changeAlias(const QString& id, const QString& alias) = 0;
  virtual bool deletePeers(const QStringList& ids) = 0;
  virtual bool changePersonalHashPassword(const QString& id, const QString& hash) = 0;

  // "Untagged" has its fixed colour, a stored colour wins, and any other tag gets the
  // colour of its name, avoiding the colours in use.
  QRgb getCurrentAbTagColor(const QString& tag) const;
  // The current book is the account's own: "My address book" or the legacy book.
  bool currentIsPersonal() const;

 signals:
  // The peers of some book changed.
  void peersUpdated();
};

class GroupAccess : public QObject {
  Q_OBJECT
 public:
  // The accessible devices of the account.
  virtual std::vector<Peer>* peers() = 0;

 signals:
  void peersUpdated();
};

class NoBooks : public AbAccess {
  Q_OBJECT
 public:
  static const QString kDummyName;
  QString currentName() const override { return kDummyName; }
  std::vector<Peer>* currentPeers() override { return &peers_; }
  std::vector<Peer> allPeers() const override { return {}; }
  std::vector<std::pair<QString, QRgb>> tagColors() const override { return {}; }
  QString defaultSharedPassword() const override { return {}; }
  QStringList writableBooks() const override { return {}; }
  bool changeAlias(const QString&, const QString&) override { return false; }
  bool deletePeers(const QStringList&) override { return false; }
  bool changePersonalHashPassword(const QString&, const QString&) override { return false; }

 private:
  std::vector<Peer> peers_;
};

class NoGroups : public GroupAccess {
  Q_OBJECT
 public:
  std::vector<Peer>* peers() override { return &peers_; }

 private:
  std::vector<Peer> peers_;
};

}  // namespace ui_peers
