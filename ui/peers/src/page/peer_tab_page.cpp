/*
 * Runs the peer page: the tab bar, the card list of the current tab and the actions on a
 * multi-selection. The state sits in the models that WindowPeers hands out. A change in
 * PeerTabModel reaches PeerTabPage::follow, which works out the shown tab and builds, keeps or
 * drops the PeerCardsView for it; that view turns the listed peers into card objects matched by
 * ID. User actions go the other way, into the models or the core, and many finish later in a
 * callback. The address book and the accessible devices use views of their own, and RefreshWidget
 * counts icon turns from a loading flag.
 */
#include "ui_peers/peer_tab_page.hpp"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPromise>
#include <QQuickWindow>

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "bridge/call.hpp"
#include "bridge/guarded.hpp"
#include "corvella_impl.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/book_dialogs.hpp"
#include "ui_core/window_context.hpp"
#include "ui_models/user_model.hpp"
#include "ui_peers/address_book_dialogs.hpp"
#include "ui_peers/address_book_page.hpp"
#include "ui_peers/my_group.hpp"
#include "ui_peers/window_peers.hpp"
#include "ui_remote/menu_entry_switch_sync.hpp"
#include "ui_remote/show_menu.hpp"

namespace ui_peers {

namespace {

using ui_abi::Op;

// The constructor reads this key and checks whether it is fixed, and setLook writes it; with
// differing keys a chosen look would not come back.
const QString kLookOption = QStringLiteral("peer-card-ui-type");

}  // namespace

// The closing rebuild() takes in peers the view may already hold, for which no reset signal would
// arrive.
PeerCardsView::PeerCardsView(WindowPeers& peers, PeerTabIndex tab, std::function<bool(const Peer&)> filter)
    : peers_(peers), tab_(tab), view_(peers.makeView(tab, std::move(filter))) {
  const QAbstractItemModel* shown = &view_->shownModel();
  connect(shown, &QAbstractItemModel::modelReset, this, &PeerCardsView::rebuild);
  // Handled apart from a reset: the rows stay and just their cards get new data.
  connect(shown, &QAbstractItemModel::dataChanged, this, &PeerCardsView::updateOnline);
  connect(view_.get(), &PeersView::shownChanged, this, &PeerCardsView::shownChanged);
  connect(&peers.peerTabModel(), &PeerTabModel::changed, this, &PeerCardsView::selectionChanged);
  rebuild();
}

// Clears inside a reset while this is still a whole model, so attached views drop the raw pointers
// they got through CardRole.
PeerCardsView::~PeerCardsView() {
  beginResetModel();
  cards_.clear();
  endResetModel();
}

int PeerCardsView::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(cards_.size());
}

// Null for a row outside 0 to rowCount() - 1, which the gesture methods rely on instead of
// checking the range themselves. The pointer is borrowed: cards_ owns the card, and a rebuild may
// drop it.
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
    // The same key that onScreen compares with, so a view can report its laid-out cards by it.
    case CardKeyRole: return view_->state().cardId(c->peer());
    default: return {};
  }
}

QHash<int, QByteArray> PeerCardsView::roleNames() const {
  return {{CardRole, "card"}, {PeerIdRole, "peerId"}, {CardKeyRole, "cardKey"}};
}

// Keeps a peer's card object across re-sorts and reloads. With cards A, B, C and a new list C, A,
// D, the objects of C and A are reused in the new order, D gets a new card and B stays behind in
// old to be deleted.
void PeerCardsView::rebuild() {
  std::unordered_map<QString, std::unique_ptr<PeerCardModel>> old;
  // From here until next is moved in, cards_ holds emptied pointers at an unchanged row count, so
  // code that runs in between must not walk it.
  for (auto& c : cards_) {
    const QString id = c->peerId();
    old.emplace(id, std::move(c));
  }
  std::vector<std::unique_ptr<PeerCardModel>> next;
  for (const Peer& p : view_->shownModel().peers()) {
    auto it = old.find(p.id);
    // The second test is for an ID listed twice: its entry was emptied by the first use, so the
    // repeat gets a card of its own.
    if (it != old.end() && it->second) {
      it->second->setPeer(p);
      next.push_back(std::move(it->second));
    } else {
      next.push_back(peers_.makeCard(p, tab_));
    }
  }
  // The new list is complete before the reset starts, so views go straight from the old rows to
  // the new ones.
  beginResetModel();
  cards_ = std::move(next);
  endResetModel();
  // The views let go of the dropped cards once the reset has reached them.
  for (auto& [id, c] : old)
    if (c) c.release()->deleteLater();
}

