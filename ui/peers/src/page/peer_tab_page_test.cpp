// The peer views' gestures and the classic tab page's rules over the stand-in core with
// three stored peers (and, for the address books and groups, the API server double):
// what a tap, a long press and a double click do with and without multi-selection, Shift
// ranges, cards kept by ID across a re-sort, the look and sort the page stores, the tab bar
// and the visible-tabs menu over stored visibility, order and a disabled tab, a current
// tab that is not shown, the selection bar's actions per tab, the loads a tab selection
// and a refresh start, the tags panel switch and the refresh button's turns.
#include "ui_peers/peer_tab_page.hpp"

#include <gtest/gtest.h>

#include <QTest>

#include <atomic>

#include "api_server/api_server.hpp"
#include "jvq_common/config/options.hpp"
#include "standin_window.hpp"
#include "ui_core/msgbox.hpp"
#include "ui_core/widgets.hpp"
#include "ui_models/user_model.hpp"
#include "ui_remote/menu_entry_switch_base.hpp"
#include "view_testing.hpp"
#include "ui_peers/window_peers.hpp"

namespace ui_peers {
namespace {

using ui_core::testing::process_until;

using quillon_testing::ApiReply;
using quillon_testing::ApiRequest;

// The options the window's models read when they are made.
struct Stored {
  const char* key;
  const char* value;
  bool ui = true;
};

struct PeerTabPageTest : ::testing::Test {
  ui_models::testing::StandinWindow s{true};
  WindowPeers* peers = nullptr;
  std::vector<QString> connects;
  std::unique_ptr<quillon_testing::ApiServer> api;

