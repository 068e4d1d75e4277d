#include "ui_shell/peers_page.hpp"

#include "ui_core/window_context.hpp"
#include "ui_peers/my_group.hpp"
#include "ui_peers/window_peers.hpp"

namespace ui_shell {

namespace {

PeerUiType g_look = PeerUiType::grid;

}  // namespace

VqkPeersPage::VqkPeersPage(ui_core::WindowContext& w, bool favorites,
                           std::shared_ptr<ui_core::ObservableText> user_name)
    : w_(w), favorites_(favorites), user_name_(std::move(user_name)) {
  // Fixed at opening: signing in later adds the tab but leaves Recent chosen.
  account_ = !favorites_ && signed_in();
  if (account_) pullGroups();
  connect(user_name_.get(), &ui_core::ObservableText::changed, this, &VqkPeersPage::changed);
  connect(this, &VqkPeersPage::changed, this, &VqkPeersPage::follow);
  follow();
}

VqkPeersPage::~VqkPeersPage() = default;

void VqkPeersPage::pullGroups() {
  ++group_pulls_;
  // Quiet: the devices shown stay while the lists come again.
  if (ui_peers::WindowPeers* peers = ui_peers::WindowPeers::of(w_)) (void)peers->groupModel().pull(true, true);
}

void VqkPeersPage::follow() {
  using ui_peers::PeerTabIndex;
  const QString b = body();
  const PeerTabIndex tab = b == QLatin1String("favorites") ? PeerTabIndex::fav
                           : b == QLatin1String("lan")     ? PeerTabIndex::lan
                           : b == QLatin1String("recent")  ? PeerTabIndex::recent
                                                           : PeerTabIndex::group;
  if (view_ && view_->tabIndex() == static_cast<int>(tab)) return;
  std::unique_ptr<ui_peers::PeerCardsView> old = std::move(view_);
  ui_peers::WindowPeers* peers = ui_peers::WindowPeers::of(w_);
  if (peers)
    view_ = tab == PeerTabIndex::group ? std::make_unique<ui_peers::MyGroupPeerView>(*peers)
                                       : std::make_unique<ui_peers::PeerCardsView>(*peers, tab);
  const bool swapped = old || view_;
  if (old) old.release()->deleteLater();
  if (swapped) emit changed();
}

QString VqkPeersPage::title() const {
  return favorites_ ? w_.lt(QStringLiteral("收藏设备"), QStringLiteral("Favorites"))
                    : w_.lt(QStringLiteral("全部设备"), QStringLiteral("All devices"));
}

QVariantList VqkPeersPage::tabs() const {
  QVariantList out;
  if (favorites_) return out;
  const bool account_shown = account_ && signed_in();
  auto tab = [&](const char* key, const char* zh, const char* en, bool lan, bool account) {
    out << QVariantMap{{"key", QString::fromLatin1(key)},
                       {"label", w_.lt(QString::fromUtf8(zh), QString::fromUtf8(en))},
                       {"selected", lan == lan_ && account == account_shown}};
  };
  if (signed_in()) tab("account", "我的设备", "My devices", false, true);
  tab("recent", "最近连接", "Recent", false, false);
  tab("lan", "局域网", "LAN", true, false);
  return out;
}

QString VqkPeersPage::body() const {
  if (favorites_) return QStringLiteral("favorites");
  if (account_ && signed_in()) return QStringLiteral("account");
  return lan_ ? QStringLiteral("lan") : QStringLiteral("recent");
}

void VqkPeersPage::selectTab(const QString& key) {
  if (favorites_) return;
  if (key == QLatin1String("account")) {
    if (!signed_in()) return;
    lan_ = false;
    account_ = true;
    pullGroups();
  } else if (key == QLatin1String("lan")) {
    lan_ = true;
    account_ = false;
    ++discoveries_;
  } else if (key == QLatin1String("recent")) {
    lan_ = account_ = false;
  } else {
    return;
  }
  emit changed();
}

void VqkPeersPage::selectPeer(const QString& id) {
  if (id == selected_) return;
  selected_ = id;
  emit changed();
}

void VqkPeersPage::setListLook(bool list) {
  setLook(list ? PeerUiType::list : PeerUiType::grid);
  emit changed();
}

QVariantMap VqkPeersPage::visual(const QString& platform) const {
  return VqkPeerVisual::forPlatform(platform).forQml(w_.theme().dark());
}

PeerUiType VqkPeersPage::look() { return g_look; }
void VqkPeersPage::setLook(PeerUiType t) { g_look = t; }

}  // namespace ui_shell