// Pairs cards and peers by position, which holds because rebuild() leaves cards_ in the shown
// order. The size test covers a list that is already shorter than the cards. Invalid indexes give
// row -1, for which card() is null, so nothing happens.
void PeerCardsView::updateOnline(const QModelIndex& from, const QModelIndex& to) {
  const auto& shown = view_->shownModel().peers();
  for (int row = from.row(); row <= to.row(); ++row)
    if (PeerCardModel* c = card(row); c && static_cast<std::size_t>(row) < shown.size())
      c->setPeer(shown[static_cast<std::size_t>(row)]);
}

bool PeerCardsView::multiSelection() const { return peers_.peerTabModel().multiSelectionMode(); }

// Empty unless Shift is held. The anchor moves with the selection: after tap(0, false) and tap(2,
// true) it is card 2, not card 0.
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
  // select() receives just the peer, so the model must know the Shift state beforehand to choose
  // between one card and a range.
  t.setShiftDown(shift);
  t.select(c->peer());
}

// Leaves the Shift state as the model has it. As with a tap, the model selects nothing outside
// multi-selection.
void PeerCardsView::longPress(int row) {
  if (PeerCardModel* c = card(row)) peers_.peerTabModel().select(c->peer());
}

// Connects only outside multi-selection, where clicks are for picking peers.
void PeerCardsView::doubleTap(int row) {
  PeerCardModel* c = card(row);
  if (c && !multiSelection()) c->connectDefault();
}

// Reports departures only: a card counted as visible whose key is not among the laid-out ones gets
// fraction 0. With A, B and C visible and the keys of B and C passed in, A is reported.
void PeerCardsView::onScreen(const QStringList& cardKeys) {
  const QSet<QString> laid(cardKeys.begin(), cardKeys.end());
  const PeersViewState& state = view_->state();
  for (const auto& c : cards_)
    if (const QString key = state.cardId(c->peer()); !laid.contains(key) && state.visiblePeerIds().contains(c->peerId()))
      view_->onVisibilityChanged(key, 0);
}

// An object that is no window is passed on as null, by the result of qobject_cast.
void PeerCardsView::watchWindow(QObject* window) { view_->state().watchWindow(qobject_cast<QWindow*>(window)); }

// No selected tag lets every peer through. The "untagged" entry is taken out and judged first: a
// peer without tags passes at once, and one with tags is judged by the remaining names. For
// "untagged" plus "work", a peer tagged "work" passes and one tagged "home" does not.
bool hitTag(const QStringList& selected, const QStringList& tags, bool intersection) {
  if (selected.isEmpty()) return true;
  QStringList named = selected;
  named.removeAll(AbAccess::kUntagged);
  // A changed size means that "untagged" was among the selected entries.
  if (named.size() != selected.size()) {
    if (tags.isEmpty()) return true;
    // Needed for the intersection: all_of over an empty list is true, so a tagged peer would pass
    // when only "untagged" is selected.
    if (named.isEmpty()) return false;
  }
  auto held = [&](const QString& t) { return tags.contains(t); };
  return intersection ? std::all_of(named.begin(), named.end(), held) : std::any_of(named.begin(), named.end(), held);
}

// The filter asks the model for the current book, its selected tags and the match mode at each
// call, so a refilter is enough to apply a change. It holds the model by reference, so the model
// must outlive this view.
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

