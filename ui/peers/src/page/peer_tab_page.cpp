#include "ui_peers/peer_tab_page.hpp"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickWindow>

#include <algorithm>
#include <unordered_map>

#include "bridge/call.hpp"
#include "bridge/guarded.hpp"
#include "corvella_impl.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/book_dialogs.hpp"
#include "ui_core/window_context.hpp"
#include "ui_peers/window_peers.hpp"

namespace ui_peers {

namespace {

using ui_abi::Op;

const QString kLookOption = QStringLiteral("peer-card-ui-type");

}  // namespace

PeerCardsView::PeerCardsView(WindowPeers& peers, PeerTabIndex tab, std::function<bool(const Peer&)> filter)
    : peers_(peers), tab_(tab), view_(peers.makeView(tab, std::move(filter))) {
  const QAbstractItemModel* shown = &view_->shownModel();
  connect(shown, &QAbstractItemModel::modelReset, this, &PeerCardsView::rebuild);
  connect(shown, &QAbstractItemModel::dataChanged, this, &PeerCardsView::updateOnline);
  connect(view_.get(), &PeersView::shownChanged, this, &PeerCardsView::shownChanged);
  connect(&peers.peerTabModel(), &PeerTabModel::changed, this, &PeerCardsView::selectionChanged);
  rebuild();
}

PeerCardsView::~PeerCardsView() {
  beginResetModel();
  cards_.clear();
  endResetModel();
}

int PeerCardsView::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(cards_.size());
}

PeerCardModel* PeerCardsView::card(int row) const {
  if (row < 0 || row >= rowCount()) return nullptr;
  return cards_[static_cast<std::size_t>(row)].get();
}

QVariant PeerCardsView::data(const QModelIndex& index, int role) const {
  PeerCardModel* c = index.isValid() ? card(index.row()) : nullptr;
  if (!c) return {};
  switch (role) {
    case CardRole: return QVariant::fromValue(c);
    case PeerIdRole: return c->peerId();
    case CardKeyRole: return view_->state().cardId(c->peer());
    default: return {};
  }
}

QHash<int, QByteArray> PeerCardsView::roleNames() const {
  return {{CardRole, "card"}, {PeerIdRole, "peerId"}, {CardKeyRole, "cardKey"}};
}

void PeerCardsView::rebuild() {
  std::unordered_map<QString, std::unique_ptr<PeerCardModel>> old;
  for (auto& c : cards_) {
    const QString id = c->peerId();
    old.emplace(id, std::move(c));
  }
  std::vector<std::unique_ptr<PeerCardModel>> next;
  for (const Peer& p : view_->shownModel().peers()) {
    auto it = old.find(p.id);
    if (it != old.end() && it->second) {
      it->second->setPeer(p);
      next.push_back(std::move(it->second));
    } else {
      next.push_back(peers_.makeCard(p, tab_));
    }
  }
  beginResetModel();
  cards_ = std::move(next);
  endResetModel();
  // The views let go of the dropped cards once the reset has reached them.
  for (auto& [id, c] : old)
    if (c) c.release()->deleteLater();
}

void PeerCardsView::updateOnline(const QModelIndex& from, const QModelIndex& to) {
  const auto& shown = view_->shownModel().peers();
  for (int row = from.row(); row <= to.row(); ++row)
    if (PeerCardModel* c = card(row); c && static_cast<std::size_t>(row) < shown.size())
      c->setPeer(shown[static_cast<std::size_t>(row)]);
}

bool PeerCardsView::multiSelection() const { return peers_.peerTabModel().multiSelectionMode(); }

QString PeerCardsView::anchorId() const {
  const PeerTabModel& t = peers_.peerTabModel();
  return t.shiftDown() ? t.lastSelectedId() : QString();
}

QStringList PeerCardsView::selectedIds() const {
  QStringList out;
  for (const Peer& p : peers_.peerTabModel().selectedPeers()) out << p.id;
  return out;
}

