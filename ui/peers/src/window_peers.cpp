#include "ui_peers/window_peers.hpp"

#include <QPointer>

#include "bridge/guarded.hpp"
#include "corvella_impl.hpp"
#include "ui_core/window_context.hpp"
#include "ui_models/session.hpp"
#include "ui_models/user_model.hpp"
#include "ui_peers/address_book_dialogs.hpp"
#include "ui_peers/address_book_page.hpp"
#include "ui_remote/session_clock_state.hpp"
#include "ui_peers/address_book_peer_card.hpp"
#include "ui_peers/peer_tab_page.hpp"
#include "ui_peers/peers_module.hpp"

namespace ui_peers {

WindowPeers::WindowPeers(ui_core::WindowContext& w)
    : w_(w),
      groups_(std::make_unique<GroupModel>(makeAbHost(w))),
      books_(std::make_unique<AbModel>(makeAbHost(w), &w.timers(), groups_.get())),
      recent_(w.ffi(), QStringLiteral("recent peer"), QStringLiteral("load_recent_peers")),
      fav_(w.ffi(), QStringLiteral("fav peer"), QStringLiteral("load_fav_peers")),
      lan_(w.ffi(), QStringLiteral("discovered peer"), QStringLiteral("load_lan_peers")),
      ab_(w.ffi(), QStringLiteral("address book peer"), QStringLiteral("load_address_book_peers"),
          [this] { return books_->currentPeers(); }),
      group_(w.ffi(), QStringLiteral("group peer"), QStringLiteral("load_group_peers"),
             [this] { return groups_->peers(); }),
      tabs_(w.ffi().impl(), w.timers(), [&w](const QString& key) { return w.translate(key); }),
      settings_(w.ffi().impl()) {
  register_peers_module();
  // The books the peers may go to, offered in this window; a test may put its own in its place.
  addPeersToAbDialog = [this](std::vector<Peer> peers) {
    ui_peers::addPeersToAbDialog(w_, *books_, tabs_.currentTab(), std::move(peers));
  };
  // The account's sign-out and refresh reach the main window's books and groups.
  ui_models::UserModel::set_other_models(
      {[](ui_core::WindowContext& window) {
         WindowPeers* peers = WindowPeers::of(window);
         if (!peers) return QtFuture::makeReadyFuture();
         (void)peers->groupModel().reset();
         return peers->abModel().reset();
       },
       [self = QPointer<WindowPeers>(this)] {
         if (!self) return QtFuture::makeReadyFuture();
         (void)self->groupModel().pull();
         return self->abModel().pullAb(ForcePullAb::listAndCurrent);
       }});
  // A password the core learned for a peer goes into the main window's personal book.
  ui_models::set_personal_hash_sync([](ui_core::WindowContext& window, const QString& id, const QString& hash) {
    if (WindowPeers* peers = WindowPeers::of(window)) (void)peers->abModel().changePersonalHashPassword(id, hash);
  });
}

WindowPeers::~WindowPeers() = default;

AddressBookPage& WindowPeers::addressBookPage() {
  if (!ab_page_) ab_page_ = std::make_unique<AddressBookPage>(*books_, w_);
  return *ab_page_;
}

AddressBookPeersView& WindowPeers::addressBookPeersView() {
  if (!ab_view_) ab_view_ = std::make_unique<AddressBookPeersView>(*this);
  return *ab_view_;
}

WindowPeers* WindowPeers::of(ui_core::WindowContext& w) {
  ui_core::FFI* global = w.globalFFI();
  if (!w.isMain() || !global) return nullptr;
  return &global->model<WindowPeers>(w);
}

Peers& WindowPeers::list(PeerTabIndex tab) {
  switch (tab) {
    case PeerTabIndex::recent: return recent_;
    case PeerTabIndex::fav: return fav_;
    case PeerTabIndex::lan: return lan_;
    case PeerTabIndex::ab: return ab_;
    case PeerTabIndex::group: return group_;
  }
  return recent_;
}

std::unique_ptr<ui_core::AllPeersLoader> WindowPeers::makeLoader() {
  ui_core::PlatformFFI& ffi = w_.ffi();
  return std::make_unique<AllPeersLoader>(
      AllPeersLoader::Sources{ffi, w_.timers(), recent_, lan_, *books_, *groups_},
      [&ffi](const QStringList& ids) {
        bridge::CorvellaImpl* impl = ffi.impl();
        return impl ? impl->queryOnlines(ids) : QtFuture::makeReadyFuture();
      });
}

std::unique_ptr<PeersView> WindowPeers::makeView(PeerTabIndex tab, std::function<bool(const Peer&)> filter) {
  return std::make_unique<PeersView>(list(tab), settings_, tabs_, w_.timers(), tab, std::move(filter),
                                     [this](const QString& key) { return w_.translate(key); });
}

std::unique_ptr<PeerCardModel> WindowPeers::makeCard(Peer peer, PeerTabIndex tab) {
  ui_core::WindowContext& w = w_;
  // Read once per process, by the first card.
  static const bool hide_user_name = [&w] {
    bridge::CorvellaImpl* impl = w.ffi().impl();
    if (!impl) return false;
    return bridge::call_guarded(ui_abi::Op::mainGetBuildinOption, [&] {
             return impl->mainGetBuildinOption(QStringLiteral("hide-username-on-card"));
           }) == QLatin1String("Y");
  }();
  ui_remote::SessionClockState& clock = ui_remote::SessionClockState::of(w);
  clock.ensureStarted();
  PeerCardModel::Hooks hooks;
  hooks.connect = [this](const ui_core::ConnectArgs& a) {
    return connectSession ? connectSession(a) : QtFuture::makeReadyFuture();
  };
  hooks.toast = [&w](const QString& text) { w.showToast(text); };
  hooks.userName = [&w] { return w.globalFFI()->model<ui_models::UserModel>(w).userNameText(); };
  hooks.currentTab = [this] { return tabs_.currentTab(); };
  hooks.multiSelectionMode = [this] { return tabs_.multiSelectionMode(); };
  hooks.sessionSecs = [&clock](const QString& id) { return clock.secsOf(id).value_or(-1); };
  hooks.hideUserName = [] { return hide_user_name; };
  hooks.addPeersToAbDialog = [this](std::vector<Peer> peers) {
    if (addPeersToAbDialog) addPeersToAbDialog(std::move(peers));
  };
  hooks.editAbTagDialog = [this](const QStringList& tags, std::function<QFuture<void>(const QStringList&)> submit) {
    ui_peers::editAbTagDialog(w_, *books_, tags, std::move(submit));
  };
  std::unique_ptr<PeerCardModel> card =
      tab == PeerTabIndex::ab ? std::make_unique<AddressBookPeerCard>(w, *books_, std::move(hooks), std::move(peer))
                              : std::make_unique<PeerCardModel>(w, *books_, std::move(hooks), std::move(peer), tab);
  QObject::connect(&clock, &ui_remote::SessionClockState::changed, card.get(), &PeerCardModel::refreshBadge);
  QObject::connect(&tabs_, &PeerTabModel::changed, card.get(), &PeerCardModel::changed);
  return card;
}

}  // namespace ui_peers
