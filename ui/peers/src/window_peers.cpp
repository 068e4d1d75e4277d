#include "ui_peers/window_peers.hpp"

#include "bridge/guarded.hpp"
#include "corvella_impl.hpp"
#include "ui_core/window_context.hpp"
#include "ui_peers/peers_module.hpp"

namespace ui_peers {

WindowPeers::WindowPeers(ui_core::WindowContext& w)
    : w_(w),
      books_(std::make_unique<NoBooks>()),
      groups_(std::make_unique<NoGroups>()),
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
}

WindowPeers::~WindowPeers() = default;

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

}  // namespace ui_peers