  PeerTabPageTest() { storePeers(); }
  // Three recent peers.
  void storePeers() {
    bridge::CorvellaImpl& impl = *s.t->w->ffi().impl();
    for (const char* id : {"111111111", "222222222", "333333333"}) {
      QFuture<void> stored = impl.mainSetPeerAlias(id, QString("desk ") + id[0]);
      EXPECT_TRUE(process_until([&] { return stored.isFinished(); }));
    }
  }
  bridge::CorvellaImpl& impl() { return *s.t->w->ffi().impl(); }
  template <class T>
  T await(QFuture<T> f) {
    EXPECT_TRUE(process_until([&] { return f.isFinished(); }, std::chrono::seconds(5)));
    if constexpr (!std::is_void_v<T>) return f.result();
  }
  // The window's peer models, made after `options` are stored.
  WindowPeers& open(std::initializer_list<Stored> options = {}) {
    for (const Stored& o : options)
      await(o.ui ? impl().setLocalUiOption(o.key, o.value) : impl().mainSetLocalOption(o.key, o.value));
    peers = WindowPeers::of(*s.t->w);
    peers->connectSession = [this](const ui_core::ConnectArgs& a) {
      connects.push_back(a.id);
      return QtFuture::makeReadyFuture();
    };
    return *peers;
  }
  // Signs in against an API server double answering with `handler`.
  void serve(quillon_testing::ApiServer::Handler handler) {
    api = std::make_unique<quillon_testing::ApiServer>(std::move(handler));
    await(impl().mainSetOption("api-server", QString::fromStdString(api->url())));
    await(impl().mainSetLocalOption("access_token", "tok"));
    s.t->w->globalFFI()->model<ui_models::UserModel>(*s.t->w).userName.set("me");
  }
  int count(const std::string& prefix) const {
    int n = 0;
    for (const auto& r : api->requests()) n += r.target.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  // Whether the stored option becomes `want` (stores complete later).
  bool stored(const char* key, const char* want) {
    return process_until([&] { return s.t->w->ffi().impl()->getLocalUiOption(key) == want; }, std::chrono::seconds(5));
  }
  QStringList toasts() {
    QStringList out;
    for (QObject* t : s.t->w->toasts().entries()) out << t->property("text").toString();
    return out;
  }
};

std::vector<int> tab_indexes(const PeerTabPage& page) {
  std::vector<int> out;
  for (const QVariant& t : page.tabs()) out.push_back(t.toMap().value("index").toInt());
  return out;
}

Peer peer_of(const char* id) {
  Peer p;
  p.id = QString::fromLatin1(id);
  return p;
}

ApiReply api_reply(int status, std::string body) { return ApiReply{status, std::move(body), {}}; }

// The account's books: the personal one with `tags`, and the shared `profiles`; every
// book holds two peers. Groups, users and accessible peers are empty.
quillon_testing::ApiServer::Handler books_server(std::string profiles, std::string tags,
                                                 std::shared_ptr<std::atomic<bool>> refuse = {}) {
  return [profiles, tags, refuse](const ApiRequest& r) {
    // A refusal as the server words it.
    if (refuse && *refuse && r.target.rfind("/api/ab/peer/", 0) == 0) return api_reply(200, R"({"error":"not allowed"})");
    if (r.target == "/api/ab/personal") return api_reply(200, R"({"guid":"G1"})");
    if (r.target == "/api/ab/settings") return api_reply(200, R"({"max_peer_one_ab":0})");
    if (r.target.rfind("/api/ab/shared/profiles", 0) == 0) return api_reply(200, profiles);
    if (r.target.rfind("/api/ab/peers?", 0) == 0)
      return api_reply(200, R"({"total":2,"data":[{"id":"700000001","tags":[]},{"id":"700000002","tags":[]}]})");
    if (r.target.rfind("/api/ab/tags/", 0) == 0) return api_reply(200, r.target == "/api/ab/tags/G1" ? tags : "[]");
    if (r.target.rfind("/api/ab/peer/", 0) == 0) return api_reply(200, "");
    if (r.target.rfind("/api/device-group/accessible", 0) == 0 || r.target.rfind("/api/users", 0) == 0 ||
        r.target.rfind("/api/peers", 0) == 0)
      return api_reply(200, R"({"total":0,"data":[]})");
    return api_reply(404, "");
  };
}
constexpr const char* kTeamBooks =
    R"({"total":2,"data":[{"guid":"G2","name":"Team","rule":2},{"guid":"G3","name":"Read only","rule":1}]})";
constexpr const char* kNoSharedBooks = R"({"total":0,"data":[]})";
constexpr const char* kWorkTag = R"([{"name":"work","color":4278190335}])";

TEST_F(PeerTabPageTest, TapsLongPressesAndDoubleClicksFollowTheSelectionMode) {
  open();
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
  open();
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

TEST_F(PeerTabPageTest, ThePageStoresItsLookAndSortAndTheTabItPicks) {
  open();
  // A sort that is none of the four, as a stored one would be.
  PeerViewSettings& settings = peers->settings();
  settings.setPeerSort("Colour");
  PeerTabPage page(*peers, *s.t->w);
  EXPECT_EQ(settings.peerSort(), "Remote ID");
  EXPECT_TRUE(stored("peer-sorting", "Remote ID"));
  EXPECT_EQ(tab_indexes(page), (std::vector<int>{0, 1, 2, 3, 4}));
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
  // The address book brings its own view; the page shows its slot.
  page.selectTab(static_cast<int>(PeerTabIndex::ab));
  EXPECT_EQ(page.currentTab(), 3);
  EXPECT_EQ(page.currentView(), nullptr);
  EXPECT_TRUE(stored("peer-tab-index", "3"));
}

TEST_F(PeerTabPageTest, TheStoredLookIsReadAsAnInteger) {
  struct Case {
    const char* stored;
    PeerUiType want;
  } cases[] = {{"0", PeerUiType::grid}, {"1", PeerUiType::tile}, {"2", PeerUiType::list}, {"7", PeerUiType::list},
               {"-3", PeerUiType::list}, {"x", PeerUiType::tile}, {"1.5", PeerUiType::tile}, {"", PeerUiType::tile}};
  open();
  for (const Case& c : cases) {
    // The look before: a text that is no integer keeps it.
    peers->settings().setPeerCardUiType(PeerUiType::tile);
    await(impl().setLocalUiOption("peer-card-ui-type", c.stored));
    PeerTabPage page(*peers, *s.t->w);
    EXPECT_EQ(peers->settings().peerCardUiType(), c.want) << c.stored;
  }
}

TEST_F(PeerTabPageTest, TheTabBarAndTheMenuFollowTheStoredTabsAndTheBuild) {
  struct Case {
    const char* name;
    std::initializer_list<Stored> options;
    std::vector<int> bar;
    int shown;
    std::vector<int> menu;
    std::vector<bool> ticked;
  } cases[] = {
      {"defaults", {{"peer-tab-index", "3"}}, {0, 1, 2, 3, 4}, 3, {0, 1, 2, 3, 4}, {1, 1, 1, 1, 1}},
      {"reversed, favourites hidden",
       {{"peer-tab-order", "[4,3,2,1,0]"}, {"peer-tab-visible", "[true,false,true,true,true]"}},
       {4, 3, 2, 0},
       0,
       {4, 3, 2, 1, 0},
       {1, 1, 1, 0, 1}},
      // A disabled tab is in neither the bar nor the menu, and is not current.
      {"discovery disabled",
       {{"disable-discovery-panel", "Y", false}, {"peer-tab-index", "2"}},
       {0, 1, 3, 4},
       0,
       {0, 1, 3, 4},
       {1, 1, 1, 1}},
      {"all hidden", {{"peer-tab-visible", "[false,false,false,false,false]"}}, {}, -1, {0, 1, 2, 3, 4}, {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PeerTabPageTest* fresh = this;
    // Each case in a window of its own: the models read the options when they are made.
    ui_models::testing::StandinWindow window{true};
    std::swap(fresh->s.t, window.t);
    open(c.options);
    {
      PeerTabPage page(*peers, *s.t->w);
      EXPECT_EQ(tab_indexes(page), c.bar);
      EXPECT_EQ(page.currentTab(), c.shown);
      EXPECT_EQ(page.currentView() != nullptr, c.shown >= 0 && c.shown <= 2);
      std::vector<int> menu;
      std::vector<bool> ticked;
      for (const VisibleTabRow& r : page.visibleTabRows()) {
        menu.push_back(r.index);
        ticked.push_back(r.ticked);
        EXPECT_TRUE(r.enabled);
      }
      EXPECT_EQ(menu, c.menu);
      EXPECT_EQ(ticked, c.ticked);
      if (c.bar.empty()) {
        // The empty area's menu shows a tab again, which becomes current.
        auto entries = page.visibleTabEntries();
        ASSERT_EQ(entries.size(), 5u);
        static_cast<ui_remote::MenuEntrySwitchBase&>(*entries[1]).pressRow(nullptr);
        EXPECT_EQ(tab_indexes(page), (std::vector<int>{1}));
        EXPECT_EQ(page.currentTab(), 1);
        EXPECT_NE(page.currentView(), nullptr);
        EXPECT_TRUE(stored("peer-tab-visible", "[false,true,false,false,false]"));
      }
    }
    peers = nullptr;
    std::swap(fresh->s.t, window.t);
  }
}

TEST_F(PeerTabPageTest, APresetFixingTheTabsDisablesTheMenuAndTheTabTaps) {
  jvq_common::config::apply_custom_client_settings(
      nlohmann::json{{"peer-tab-visible", "[true,true,true,true,true]"}, {"peer-tab-index", "0"}}, true);
  open();
  PeerTabPage page(*peers, *s.t->w);
  ASSERT_EQ(page.visibleTabRows().size(), 5u);
  for (const VisibleTabRow& r : page.visibleTabRows()) EXPECT_FALSE(r.enabled) << r.index;
  for (const auto& e : page.visibleTabEntries()) EXPECT_FALSE(e->isEnabled());
  page.selectTab(static_cast<int>(PeerTabIndex::fav));
  EXPECT_EQ(page.currentTab(), 0);
  EXPECT_EQ(impl().getLocalUiOption("peer-tab-index"), "");
}

TEST_F(PeerTabPageTest, HidingTheCurrentTabShowsTheFirstVisibleAndAHiddenCurrentTabIsRepaired) {
  open({{"peer-tab-index", "2"}});
  PeerTabPage page(*peers, *s.t->w);
  PeerTabModel& tabs = peers->peerTabModel();
  ASSERT_EQ(page.currentTab(), 2);
  // The menu's row of the discovered tab, unticked.
  auto entries = page.visibleTabEntries();
  static_cast<ui_remote::MenuEntrySwitchBase&>(*entries[2]).pressRow(nullptr);
  EXPECT_EQ(tabs.currentTab(), 0);
  EXPECT_EQ(page.currentTab(), 0);
  EXPECT_EQ(tab_indexes(page), (std::vector<int>{0, 1, 3, 4}));
  EXPECT_TRUE(stored("peer-tab-visible", "[true,true,false,true,true]"));

  // A current tab that is not shown: the recent sessions for this build, then the first
  // shown tab in a task of its own.
  static_cast<ui_remote::MenuEntrySwitchBase&>(*page.visibleTabEntries()[0]).pressRow(nullptr);
  ASSERT_EQ(tab_indexes(page), (std::vector<int>{1, 3, 4}));
  tabs.setCurrentTab(2);
  EXPECT_EQ(page.currentTab(), 0);
  EXPECT_TRUE(process_until([&] { return tabs.currentTab() == 1 && page.currentTab() == 1; }));
}

TEST_F(PeerTabPageTest, TheSelectionBarAddsFavouritesAndDeletesAfterAsking) {
  open();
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

TEST_F(PeerTabPageTest, TheSelectionBarOffersWhatTheTabAndTheBooksAllow) {
  struct Case {
    const char* name;
    const char* profiles;
    const char* tags;
    PeerTabIndex tab;
    QString currentBook;
    bool del, fav, ab, tag;
  } cases[] = {
      {"recent", kTeamBooks, kWorkTag, PeerTabIndex::recent, kPersonalAbName, true, true, true, false},
      {"groups: no delete", kTeamBooks, kWorkTag, PeerTabIndex::group, kPersonalAbName, false, false, true, false},
      {"own book, another to add to", kTeamBooks, kWorkTag, PeerTabIndex::ab, kPersonalAbName, true, false, true, true},
      {"team book", kTeamBooks, "[]", PeerTabIndex::ab, "Team", true, false, true, false},
      {"no other writable book", kNoSharedBooks, kWorkTag, PeerTabIndex::ab, kPersonalAbName, true, false, false, true},
      {"recent with the own book only", kNoSharedBooks, "[]", PeerTabIndex::recent, kPersonalAbName, true, true, true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui_models::testing::StandinWindow window{true};
    std::swap(s.t, window.t);
    storePeers();
    open();
    serve(books_server(c.profiles, c.tags));
    AbModel& books = peers->abModel();
    await(books.pullAb(ForcePullAb::listAndCurrent));
    await(books.setCurrentName(c.currentBook));
    ASSERT_EQ(books.currentName(), c.currentBook);
    {
      PeerTabPage page(*peers, *s.t->w);
      std::vector<std::vector<Peer>> added;
      peers->addPeersToAbDialog = [&](std::vector<Peer> p) { added.push_back(std::move(p)); };
      page.selectTab(static_cast<int>(c.tab));
      PeerTabModel& tabs = peers->peerTabModel();
      // The recent cards show the three stored peers. The views of the address book and the
      // groups are the home's; the page reads what the current view shows.
      const bool cards = c.tab == PeerTabIndex::recent;
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      if (!cards) tabs.setCurrentTabCachedPeers({peer_of("700000001"), peer_of("700000002")});
      ASSERT_TRUE(process_until([&] { return tabs.currentTabCachedPeers().size() == (cards ? 3u : 2u); }));
      tabs.setMultiSelectionMode(true);
      // Nothing selected: the left group is hidden.
      EXPECT_FALSE(page.deleteShown() || page.addToFavShown() || page.addToAbShown() || page.editTagShown());
      tabs.select(tabs.currentTabCachedPeers()[0]);
      EXPECT_EQ(page.deleteShown(), c.del);
      EXPECT_EQ(page.addToFavShown(), c.fav);
      EXPECT_EQ(page.addToAbShown(), c.ab);
      EXPECT_EQ(page.editTagShown(), c.tag);
      if (c.tab == PeerTabIndex::ab) {
        EXPECT_FALSE(page.addToAbTargets().contains(c.currentBook));
      }
      EXPECT_FALSE(page.addToAbTargets().contains("Read only"));
      EXPECT_TRUE(page.selectAllShown());
      page.selectAll();
      EXPECT_FALSE(page.selectAllShown());
      if (c.ab) {
        page.addSelectionToAb();
        ASSERT_EQ(added.size(), 1u);
        EXPECT_EQ(added[0].size(), cards ? 3u : 2u);
        EXPECT_FALSE(page.multiSelection());
      }
      // Signed out, neither book action is offered.
      tabs.setMultiSelectionMode(true);
      tabs.selectAll();
      s.t->w->globalFFI()->model<ui_models::UserModel>(*s.t->w).userName.set("");
      EXPECT_FALSE(page.addToAbShown() || page.editTagShown());
      peers->addPeersToAbDialog = nullptr;
    }
    peers = nullptr;
    std::swap(s.t, window.t);
  }
}

TEST_F(PeerTabPageTest, DeletingFromTheAddressBookAsksAndShowsNoToastOfItsOwnAndTagsAreEdited) {
  ASSERT_TRUE(s.t->show());  // for the dialog
  open();
  auto refuse = std::make_shared<std::atomic<bool>>(false);
  serve(books_server(kTeamBooks, kWorkTag, refuse));
  AbModel& books = peers->abModel();
  await(books.pullAb(ForcePullAb::listAndCurrent));
  PeerTabPage page(*peers, *s.t->w);
  page.selectTab(static_cast<int>(PeerTabIndex::ab));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the recent cards
  PeerTabModel& tabs = peers->peerTabModel();
  tabs.setCurrentTabCachedPeers(books.current().peers);
  ASSERT_TRUE(process_until([&] { return tabs.currentTabCachedPeers().size() == 2; }));

  // Edit Tag: the dialog the app gives, with nothing chosen at first; its submit sets the
  // selected peers' tags, leaves the selection and says so.
  QStringList preselected{"none yet"};
  std::function<QFuture<void>(const QStringList&)> submit;
  page.editAbTagDialog = [&](const QStringList& pre, std::function<QFuture<void>(const QStringList&)> f) {
    preselected = pre;
    submit = std::move(f);
  };
  tabs.setMultiSelectionMode(true);
  tabs.select(tabs.currentTabCachedPeers()[1]);
  page.editSelectionTags();
  ASSERT_TRUE(submit);
  EXPECT_TRUE(preselected.isEmpty());
  // Refused: the book says why, the selection stays and nothing says "Successful".
  refuse->store(true);
  await(submit({"work"}));
  EXPECT_TRUE(page.multiSelection());
  EXPECT_TRUE(toasts().contains("not allowed"));
  EXPECT_FALSE(toasts().contains("Successful"));
  refuse->store(false);
  await(submit({"work"}));
  EXPECT_FALSE(page.multiSelection());
  EXPECT_TRUE(toasts().contains("Successful"));
  bool tagged = false;
  for (const auto& r : api->requests())
    tagged |= r.target == "/api/ab/peer/update/G1" && r.body.find("700000002") != std::string::npos &&
              r.body.find("work") != std::string::npos;
  EXPECT_TRUE(tagged);
  ASSERT_TRUE(process_until([&] { return toasts().isEmpty(); }, std::chrono::seconds(6)));

  // A refused deletion keeps the selection; the next one goes through.
  tabs.setMultiSelectionMode(true);
  tabs.select(tabs.currentTabCachedPeers()[0]);
  for (const bool refused : {true, false}) {
    refuse->store(refused);
    const auto asked = api->requests().size();
    page.deleteSelection();
    auto* box = ui_core::testing::open_dialog_content<ui_core::MessageBoxModel>(s.t->w->dialogs());
    ASSERT_NE(box, nullptr);
    ui_core::testing::press_dialog_button(*s.t->w, box, "OK");
    ASSERT_TRUE(process_until([&] { return api->requests().size() > asked && s.t->w->dialogs().tags().isEmpty(); },
                              std::chrono::seconds(5)));
    if (refused) {
      QTest::qWait(300);
      EXPECT_TRUE(page.multiSelection());
    } else {
      EXPECT_TRUE(process_until([&] { return !page.multiSelection(); }, std::chrono::seconds(5)));
    }
  }
  bool deleted = false;
  for (const auto& r : api->requests())
    deleted |= r.method == "DELETE" && r.target == "/api/ab/peer/G1" && r.body == R"(["700000001"])";
  EXPECT_TRUE(deleted);
  EXPECT_FALSE(toasts().contains("Successful"));
}

TEST_F(PeerTabPageTest, SelectingATabLoadsItWithoutForceAndARefreshForces) {
  open();
  serve(books_server(kNoSharedBooks, "[]"));
  PeerTabPage page(*peers, *s.t->w);
  PeerTabModel& tabs = peers->peerTabModel();
  struct Case {
    PeerTabIndex tab;
    const char* path;
  } cases[] = {{PeerTabIndex::group, "/api/device-group/accessible"}, {PeerTabIndex::ab, "/api/ab/personal"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto settled = [&] { return !peers->groupModel().loading.value() && !peers->abModel().pullingAb; };
    // Switching: the cached peers go, the first pull runs.
    tabs.setCurrentTabCachedPeers({peer_of("1")});
    ASSERT_TRUE(process_until([&] { return !tabs.currentTabCachedPeers().empty(); }));
    page.handleTabSelection(static_cast<int>(c.tab));
    // The recent cards go as the window's loop would take them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(process_until([&] { return tabs.currentTabCachedPeers().empty(); }));
    ASSERT_TRUE(process_until([&] { return count(c.path) == 1 && settled(); }, std::chrono::seconds(5)));
    // The same tab again: its peers stay; the load asks only when nothing was pulled.
    tabs.setCurrentTabCachedPeers({peer_of("1")});
    ASSERT_TRUE(process_until([&] { return !tabs.currentTabCachedPeers().empty(); }));
    page.handleTabSelection(static_cast<int>(c.tab));
    QTest::qWait(200);
    EXPECT_EQ(tabs.currentTabCachedPeers().size(), 1u);
    EXPECT_EQ(count(c.path), 1);
    // The refresh forces it.
    page.refresh();
    EXPECT_TRUE(process_until([&] { return count(c.path) == 2 && settled(); }, std::chrono::seconds(5)));
  }
  // The recent tab has no load: a refresh there asks nothing.
  const auto before = api->requests().size();
  page.handleTabSelection(0);
  page.refresh();
  QTest::qWait(200);
  EXPECT_EQ(api->requests().size(), before);
  page.handleTabSelection(kPeerTabCount);  // no such tab
  EXPECT_EQ(tabs.currentTab(), 0);

  // The refresh buttons turn with the loading flags of the current book and the groups.
  struct Flag {
    RefreshWidget* widget;
    ui_core::ObservableBool* loading;
  } flags[] = {{page.abRefresh(), &peers->abModel().current().abLoading},
               {page.groupRefresh(), &peers->groupModel().loading}};
  for (const Flag& f : flags) {
    const double turns = f.widget->turns();
    f.loading->set(true);
    EXPECT_TRUE(f.widget->spinning());
    EXPECT_EQ(f.widget->turns(), turns + 1);
    f.loading->set(false);
    EXPECT_FALSE(f.widget->spinning());
  }
}

TEST_F(PeerTabPageTest, TheTagsPanelSwitchIsStoredThenFlipped) {
  open({{"hideAbTagsPanel", "Y", false}});
  PeerTabPage page(*peers, *s.t->w);
  EXPECT_TRUE(page.tagsPanelHidden());
  // Hidden now: shown, stored as "N" on a custom client, else as the empty text.
  const QString off = s.t->w->isCustomClient() ? "N" : "";
  for (const QString& want : {off, QString("Y"), off}) {
    const bool before = page.tagsPanelHidden();
    page.toggleTags();
    ASSERT_TRUE(process_until([&] { return page.tagsPanelHidden() != before; }));
    EXPECT_EQ(s.t->w->localOption("hideAbTagsPanel"), want);
  }
  EXPECT_FALSE(hideAbTagsPanel().value());
}

TEST(RefreshWidget, TurnsWhileTheFlagIsUpAndATapAddsATurn) {
  int taps = 0;
  RefreshWidget w([&] { ++taps; });
  auto loading = std::make_unique<ui_core::ObservableBool>(false);
  w.follow(loading.get());
  EXPECT_EQ(w.turns(), 0);
  w.turnEnded();  // not loading: the icon rests
  EXPECT_EQ(w.turns(), 0);
  // Each step: what happens, then the turns so far and the taps.
  struct Step {
    const char* what;
    double turns;
    int taps;
  } steps[] = {
      {"tap", 1, 1},   {"end", 1, 1},  {"up", 2, 1},  {"up", 2, 1},  // set again while up: no rise
      {"tap", 3, 2},   {"end", 4, 2},  {"end", 5, 2}, {"down", 5, 2}, {"end", 5, 2},
  };
  for (const Step& st : steps) {
    const std::string what = st.what;
    if (what == "tap") w.tap();
    if (what == "end") w.turnEnded();
    if (what == "up") loading->set(true);
    if (what == "down") loading->set(false);
    EXPECT_EQ(w.turns(), st.turns) << what;
    EXPECT_EQ(taps, st.taps) << what;
  }
  // Taking on a flag that is up starts a turn; a flag that went stops the turning.
  ui_core::ObservableBool other(true);
  w.follow(&other);
  EXPECT_EQ(w.turns(), 6);
  EXPECT_TRUE(w.spinning());
  w.follow(loading.get());
  loading->set(true);
  loading.reset();
  EXPECT_FALSE(w.spinning());
  const double turns = w.turns();
  w.turnEnded();
  EXPECT_EQ(w.turns(), turns);
}

}  // namespace
}  // namespace ui_peers
