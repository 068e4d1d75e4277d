#include "ui_peers/peers_view.hpp"

#include <algorithm>
#include <numeric>

#include "bridge/call.hpp"
#include "bridge/guarded.hpp"
#include "corvella_impl.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"

namespace ui_peers {

namespace {

using ui_abi::Op;

const QString kSortOption = QStringLiteral("peer-sorting");

void store_ui_option(bridge::CorvellaImpl* impl, const QString& key, const QString& value) {
  if (impl) (void)bridge::call_guarded(Op::setLocalUiOption, [&] { return impl->setLocalUiOption(key, value); });
}

}  // namespace

const QString PeerSortType::remoteId = QStringLiteral("Remote ID");
const QString PeerSortType::remoteHost = QStringLiteral("Remote Host");
const QString PeerSortType::username = QStringLiteral("Username");
const QString PeerSortType::status = QStringLiteral("Status");
const QStringList PeerSortType::values{remoteId, remoteHost, username, status};

PeerUiType peerUiTypeFromOption(const QString& stored) {
  bool ok = false;
  const int v = stored.toInt(&ok);
  return ok && v >= 0 && v <= 2 ? static_cast<PeerUiType>(v) : PeerUiType::grid;
}

PeerViewSettings::PeerViewSettings(bridge::CorvellaImpl* impl) : impl_(impl) {
  if (impl_) sort_ = bridge::call_guarded(Op::getLocalUiOption, [&] { return impl_->getLocalUiOption(kSortOption); });
}

void PeerViewSettings::setPeerSearchText(const QString& text) {
  if (text == search_) return;
  search_ = text;
  emit searchChanged();
}

void PeerViewSettings::setPeerSort(const QString& sort) {
  if (sort == sort_) return;
  sort_ = sort;
  store_ui_option(impl_, kSortOption, sort);
  emit sortChanged();
}

void PeerViewSettings::setPeerCardUiType(PeerUiType look) {
  if (look == look_) return;
  look_ = look;
  emit lookChanged();
}

void PeerViewSettings::loadPeerCardUiType() {
  if (!impl_) return;
  setPeerCardUiType(peerUiTypeFromOption(bridge::call_guarded(
      Op::getLocalUiOption, [&] { return impl_->getLocalUiOption(QStringLiteral("peer-card-ui-type")); })));
}

bool matchPeer(const QString& query, const Peer& p, PeerTabIndex tab) {
  auto has = [&](const QString& field) { return field.contains(query, Qt::CaseInsensitive); };
  if (has(p.id) || has(p.hostname) || has(p.username) || has(p.alias)) return true;
  return (tab == PeerTabIndex::ab || tab == PeerTabIndex::group) && has(p.note);
}

std::vector<Peer> matchPeers(const QString& searchText, const QString& sortName, std::vector<Peer>& list,
                             const std::function<bool(const Peer&)>& filter, PeerTabIndex tab,
                             const std::function<void(const QString&)>& storeSort) {
  std::vector<Peer> filtered;
  if (filter)
    for (const Peer& p : list)
      if (filter(p)) filtered.push_back(p);
  std::vector<Peer>& work = filter ? filtered : list;

  QString sort = sortName;
  if (!PeerSortType::values.contains(sort)) {
    if (storeSort) storeSort(PeerSortType::remoteId);
    sort = PeerSortType::remoteId;
  }
  if (tab != PeerTabIndex::recent && work.size() > 1) {
    std::vector<std::size_t> order(work.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (sort == PeerSortType::status) {
      std::ranges::stable_partition(order, [&](std::size_t i) { return work[i].online; });
    } else {
      // One key per peer, lower-cased once, instead of twice per comparison.
      std::vector<QString> keys;
      keys.reserve(work.size());
      for (const Peer& p : work) {
        if (sort == PeerSortType::remoteId)
          keys.push_back(p.getId());
        else
          keys.push_back((sort == PeerSortType::remoteHost ? p.hostname : p.username).toLower());
      }
      std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    }
    std::vector<Peer> sorted;
    sorted.reserve(work.size());
    for (std::size_t i : order) sorted.push_back(std::move(work[i]));
    work = std::move(sorted);
  }

  const QString query = searchText.trimmed().toLower();
  if (query.isEmpty()) return filter ? std::move(filtered) : list;
  std::vector<Peer> out;
  for (const Peer& p : work)
    if (matchPeer(query, p, tab)) out.push_back(p);
  return out;
}

int PeersListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(peers_.size());
}

QVariant PeersListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
  const Peer& p = peers_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case IdRole: return p.id;
    case DisplayIdRole: return p.getId();
    case AliasRole: return p.alias;
    case UsernameRole: return p.username;
    case HostnameRole: return p.hostname;
    case PlatformRole: return p.platform;
    case OnlineRole: return p.online;
    case TagsRole: return p.tags;
    case NoteRole: return p.note;
    default: return {};
  }
}

