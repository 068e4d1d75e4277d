#pragma once
// The peer models of the main window, held by its global container: the recent, favourite
// and discovered lists, the lists of the current address book and of the accessible
// devices over their stand-ins, the peer tabs' state and the window-wide search, sort and
// look. Session windows make none.
#include <QObject>

#include <memory>

#include "ui_peers/address_books.hpp"
#include "ui_peers/all_peers_loader.hpp"
#include "ui_peers/books.hpp"
#include "ui_peers/group_model.hpp"
#include "ui_peers/peer_card.hpp"
#include "ui_peers/peer_tab_model.hpp"
#include "ui_peers/peers.hpp"
#include "ui_peers/peers_view.hpp"

namespace ui_core {
class WindowContext;
}

namespace ui_peers {

class AddressBookPage;
class AddressBookPeersView;

class WindowPeers : public QObject {
  Q_OBJECT
 public:
  explicit WindowPeers(ui_core::WindowContext& w);
  ~WindowPeers() override;

  // The main window's models, made at the first call; null in other windows and before
  // the window's global container exists.
  static WindowPeers* of(ui_core::WindowContext& w);

  Peers& recentPeersModel() { return recent_; }
  Peers& favoritePeersModel() { return fav_; }
  Peers& lanPeersModel() { return lan_; }
  Peers& abPeersModel() { return ab_; }
  Peers& groupPeersModel() { return group_; }
  Peers& list(PeerTabIndex tab);
  PeerTabModel& peerTabModel() { return tabs_; }
  PeerViewSettings& settings() { return settings_; }
  AbAccess& books() { return *books_; }
  GroupAccess& groups() { return *groups_; }
  AbModel& abModel() { return *books_; }
  GroupModel& groupModel() { return *groups_; }
  // The address-book tab's page of the window, made at the first call.
  AddressBookPage& addressBookPage();

  // The remote-ID field's loader over these lists.
  std::unique_ptr<ui_core::AllPeersLoader> makeLoader();
  // A view of one tab's list.
  std::unique_ptr<PeersView> makeView(PeerTabIndex tab, std::function<bool(const Peer&)> filter = {});
  // A card of one tab's peer, whose actions toast in this window; on the address-book tab
  // the current book's card.
  std::unique_ptr<PeerCardModel> makeCard(Peer peer, PeerTabIndex tab);
  // The address-book tab's list of cards, made at the first call.
  AddressBookPeersView& addressBookPeersView();

  // Opens a session window; the app sets it. Unset, the cards open nothing.
  std::function<QFuture<void>(const ui_core::ConnectArgs&)> connectSession;
  // Offers copies of peers to the books the user may write to (the add-to-book dialog of
  // this window); the cards and the peer tab page's selection bar call it.
  std::function<void(std::vector<Peer>)> addPeersToAbDialog;

 private:
  ui_core::WindowContext& w_;
  std::unique_ptr<GroupModel> groups_;
  std::unique_ptr<AbModel> books_;
  Peers recent_, fav_, lan_, ab_, group_;
  PeerTabModel tabs_;
  PeerViewSettings settings_;
  std::unique_ptr<AddressBookPage> ab_page_;
  // Last: its cards go before the models they read.
  std::unique_ptr<AddressBookPeersView> ab_view_;
};

}  // namespace ui_peers