RefreshWidget::RefreshWidget(std::function<void()> onTap, QObject* parent)
    : QObject(parent), on_tap_(std::move(onTap)) {}

// Following the same live flag again does nothing, so callers may repeat the call freely. For
// another flag was_up_ is cleared before flagChanged() runs, so a flag that is already up counts
// as a rise and starts a turn at once.
void RefreshWidget::follow(ui_core::ObservableBool* spinning) {
  if (spinning == spinning_.data() && spinning_) return;
  disconnect(subscription_);
  spinning_ = spinning;
  was_up_ = false;
  if (spinning_) subscription_ = connect(spinning_.data(), &ui_core::ObservableBool::changed, this, &RefreshWidget::flagChanged);
  flagChanged();
}

// Setting the flag to true, true, false adds one turn but emits turnsChanged three times; the
// signal without a new turn is how a fall of the flag is made known.
void RefreshWidget::flagChanged() {
  const bool up = spinning();
  // The flag notifies on every set; only a rise starts a turn.
  const bool rose = up && !was_up_;
  was_up_ = up;
  if (rose) addTurn();
  else emit turnsChanged();
}

void RefreshWidget::setHover(bool on) {
  if (on == hover_) return;
  hover_ = on;
  emit hoverChanged();
}

void RefreshWidget::addTurn() {
  turns_ += 1;
  emit turnsChanged();
}

// The turn comes before the callback, so a tap shows even if no loading follows. If the callback
// raises the followed flag, that rise adds a second turn.
void RefreshWidget::tap() {
  addTurn();
  if (on_tap_) on_tap_();
}

// Chains the turns: each finished one asks for the next while the flag is up, so the icon stops at
// the end of a turn instead of midway.
void RefreshWidget::turnEnded() {
  if (spinning()) addTurn();
}

namespace {

// The label is a translation key for the visible-tabs menu; the glyph name goes to the tab bar.
struct TabFace {
  const char* label;
  const char* glyph;
};
// In tab-index order.
constexpr TabFace kTabFaces[kPeerTabCount] = {
    {"Recent sessions", "recent"}, {"Favorites", "fav"}, {"Discovered", "lan"},
    {"Address book", "book"},      {"Accessible devices", "devices"},
};

// The tab page's reading of "peer-card-ui-type": 0 the grid, 1 tiles, any other integer
// the list; a text that is no integer keeps the look as it is.
std::optional<PeerUiType> stored_look(const QString& text) {
  bool ok = false;
  const qlonglong v = text.toLongLong(&ok);
  // A failed conversion also yields 0, so without this test a text such as "x" or "1.5" would
  // select the grid.
  if (!ok) return std::nullopt;
  return v == 0 ? PeerUiType::grid : v == 1 ? PeerUiType::tile : PeerUiType::list;
}

}  // namespace

