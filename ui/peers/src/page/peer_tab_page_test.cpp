// The peer views' gestures and the classic tab page's rules over the stand-in core with
// three stored peers: what a tap, a long press and a double click do with and without
// multi-selection, Shift ranges, cards kept by ID across a re-sort, the look and sort the
// page stores, a current tab the page does not show giving way to the first it does, and
// the selection bar's Add to Favorites and Delete.
#include "ui_peers/peer_tab_page.hpp"

#include <gtest/gtest.h>

#include "standin_window.hpp"
#include "ui_core/msgbox.hpp"
#include "view_testing.hpp"
#include "ui_peers/window_peers.hpp"

namespace ui_peers {
namespace {

using ui_core::testing::process_until;

struct PeerTabPageTest : ::testing::Test {
  ui_models::testing::StandinWindow s{true};
  WindowPeers* peers = nullptr;
  std::vector<QString> connects;

  PeerTabPageTest() {
    bridge::CorvellaImpl& impl = *s.t->w->ffi().impl();
    for (const char* id : {"111111111", "222222222", "333333333"}) {
      QFuture<void> stored = impl.mainSetPeerAlias(id, QString("desk ") + id[0]);
      EXPECT_TRUE(process_until([&] { return stored.isFinished(); }));
    }
    peers = WindowPeers::of(*s.t->w);
    peers->connectSession = [this](const ui_core::ConnectArgs& a) {
      connects.push_back(a.id);
      return QtFuture::makeReadyFuture();
    };
  }
  // Whether the stored option becomes `want` (stores complete later).
  bool stored(const char* key, const char* want) {
    return process_until([&] { return s.t->w->ffi().impl()->getLocalUiOption(key) == want; }, std::chrono::seconds(5));
  }
};

TEST_F(PeerTabPageTest, TapsLongPressesAndDoubleClicksFollowTheSelectionMode) {
  PeerCardsView view(*peers, PeerTabIndex::recent);
  PeerTabModel& tabs = peers->peerTabModel();
  ASSERT_TRUE(process_until([&] { return view.count() == 3 && tabs.currentTabCachedPeers().size() == 3; }));
  struct Case {
    const char* gesture;
    bool multi;
    int selected;
    int connects;
  } cases[] = {
      {"tap", false, 0, 0},  {"long", false, 0, 0}, {"double", false, 0, 1},
      {"tap", true, 1, 0},   {"long", true, 1, 0},  {"double", true, 0, 0},
  };
  for (const Case& c : cases) {
    tabs.setMultiSelectionMode(c.multi);
    connects.clear();
    const std::string g = c.gesture;
    if (g == "tap") view.tap(1, false);
    if (g == "long") view.longPress(1);
    if (g == "double") view.doubleTap(1);
    process_until([&] { return !connects.empty(); }, std::chrono::seconds(c.connects ? 5 : 0));
    EXPECT_EQ(static_cast<int>(tabs.selectedPeers().size()), c.selected) << c.gesture << " multi " << c.multi;
    EXPECT_EQ(static_cast<int>(connects.size()), c.connects) << c.gesture << " multi " << c.multi;
    if (c.connects) {
      EXPECT_EQ(connects[0], view.card(1)->peerId());
    }
    tabs.setMultiSelectionMode(false);
  }

  // Shift: the range from the last tapped card, marked as the anchor while Shift is held.
  tabs.setMultiSelectionMode(true);
  view.tap(0, false);
  view.tap(2, true);
  EXPECT_EQ(view.selectedIds().size(), 3);
  EXPECT_EQ(view.anchorId(), view.card(2)->peerId());
  tabs.setShiftDown(false);
  EXPECT_EQ(view.anchorId(), "");
  tabs.setMultiSelectionMode(false);
}

TEST_F(PeerTabPageTest, CardsAreKeptByIdAcrossAReSort) {
  PeerCardsView view(*peers, PeerTabIndex::fav);
  QFuture<void> fav = s.t->w->ffi().impl()->mainStoreFav({"333333333", "111111111"});
  ASSERT_TRUE(process_until([&] { return fav.isFinished(); }));
  view.view().requestList();
  ASSERT_TRUE(process_until([&] { return view.count() == 2; }));
  PeerTabPage page(*peers, *s.t->w);
  page.setSort("Remote ID");
  ASSERT_TRUE(process_until([&] { return view.card(0)->peerId() == "111111111"; }));
  PeerCardModel* first = view.card(0);
  page.setSort("Status");
  page.setSort("Remote ID");
  EXPECT_EQ(view.card(0), first);
  EXPECT_EQ(view.data(view.index(0), PeerCardsView::CardKeyRole).toString(), "fav peer111111111");
}

TEST_F(PeerTabPageTest, ThePageStoresItsLookAndSortAndShowsOnlyItsTabs) {
  // A sort that is none of the four, as a stored one would be.
  PeerViewSettings& settings = peers->settings();
  settings.setPeerSort("Colour");
  peers->peerTabModel().setCurrentTab(static_cast<int>(PeerTabIndex::ab));
  PeerTabPage page(*peers, *s.t->w);
  EXPECT_EQ(settings.peerSort(), "Remote ID");
  EXPECT_TRUE(stored("peer-sorting", "Remote ID"));
  EXPECT_EQ(page.tabs().size(), PeerTabPage::kShownTabs);
  EXPECT_EQ(page.currentTab(), 0);
  ASSERT_TRUE(process_until([&] { return peers->peerTabModel().currentTab() == 0; }));
  EXPECT_FALSE(page.sortShown());  // the recent list keeps the core's order
  page.setLook(2);
  EXPECT_EQ(page.look(), 2);
  EXPECT_TRUE(stored("peer-card-ui-type", "2"));
  page.setLook(7);
  EXPECT_EQ(page.look(), 2);
  page.selectTab(static_cast<int>(PeerTabIndex::lan));
  EXPECT_EQ(page.currentTab(), 2);
  EXPECT_TRUE(page.sortShown());
  EXPECT_TRUE(stored("peer-tab-index", "2"));
}

TEST_F(PeerTabPageTest, TheSelectionBarAddsFavouritesAndDeletesAfterAsking) {
  ASSERT_TRUE(s.t->show());  // for the dialog
  PeerTabPage page(*peers, *s.t->w);
  auto* cards = page.cardsView();
  ASSERT_TRUE(process_until([&] { return cards->count() == 3 && peers->peerTabModel().currentTabCachedPeers().size() == 3; }));
  page.setMultiSelection(true);
  EXPECT_FALSE(page.deleteShown());  // nothing selected yet
  cards->tap(0, false);
  cards->tap(2, false);
  ASSERT_TRUE(page.addToFavShown());
  const QStringList chosen{cards->card(0)->peerId(), cards->card(2)->peerId()};
  page.addSelectionToFav();
  ASSERT_TRUE(process_until([&] { return !page.multiSelection(); }));
  QFuture<bridge::TextList> favs = s.t->w->ffi().impl()->mainGetFav();
  ASSERT_TRUE(process_until([&] { return favs.isFinished(); }));
  QStringList got;
  for (std::size_t i = 0; i < favs.result().size(); ++i) got << favs.result().at(i);
  EXPECT_EQ(got, chosen);

  // Delete asks, then removes the two from the recent list, which reloads without them.
  page.setMultiSelection(true);
  cards->tap(0, false);
  cards->tap(1, false);
  const QString kept = cards->card(2)->peerId();
  page.deleteSelection();
  auto* box = ui_core::testing::open_dialog_content<ui_core::MessageBoxModel>(s.t->w->dialogs());
  ASSERT_NE(box, nullptr);
  ui_core::testing::press_dialog_button(*s.t->w, box, "OK");
  ASSERT_TRUE(process_until([&] { return cards->count() == 1 && !page.multiSelection(); }));
  EXPECT_EQ(cards->card(0)->peerId(), kept);
}

}  // namespace
}  // namespace ui_peers