void PeerCardsView::tap(int row, bool shift) {
  PeerCardModel* c = card(row);
  if (!c) return;
  PeerTabModel& t = peers_.peerTabModel();
  t.setShiftDown(shift);
  t.select(c->peer());
}

void PeerCardsView::longPress(int row) {
  if (PeerCardModel* c = card(row)) peers_.peerTabModel().select(c->peer());
}

void PeerCardsView::doubleTap(int row) {
  PeerCardModel* c = card(row);
  if (c && !multiSelection()) c->connectDefault();
}

void PeerCardsView::onScreen(const QStringList& cardKeys) {
  const QSet<QString> laid(cardKeys.begin(), cardKeys.end());
  const PeersViewState& state = view_->state();
  for (const auto& c : cards_)
    if (const QString key = state.cardId(c->peer()); !laid.contains(key) && state.visiblePeerIds().contains(c->peerId()))
      view_->onVisibilityChanged(key, 0);
}

void PeerCardsView::watchWindow(QObject* window) { view_->state().watchWindow(qobject_cast<QWindow*>(window)); }

bool hitTag(const QStringList& selected, const QStringList& tags, bool intersection) {
  if (selected.isEmpty()) return true;
  QStringList named = selected;
  named.removeAll(AbAccess::kUntagged);
  if (named.size() != selected.size()) {
    if (tags.isEmpty()) return true;
    if (named.isEmpty()) return false;
  }
  auto held = [&](const QString& t) { return tags.contains(t); };
  return intersection ? std::all_of(named.begin(), named.end(), held) : std::any_of(named.begin(), named.end(), held);
}

AddressBookPeersView::AddressBookPeersView(WindowPeers& peers)
    : PeerCardsView(peers, PeerTabIndex::ab, [&model = peers.abModel()](const Peer& p) {
        return hitTag(model.current().selectedTags, p.tags, model.filterByIntersection.value());
      }),
      settings_(peers.settings()) {
  AbModel& model = peers.abModel();
  connect(&model, &AbModel::selectedTagsChanged, this, &AddressBookPeersView::refilter);
  connect(&model.filterByIntersection, &ui_core::ObservableBool::changed, this, &AddressBookPeersView::refilter);
  connect(&settings_, &PeerViewSettings::lookChanged, this, &AddressBookPeersView::lookChanged);
}

int AddressBookPeersView::look() const { return settings_.peerCardUiTypeIndex(); }

PeerTabPage::PeerTabPage(WindowPeers& peers, ui_core::WindowContext& w) : peers_(peers), w_(w) {
  look_fixed_ = w.isOptionFixed(kLookOption);
  tab_fixed_ = w.isOptionFixed(QStringLiteral("peer-tab-index"));
  PeerViewSettings& s = peers.settings();
  s.loadPeerCardUiType();
  // The sort control replaces a stored sort that is none of the four.
  if (!PeerSortType::values.contains(s.peerSort())) s.setPeerSort(PeerSortType::remoteId);
  for (const char* key : {"Search", "Search ID", "Close", "Change view", "Sort by", "Select", "Select All", "Delete",
                          "Add to Favorites"})
    texts_.insert(QString::fromLatin1(key), w.translate(QString::fromLatin1(key)));
  connect(&peers.peerTabModel(), &PeerTabModel::changed, this, &PeerTabPage::follow);
  connect(&s, &PeerViewSettings::lookChanged, this, &PeerTabPage::lookChanged);
  qGuiApp->installEventFilter(this);
  follow();
}

PeerTabPage::~PeerTabPage() {
  qGuiApp->removeEventFilter(this);
  // The views go before the model they are reset through.
  view_.reset();
}