// Puts the stored look and sort right before connecting to their signals, and calls follow() last,
// when the parts it notifies about are set up.
PeerTabPage::PeerTabPage(WindowPeers& peers, ui_core::WindowContext& w)
    : peers_(peers),
      w_(w),
      ab_refresh_([this] { refresh(); }),
      group_refresh_([this] { refresh(); }) {
  // The three fixed flags are read once. They block setLook, block selectTab and disable the rows
  // of the visible-tabs menu, in this order.
  look_fixed_ = w.isOptionFixed(kLookOption);
  tab_fixed_ = w.isOptionFixed(QStringLiteral("peer-tab-index"));
  visible_fixed_ = w.isOptionFixed(QStringLiteral("peer-tab-visible"));
  // The tag editor over the window's current book; a test may put its own in its place.
  editAbTagDialog = [this](const QStringList& preselected, std::function<QFuture<void>(const QStringList&)> submit) {
    ui_peers::editAbTagDialog(w_, peers_.abModel(), preselected, std::move(submit));
  };
  PeerViewSettings& s = peers.settings();
  if (bridge::CorvellaImpl* impl = s.impl()) {
    const QString look = bridge::call_guarded(Op::getLocalUiOption, [&] { return impl->getLocalUiOption(kLookOption); });
    if (auto t = stored_look(look)) s.setPeerCardUiType(*t);
  }
  // Any stored text other than "Y", the empty one included, shows the panel.
  hideAbTagsPanel().set(w.localOption(QStringLiteral("hideAbTagsPanel")) == QLatin1String("Y"));
  // The sort control replaces a stored sort that is none of the four.
  if (!PeerSortType::values.contains(s.peerSort())) s.setPeerSort(PeerSortType::remoteId);
  // Translated once here, unlike the texts of looks() and sorts(), which are translated at each
  // call.
  for (const char* key : {"Search", "Search ID", "Close", "Change view", "Sort by", "Select", "Select All", "Delete",
                          "Add to Favorites", "Add to address book", "Edit Tag", "Refresh", "Toggle Tags"})
    texts_.insert(QString::fromLatin1(key), w.translate(QString::fromLatin1(key)));
  connect(&peers.peerTabModel(), &PeerTabModel::changed, this, &PeerTabPage::follow);
  connect(&s, &PeerViewSettings::lookChanged, this, &PeerTabPage::lookChanged);
  connect(&hideAbTagsPanel(), &ui_core::ObservableBool::changed, this, &PeerTabPage::tagsPanelChanged);
  // The bar's book actions follow the account, the current book and its tags.
  AbModel& books = peers.abModel();
  // Another current book has another loading flag, so the refresh button must be attached anew.
  connect(&books.currentNameValue, &ui_core::ObservableText::changed, this, &PeerTabPage::followBook);
  connect(&books, &AbAccess::peersUpdated, this, &PeerTabPage::followBook);
  if (ui_core::FFI* global = w.globalFFI())
    connect(&global->model<ui_models::UserModel>(w).userName, &ui_core::ObservableText::changed, this,
            &PeerTabPage::barChanged);
  // The group model's flag is followed once; the address book's flag belongs to a book and is
  // taken again in followBook().
  group_refresh_.follow(&peers.groupModel().loading);
  followBook();
  // Installed on the application, so Shift is noticed in whichever of its windows receives the
  // key.
  qGuiApp->installEventFilter(this);
  follow();
}

PeerTabPage::~PeerTabPage() {
  // Taken off first, so no event reaches the filter while the views it affects are being torn
  // down.
  qGuiApp->removeEventFilter(this);
  // The views go before the model they are reset through.
  group_page_.reset();
  view_.reset();
}

QObject* PeerTabPage::abPage() { return &peers_.addressBookPage(); }

QObject* PeerTabPage::abPeers() { return &peers_.addressBookPeersView(); }

// Made on the first request and then reused; the page owns it.
QObject* PeerTabPage::groupPage() {
  if (!group_page_) group_page_ = std::make_unique<MyGroupPage>(peers_, w_);
  return group_page_.get();
}

// "current" compares with the model's tab, not the one the page shows. While a hidden current tab
// waits for its repair, no entry is marked.
QVariantList PeerTabPage::tabs() const {
  const PeerTabModel& t = peers_.peerTabModel();
  QVariantList out;
  for (int i : t.visibleEnabledOrderedIndexs())
    out << QVariantMap{{"index", i},
                       {"glyph", QString::fromLatin1(kTabFaces[i].glyph)},
                       {"tip", t.tabTooltip(i)},
                       {"current", i == t.currentTab()}};
  return out;
}

QObject* PeerTabPage::settings() { return &peers_.settings(); }

int PeerTabPage::look() const { return peers_.settings().peerCardUiTypeIndex(); }

// The position in this list is the look number that setLook casts to PeerUiType, so the order of
// the tips must match that enum.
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

// Compares counts, not IDs: the action is offered while fewer peers are selected than the tab has
// cached.
bool PeerTabPage::selectAllShown() const {
  const PeerTabModel& t = peers_.peerTabModel();
  return t.selectedPeers().size() < t.currentTabCachedPeers().size();
}

