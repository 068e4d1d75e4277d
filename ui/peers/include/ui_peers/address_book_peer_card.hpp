#pragma once
// The address book's side of the peer cards: the card of a peer of the current book, with
// the entries that change the peer inside that book, and the way peers of any card are
// added to a book.
#include <QFuture>
#include <QString>
#include <QStringList>

#include <vector>

#include "ui_peers/address_books.hpp"
#include "ui_peers/peer_card.hpp"

namespace ui_core {
class WindowContext;
}

namespace ui_peers {

// The card of a peer of the current book. Its menu follows the book's rights when it
// opens; a change of the books while it is open does not change it.
class AddressBookPeerCard : public PeerCardModel {
  Q_OBJECT
 public:
  AddressBookPeerCard(ui_core::WindowContext& w, AbModel& model, Hooks hooks, Peer peer);

  // Read from the books, not the core; also takes the "Exist in" text.
  QFuture<CardFacts> facts() override;
  void run(CardEntry e) override;
  // The peer's alias in the current book; empty when the book has none.
  QFuture<QString> getAlias(const QString& id) override;

  // The books that held the peer when the menu was built, joined by ", ".
  const QString& existInText() const { return exist_in_; }

 private:
  void editNote();
  void editTag();
  void changeSharedPassword();

  QPointer<AbModel> model_;
  QString exist_in_;
};

// Offers the peers to a book the user may write to. When the account has only its own
// book, they go there at once; otherwise the dialog offers the writable books, the one
// shown on the address-book tab left out. With none it only logs.
void addPeersToAbDialog(ui_core::WindowContext& w, AbModel& model, int currentTab, std::vector<Peer> peers);

// Sends the peers to the named book without their passwords; true, with "Successful",
// once they are in, else false with the book's reason in red.
QFuture<bool> addTo(ui_core::WindowContext& w, AbModel& model, const std::vector<Peer>& peers, const QString& name);

}  // namespace ui_peers