QHash<int, QByteArray> PeersListModel::roleNames() const {
  return {{IdRole, "peerId"},          {DisplayIdRole, "displayId"}, {AliasRole, "alias"},
          {UsernameRole, "username"},  {HostnameRole, "hostname"},   {PlatformRole, "platform"},
          {OnlineRole, "online"},      {TagsRole, "tags"},           {NoteRole, "note"}};
}

void PeersListModel::reset(std::vector<Peer> peers) {
  beginResetModel();
  peers_ = std::move(peers);
  endResetModel();
}

void PeersListModel::updateOnline(const std::vector<Peer>& peers) {
  QHash<QString, bool> online;
  for (const Peer& p : peers) online.insert(p.id, p.online);
  for (std::size_t i = 0; i < peers_.size(); ++i) {
    auto it = online.constFind(peers_[i].id);
    if (it == online.constEnd() || *it == peers_[i].online) continue;
    peers_[i].online = *it;
    const QModelIndex at = index(static_cast<int>(i));
    emit dataChanged(at, at, {OnlineRole});
  }
}

PeersViewState::PeersViewState(bridge::CorvellaImpl* impl, ui_core::TimerFactory& timers, QString listName)
    : impl_(impl), timers_(timers), list_name_(std::move(listName)),
      last_change_(timers.steady_ms()), last_query_(timers.steady_ms()) {
  if (impl_) {
    QFuture<bool> answer = bridge::call_guarded(Op::mainIsUsingPublicServer, [&] { return impl_->mainIsUsingPublicServer(); });
    if (answer.isValid())
      bridge::when_done(
          answer, this,
          [this](bool on_public) {
            public_server_ = on_public;
            if (!on_public) query_interval_ = kOtherIntervalMs;
          },
          [](const std::exception& e) { JVQ_DEBUG(kLogTarget, "public server check failed: {}", e.what()); });
  }
  loop_ = timers_.periodic(kCheckMs, [this] { check(); });
}

PeersViewState::~PeersViewState() {
  loop_.reset();
  if (window_link_) disconnect(window_link_);
}

QString PeersViewState::peerId(const QString& cardKey) const {
  return cardKey.startsWith(list_name_) ? cardKey.mid(list_name_.size()) : cardKey;
}

void PeersViewState::send(const QSet<QString>& ids) {
  if (!impl_) return;
  QStringList list(ids.begin(), ids.end());
  list.sort();
  (void)bridge::call_guarded(Op::queryOnlines, [&] { return impl_->queryOnlines(list); });
}

void PeersViewState::resultShown(const std::vector<Peer>& shown, UpdateEvent event) {
  if (event != UpdateEvent::load) return;
  visible_.clear();
  for (std::size_t i = 0; i < shown.size() && i < kMaxCards; ++i) visible_.insert(shown[i].id);
  queryOnlines(true);
}

void PeersViewState::onVisibilityChanged(const QString& cardKey, double visibleFraction) {
  const QString id = peerId(cardKey);
  if (visibleFraction > kVisibleFraction)
    visible_.insert(id);
  else
    visible_.remove(id);
  last_change_ = timers_.steady_ms();
}

void PeersViewState::setActive(bool active) {
  active_ = active;
  query_count_ = active ? 0 : kPublicQueries;
}

void PeersViewState::watchWindow(QWindow* window) {
  if (window_link_) disconnect(window_link_);
  if (!window) return;
  QPointer<QWindow> w(window);
  window_link_ = connect(window, &QWindow::activeChanged, this, [this, w] {
    if (w) setActive(w->isActive());
  });
}