bool PeerTabPage::anySelected() const { return !peers_.peerTabModel().selectedPeers().empty(); }

// Without a global FFI the user counts as signed out, which hides the address book actions.
bool PeerTabPage::signedIn() const {
  ui_core::FFI* global = w_.globalFFI();
  return global && global->model<ui_models::UserModel>(w_).isLogin();
}

QStringList PeerTabPage::selectedIds() const {
  QStringList ids;
  for (const Peer& p : peers_.peerTabModel().selectedPeers()) ids << p.id;
  return ids;
}

// Also the guard of deleteSelection(), so accessible devices never reach the deletion code.
bool PeerTabPage::deleteShown() const {
  return anySelected() && peers_.peerTabModel().currentTab() != static_cast<int>(PeerTabIndex::group);
}

bool PeerTabPage::addToFavShown() const {
  return anySelected() && peers_.peerTabModel().currentTab() == static_cast<int>(PeerTabIndex::recent);
}

// On the address book tab the current book is left out, as the selected peers come from it. With
// the writable books "mine" and "Team" and "mine" current, that leaves "Team"; on the recent tab
// both remain.
QStringList PeerTabPage::addToAbTargets() const {
  AbModel& books = peers_.abModel();
  QStringList out = books.writableBooks();
  if (peers_.peerTabModel().currentTab() == static_cast<int>(PeerTabIndex::ab)) out.removeAll(books.currentName());
  return out;
}

bool PeerTabPage::addToAbShown() const { return anySelected() && signedIn() && !addToAbTargets().isEmpty(); }

bool PeerTabPage::editTagShown() const {
  return anySelected() && signedIn() && peers_.peerTabModel().currentTab() == static_cast<int>(PeerTabIndex::ab) &&
         !peers_.abModel().current().tags.isEmpty();
}

// A hint, as on a tab selection, leaves it to the model whether to pull; without one, as on a
// refresh, the pull is forced. The first three tabs load nothing here.
void PeerTabPage::load(int tab, bool hint) {
  if (tab == static_cast<int>(PeerTabIndex::ab)) {
    (void)peers_.abModel().pullAb(hint ? std::nullopt : std::optional(ForcePullAb::listAndCurrent));
  } else if (tab == static_cast<int>(PeerTabIndex::group)) {
    (void)peers_.groupModel().pull(!hint);
  }
}

// Switches without storing the choice and without regard to tab_fixed_; selectTab adds both.
void PeerTabPage::handleTabSelection(int index) {
  if (index < 0 || index >= kPeerTabCount) return;
  PeerTabModel& t = peers_.peerTabModel();
  // The cached peers belong to the tab being left, and Select All works on them, so they go before
  // the switch. Selecting the same tab again keeps them.
  if (index != t.currentTab()) t.setCurrentTabCachedPeers({});
  t.setCurrentTab(index);
  load(index, true);
}

// The switch takes effect even when there is no core to store it; the index is stored as text, "2"
// for the discovered tab.
void PeerTabPage::selectTab(int index) {
  if (tab_fixed_ || index < 0 || index >= kPeerTabCount) return;
  handleTabSelection(index);
  if (bridge::CorvellaImpl* impl = peers_.settings().impl())
    (void)bridge::call_guarded(Op::setLocalUiOption, [&] {
      return impl->setLocalUiOption(QStringLiteral("peer-tab-index"), QString::number(index));
    });
}

void PeerTabPage::moveTab(int from, int to) { peers_.peerTabModel().reorder(from, to); }

void PeerTabPage::refresh() {
  // The pull may replace the current book: its flag is taken again first.
  followBook();
  load(peers_.peerTabModel().currentTab(), false);
}