QVariantList PeerTabPage::tabs() const {
  static constexpr const char* kLabels[kShownTabs] = {"Recent sessions", "Favorites", "Discovered"};
  const PeerTabModel& t = peers_.peerTabModel();
  QVariantList out;
  for (int i : t.visibleEnabledOrderedIndexs()) {
    if (i >= kShownTabs) continue;
    out << QVariantMap{{"index", i},
                       {"label", w_.translate(QString::fromLatin1(kLabels[i]))},
                       {"tip", t.tabTooltip(i)},
                       {"current", i == t.currentTab()}};
  }
  return out;
}

int PeerTabPage::currentTab() const { return view_ ? view_->tabIndex() : -1; }

QObject* PeerTabPage::settings() { return &peers_.settings(); }

int PeerTabPage::look() const { return peers_.settings().peerCardUiTypeIndex(); }

QVariantList PeerTabPage::looks() const {
  QVariantList out;
  int i = 0;
  for (const char* tip : {"Big tiles", "Small tiles", "List"})
    out << QVariantMap{{"look", i++}, {"tip", w_.translate(QString::fromLatin1(tip))}};
  return out;
}

QVariantList PeerTabPage::sorts() const {
  QVariantList out;
  for (const QString& s : PeerSortType::values) out << QVariantMap{{"sort", s}, {"label", w_.translate(s)}};
  return out;
}

bool PeerTabPage::sortShown() const { return currentTab() != static_cast<int>(PeerTabIndex::recent); }

bool PeerTabPage::selectShown() const { return !peers_.peerTabModel().currentTabCachedPeers().empty(); }

bool PeerTabPage::multiSelection() const { return peers_.peerTabModel().multiSelectionMode(); }

QString PeerTabPage::selectedText() const {
  return QStringLiteral("%1 %2").arg(peers_.peerTabModel().selectedPeers().size()).arg(w_.translate(QStringLiteral("Selected")));
}

bool PeerTabPage::selectAllShown() const {
  const PeerTabModel& t = peers_.peerTabModel();
  return t.selectedPeers().size() < t.currentTabCachedPeers().size();
}

void PeerTabPage::selectTab(int index) {
  if (tab_fixed_ || index < 0 || index >= kShownTabs) return;
  PeerTabModel& t = peers_.peerTabModel();
  if (index != t.currentTab()) t.setCurrentTabCachedPeers({});
  t.setCurrentTab(index);
  if (bridge::CorvellaImpl* impl = peers_.settings().impl())
    (void)bridge::call_guarded(Op::setLocalUiOption, [&] {
      return impl->setLocalUiOption(QStringLiteral("peer-tab-index"), QString::number(index));
    });
}

void PeerTabPage::setLook(int look) {
  if (look_fixed_ || look < 0 || look > 2) return;
  peers_.settings().setPeerCardUiType(static_cast<PeerUiType>(look));
  if (bridge::CorvellaImpl* impl = peers_.settings().impl())
    (void)bridge::call_guarded(Op::setLocalUiOption,
                               [&] { return impl->setLocalUiOption(kLookOption, QString::number(look)); });
}

void PeerTabPage::setSort(const QString& sort) {
  if (PeerSortType::values.contains(sort)) peers_.settings().setPeerSort(sort);
}

void PeerTabPage::setMultiSelection(bool on) { peers_.peerTabModel().setMultiSelectionMode(on); }

void PeerTabPage::selectAll() { peers_.peerTabModel().selectAll(); }

bool PeerTabPage::anySelected() const { return !peers_.peerTabModel().selectedPeers().empty(); }

void PeerTabPage::deleteSelection() {
  if (!anySelected() || currentTab() < 0) return;
  const auto tab = static_cast<PeerTabIndex>(currentTab());
  QStringList ids;
  for (const Peer& p : peers_.peerTabModel().selectedPeers()) ids << p.id;
  QPointer<PeerTabPage> self(this);
  (void)ui_core::deleteConfirmDialog(
      w_,
      [self, tab, ids]() {
        if (!self) return QtFuture::makeReadyFuture();
        if (tab != PeerTabIndex::fav) {
          self->removeFrom(tab, ids, 0);
          return QtFuture::makeReadyFuture();
        }
        bridge::when_done(
            FavouritesEditor::instance().edit(self->w_,
                                              [ids](QStringList& favs) {
                                                const auto before = favs.size();
                                                for (const QString& id : ids) favs.removeAll(id);
                                                return favs.size() != before;
                                              }),
            self.data(), [self](bool) { self->finishAction(true, PeerTabIndex::fav); },
            [](const std::exception& e) { JVQ_WARN(kLogTarget, "removing favourites failed: {}", e.what()); });
        return QtFuture::makeReadyFuture();
      },
      w_.translate(QStringLiteral("Delete")));
}