void PeersViewState::queryOnlines(bool isLoadEvent) {
  if (!visible_.isEmpty()) {
    send(visible_);
    query_count_ = 0;
  }
  last_queried_ = visible_;
  if (isLoadEvent)
    last_change_ = timers_.steady_ms();
  else
    last_query_ = timers_.steady_ms() - query_interval_;
}

void PeersViewState::check() {
  const std::int64_t now = timers_.steady_ms();
  if (visible_ == last_queried_) {
    if (active_ && (query_count_ < kPublicQueries || !public_server_) && now - last_query_ >= query_interval_ &&
        !visible_.isEmpty()) {
      send(visible_);
      last_query_ = now;
      ++query_count_;
    }
  } else if (now - last_change_ > kStillMs) {
    queryOnlines(false);
  }
}

PeersView::PeersView(Peers& list, PeerViewSettings& settings, PeerTabModel& tabs, ui_core::TimerFactory& timers,
                     PeerTabIndex tab, std::function<bool(const Peer&)> filter,
                     std::function<QString(const QString&)> translate)
    : list_(&list), settings_(settings), tabs_(tabs), tab_(tab), filter_(std::move(filter)),
      state_(settings.impl(), timers, list.name()) {
  const QString& event = list.loadEvent();
  const char* tip = event == QLatin1String("load_recent_peers")         ? "empty_recent_tip"
                    : event == QLatin1String("load_fav_peers")          ? "empty_favorite_tip"
                    : event == QLatin1String("load_lan_peers")          ? "empty_lan_tip"
                    : event == QLatin1String("load_address_book_peers") ? "empty_address_book_tip"
                                                                        : "Empty";
  empty_tip_ = QString::fromLatin1(tip);
  translate_ = std::move(translate);
  connect(&list, &Peers::updated, this, &PeersView::rebuild);
  connect(&settings, &PeerViewSettings::searchChanged, this, &PeersView::rebuild);
  connect(&settings, &PeerViewSettings::sortChanged, this, &PeersView::rebuild);
  rebuild();
  requestList();
}

PeersView::~PeersView() = default;

QString PeersView::cardId(int row) const {
  if (row < 0 || row >= shown_.rowCount()) return {};
  return state_.cardId(shown_.peers()[static_cast<std::size_t>(row)]);
}

void PeersView::requestList() { requestPeerList(settings_.impl(), tab_, true); }

void requestPeerList(bridge::CorvellaImpl* impl, PeerTabIndex tab, bool discover) {
  if (!impl) return;
  switch (tab) {
    case PeerTabIndex::recent:
      (void)bridge::call_guarded(Op::mainLoadRecentPeers, [&] { return impl->mainLoadRecentPeers(); });
      break;
    case PeerTabIndex::fav:
      (void)bridge::call_guarded(Op::mainLoadFavPeers, [&] { return impl->mainLoadFavPeers(); });
      break;
    case PeerTabIndex::lan:
      (void)bridge::call_guarded(Op::mainLoadLanPeers, [&] { return impl->mainLoadLanPeers(); });
      if (discover) (void)bridge::call_guarded(Op::mainDiscover, [&] { return impl->mainDiscover(); });
      break;
    default: break;
  }
}

void PeersView::rebuild() {
  if (!list_) return;
  const UpdateEvent event = list_->lastEvent();
  if (list_->peers().empty()) {
    tabs_.setCurrentTabCachedPeers({});
    shown_.reset({});
    ready_ = true;
    emit shownChanged();
    return;
  }
  // Only the online marks changed and the order does not follow them: the rows stay.
  if (sender() == list_.data() && event == UpdateEvent::online && settings_.peerSort() != PeerSortType::status) {
    shown_.updateOnline(list_->peers());
    return;
  }
  bridge::CorvellaImpl* impl = settings_.impl();
  std::vector<Peer> result =
      matchPeers(settings_.peerSearchText(), settings_.peerSort(), list_->peers(), filter_, tab_,
                 [impl](const QString& sort) { store_ui_option(impl, kSortOption, sort); });
  if (result.size() > PeersViewState::kMaxCards) result.resize(PeersViewState::kMaxCards);
  tabs_.setCurrentTabCachedPeers(result);
  state_.resultShown(result, event);
  shown_.reset(std::move(result));
  ready_ = true;
  emit shownChanged();
}

}  // namespace ui_peers