// Hidden tabs are listed unticked so that they can be shown again; disabled tabs are left out. The
// range test must come before the lookups, since the order list supplies the indexes. A row
// carries its tab index, which differs from its position once tabs are reordered.
std::vector<VisibleTabRow> PeerTabPage::visibleTabRows() const {
  const PeerTabModel& t = peers_.peerTabModel();
  std::vector<VisibleTabRow> rows;
  for (int i : t.tabOrder()) {
    if (i < 0 || i >= kPeerTabCount || !t.tabEnabled()[static_cast<std::size_t>(i)]) continue;
    rows.push_back({i, w_.translate(QString::fromLatin1(kTabFaces[i].label)),
                    t.isVisibleEnabled()[static_cast<std::size_t>(i)], !visible_fixed_});
  }
  return rows;
}

ui_remote::MenuEntries PeerTabPage::visibleTabEntries() {
  ui_remote::MenuEntries entries;
  // A menu may outlive the page, so its callbacks check this pointer.
  QPointer<PeerTabPage> self(this);
  for (const VisibleTabRow& row : visibleTabRows()) {
    ui_remote::MenuEntryBase::Options options;
    options.enabled = std::make_shared<ui_core::ObservableBool>(row.enabled);
    entries.push_back(std::make_shared<ui_remote::MenuEntrySwitchSync>(
        [self, index = row.index](bool on) {
          if (self) self->peers_.peerTabModel().setTabVisible(index, on);
          return QtFuture::makeReadyFuture();
        },
        row.label, std::make_shared<ui_core::ObservableBool>(row.ticked), options));
  }
  return entries;
}

void PeerTabPage::openVisibleTabsMenu(QQuickItem* context, QPointF at) {
  if (!context) return;
  ui_remote::MenuConfig config;
  config.product = w_.product();
  (void)ui_remote::showMenuAt(*context, visibleTabEntries(), config, at);
}

// Stores first and flips the shared flag only once the store has completed, so a failed store
// leaves the panel as it was.
void PeerTabPage::toggleTags() {
  bridge::CorvellaImpl* impl = peers_.settings().impl();
  if (!impl) return;
  const bool hidden = hideAbTagsPanel().value();
  const QString key = QStringLiteral("hideAbTagsPanel");
  QFuture<void> stored;
  // Covers an exception thrown while the call is being made; a failure of the running call arrives
  // in the second handler of when_done.
  try {
    // Hidden now: shown after, which an ordinary build stores as the default.
    const QString value = AbModel::switchValue(!hidden, w_.isCustomClient());
    stored = impl->mainSetLocalOption(key, value);
  } catch (const std::exception& e) {
    JVQ_WARN(kLogTarget, "storing the tags panel failed: {}", e.what());
    return;
  }
  bridge::when_done(
      stored, this, [hidden] { hideAbTagsPanel().set(!hidden); },
      [](const std::exception& e) { JVQ_WARN(kLogTarget, "storing the tags panel failed: {}", e.what()); });
}

void PeerTabPage::setLook(int look) {
  // The range is checked because the number is cast to PeerUiType below.
  if (look_fixed_ || look < 0 || look > 2) return;
  peers_.settings().setPeerCardUiType(static_cast<PeerUiType>(look));
  if (bridge::CorvellaImpl* impl = peers_.settings().impl())
    (void)bridge::call_guarded(Op::setLocalUiOption,
                               [&] { return impl->setLocalUiOption(kLookOption, QString::number(look)); });
}

// An unknown sort is ignored. The settings store the value themselves, so nothing is written here.
void PeerTabPage::setSort(const QString& sort) {
  if (PeerSortType::values.contains(sort)) peers_.settings().setPeerSort(sort);
}

void PeerTabPage::setMultiSelection(bool on) { peers_.peerTabModel().setMultiSelectionMode(on); }

void PeerTabPage::selectAll() { peers_.peerTabModel().selectAll(); }