void PeerTabPage::removeFrom(PeerTabIndex tab, QStringList ids, int next) {
  bridge::CorvellaImpl* impl = peers_.settings().impl();
  if (!impl) return;
  if (next >= ids.size()) return finishAction(true, tab);
  const QString id = ids[next];
  QFuture<void> removed;
  try {
    removed = tab == PeerTabIndex::lan ? impl->mainRemoveDiscovered(id) : impl->mainRemovePeer(id);
  } catch (const std::exception& e) {
    JVQ_WARN(kLogTarget, "removing a peer failed: {}", e.what());
    return;
  }
  bridge::when_done(
      removed, this, [this, tab, ids, next] { removeFrom(tab, ids, next + 1); },
      [](const std::exception& e) { JVQ_WARN(kLogTarget, "removing a peer failed: {}", e.what()); });
}

void PeerTabPage::addSelectionToFav() {
  if (!addToFavShown()) return;
  QStringList ids;
  for (const Peer& p : peers_.peerTabModel().selectedPeers()) ids << p.id;
  bridge::when_done(
      FavouritesEditor::instance().edit(w_,
                                        [ids](QStringList& favs) {
                                          const auto before = favs.size();
                                          for (const QString& id : ids)
                                            if (!favs.contains(id)) favs << id;
                                          return favs.size() != before;
                                        }),
      this, [this](bool) { finishAction(false, PeerTabIndex::fav); },
      [](const std::exception& e) { JVQ_WARN(kLogTarget, "adding favourites failed: {}", e.what()); });
}

void PeerTabPage::finishAction(bool reload, PeerTabIndex tab) {
  if (reload) requestPeerList(peers_.settings().impl(), tab, false);
  peers_.peerTabModel().setMultiSelectionMode(false);
  w_.showToast(w_.translate(QStringLiteral("Successful")));
}

bool PeerTabPage::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && qobject_cast<QWindow*>(watched)) {
    if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Shift)
      peers_.peerTabModel().setShiftDown(type == QEvent::KeyPress);
  } else if (type == QEvent::ApplicationDeactivate) {
    peers_.peerTabModel().setShiftDown(false);
  }
  return QObject::eventFilter(watched, event);
}

// The view follows the current tab; a current tab this page does not show gives way to
// the first one it does.
void PeerTabPage::follow() {
  PeerTabModel& t = peers_.peerTabModel();
  int tab = t.currentTab();
  if (tab < 0 || tab >= kShownTabs) {
    const QVariantList shown = tabs();
    if (!shown.isEmpty()) {
      const int first = shown.front().toMap().value("index").toInt();
      QPointer<PeerTabPage> self(this);
      QMetaObject::invokeMethod(this, [self, first] {
        if (self) self->peers_.peerTabModel().setCurrentTab(first);
      }, Qt::QueuedConnection);
    }
    tab = shown.isEmpty() ? -1 : shown.front().toMap().value("index").toInt();
  }
  if (tab >= 0 && (!view_ || view_->tabIndex() != tab)) {
    auto old = std::move(view_);
    view_ = std::make_unique<PeerCardsView>(peers_, static_cast<PeerTabIndex>(tab));
    emit changed();
    if (old) old.release()->deleteLater();
    return;
  }
  if (tab < 0 && view_) {
    view_.release()->deleteLater();
  }
  emit changed();
}

}  // namespace ui_peers