// Tab and IDs are copied before the dialog opens, so a later change of tab or selection does not
// alter what gets deleted. The address book deletes the peers in one call, favourites are edited
// as one list, and the recent and discovered peers are removed one by one.
void PeerTabPage::deleteSelection() {
  if (!deleteShown()) return;
  const auto tab = static_cast<PeerTabIndex>(peers_.peerTabModel().currentTab());
  const QStringList ids = selectedIds();
  QPointer<PeerTabPage> self(this);
  (void)ui_core::deleteConfirmDialog(
      w_,
      [self, tab, ids]() {
        // The page may be gone by the time the dialog is answered.
        if (!self) return QtFuture::makeReadyFuture();
        if (tab == PeerTabIndex::ab) {
          // The book toasts its own outcome.
          bridge::when_done(
              self->peers_.abModel().deletePeersAsync(ids), self.data(),
              [self](bool ok) {
                // A refused deletion keeps the selection for another try.
                if (ok) self->peers_.peerTabModel().setMultiSelectionMode(false);
              },
              [](const std::exception& e) { JVQ_WARN(kLogTarget, "deleting address book peers failed: {}", e.what()); });
          return QtFuture::makeReadyFuture();
        }
        if (tab != PeerTabIndex::fav) {
          self->removeFrom(tab, ids, 0);
          return QtFuture::makeReadyFuture();
        }
        bridge::when_done(
            FavouritesEditor::instance().edit(self->w_,
                                              [ids](QStringList& favs) {
                                                const auto before = favs.size();
                                                for (const QString& id : ids) favs.removeAll(id);
                                                // Tells the editor whether the list changed:
                                                // removing B and X from A, B, C leaves two entries
                                                // and gives true, removing X alone gives false.
                                                return favs.size() != before;
                                              }),
            self.data(), [self](bool) { self->finishAction(true, PeerTabIndex::fav); },
            [](const std::exception& e) { JVQ_WARN(kLogTarget, "removing favourites failed: {}", e.what()); });
        return QtFuture::makeReadyFuture();
      },
      w_.translate(QStringLiteral("Delete")));
}

// Removes one peer per step and starts the next when the previous call has completed. For two IDs
// the steps are next = 0, 1 and then 2, which equals the size and finishes the action. A failure
// ends the chain: later peers stay, the selection is kept and no success toast appears.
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
  const QStringList ids = selectedIds();
  bridge::when_done(
      FavouritesEditor::instance().edit(w_,
                                        [ids](QStringList& favs) {
                                          const auto before = favs.size();
                                          // Appends in selection order and skips IDs already
                                          // present, so no favourite is listed twice.
                                          for (const QString& id : ids)
                                            if (!favs.contains(id)) favs << id;
                                          return favs.size() != before;
                                        }),
      this, [this](bool) { finishAction(false, PeerTabIndex::fav); },
      [](const std::exception& e) { JVQ_WARN(kLogTarget, "adding favourites failed: {}", e.what()); });
}

void PeerTabPage::addSelectionToAb() {
  if (!addToAbShown()) return;
  // Copies: the dialog keeps them while the selection goes.
  std::vector<Peer> chosen = peers_.peerTabModel().selectedPeers();
  if (peers_.addPeersToAbDialog) {
    peers_.addPeersToAbDialog(std::move(chosen));
  } else {
    JVQ_DEBUG(kLogTarget, "no address book dialog to add peers with");
  }
  // Does not wait for the dialog's outcome, so cancelling there does not bring the selection back.
  peers_.peerTabModel().setMultiSelectionMode(false);
}

void PeerTabPage::editSelectionTags() {
  if (!editTagShown()) return;
  if (!editAbTagDialog) {
    JVQ_DEBUG(kLogTarget, "no tag dialog to edit the selected peers' tags with");
    return;
  }
  const QStringList ids = selectedIds();
  QPointer<PeerTabPage> self(this);
  editAbTagDialog({}, [self, ids](const QStringList& tags) {
    if (!self) return QtFuture::makeReadyFuture();
    // Both handlers below need the promise, and QPromise can be moved but not copied, hence the
    // shared pointer.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    bridge::when_done(
        self->peers_.abModel().changeTagForPeers(ids, tags), self.data(),
        [self, done](bool ok) {
          // A refused change was toasted by the book; it is no success.
          if (ok) {
            self->peers_.peerTabModel().setMultiSelectionMode(false);
            self->w_.showToast(self->w_.translate(QStringLiteral("Successful")));
          }
          // Finished after a refusal too, as in the error handler, so whoever waits for the submit
          // is released in either case.
          done->finish();
        },
        [done](const std::exception& e) {
          JVQ_WARN(kLogTarget, "changing the peers' tags failed: {}", e.what());
          done->finish();
        });
    return done->future();
  });
}

// The common end of a successful removal or favourites edit. The list to reload is that of the tab
// the action began on, even if another is current by now. Address book deletions do not come
// through here.
void PeerTabPage::finishAction(bool reload, PeerTabIndex tab) {
  if (reload) requestPeerList(peers_.settings().impl(), tab, false);
  peers_.peerTabModel().setMultiSelectionMode(false);
  w_.showToast(w_.translate(QStringLiteral("Successful")));
}

bool PeerTabPage::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  // Qt delivers a key to the window and then to the item in focus; looking at windows only handles
  // it once. Nothing is consumed here, so the keys still reach their targets.
  if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && qobject_cast<QWindow*>(watched)) {
    if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Shift)
      peers_.peerTabModel().setShiftDown(type == QEvent::KeyPress);
  } else if (type == QEvent::ApplicationDeactivate) {
    // A Shift released while another application is active sends no event here, and would
    // otherwise stay marked as held.
    peers_.peerTabModel().setShiftDown(false);
  }
  return QObject::eventFilter(watched, event);
}

// The address-book refresh turns with the book that is current now.
void PeerTabPage::followBook() {
  ab_refresh_.follow(&peers_.abModel().current().abLoading);
  emit barChanged();
}

// The view follows the current tab. A current tab that is not shown is repaired in a
// task of its own; until then the recent sessions show.
void PeerTabPage::follow() {
  PeerTabModel& t = peers_.peerTabModel();
  const std::vector<int> visible = t.visibleEnabledOrderedIndexs();
  int tab = t.currentTab();
  if (visible.empty()) {
    // With no tab visible, -1 stands for none and leads to no card view below.
    tab = -1;
  } else if (std::ranges::find(visible, tab) == visible.end()) {
    JVQ_WARN(kLogTarget, "should not happen! currentTab not in visibleIndexs");
    QPointer<PeerTabPage> self(this);
    // Queued because this runs inside the model's own change signal; setting the tab directly
    // would re-enter follow(). With tabs 1, 3 and 4 visible and 2 current, tab 0 shows now and the
    // task then selects 1.
    QMetaObject::invokeMethod(this, [self, first = visible.front()] {
      if (self) self->peers_.peerTabModel().setCurrentTab(first);
    }, Qt::QueuedConnection);
    tab = static_cast<int>(PeerTabIndex::recent);
  }
  shown_tab_ = tab;
  emit barChanged();
  // The address book and the accessible devices bring their own views.
  const bool cards = tab >= 0 && tab <= static_cast<int>(PeerTabIndex::lan);
  // The model also signals changes of the selection, for which the view of the same tab is kept.
  if (cards && (!view_ || view_->tabIndex() != tab)) {
    // The old view is let go only after changed() has pointed listeners to the new one. Deletion
    // is deferred because the signal may come from a tap that is still running inside that view.
    auto old = std::move(view_);
    view_ = std::make_unique<PeerCardsView>(peers_, static_cast<PeerTabIndex>(tab));
    emit changed();
    if (old) old.release()->deleteLater();
    return;
  }
  if (!cards && view_) {
    // Moving out leaves view_ null, so listeners to changed() already find no card view.
    auto old = std::move(view_);
    emit changed();
    old.release()->deleteLater();
    return;
  }
  emit changed();
}

}  // namespace ui_peers
