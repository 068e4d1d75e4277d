// Peer cards: the menu of every card kind by platform, favourite, saved password and
// account; the connection a card asks for by tab and book; the card's texts; and, over
// the stand-in core, favourites added from two windows at once, a store the core fails,
// the administrator request of one terminal only, and a delete question that stays open
// until its deletion is done.
#include "ui_peers/peer_card.hpp"

#include <gtest/gtest.h>

#include <map>

#include "corvella_impl.hpp"
#include "standin_window.hpp"
#include "ui_core/book_dialogs.hpp"
#include "ui_core/msgbox.hpp"
#include "view_testing.hpp"

namespace ui_peers {
namespace {

using E = CardEntry;
using ui_core::testing::process_until;

TEST(PeerCardMenu, EachKindShowsItsEntriesByPlatformFavouriteSavedPasswordAndAccount) {
  const std::vector<E> head{E::connect, E::transferFile, E::viewCamera, E::terminal};
  auto with_head = [&](std::vector<E> rest) {
    std::vector<E> all = head;
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
  };
  struct Case {
    PeerTabIndex kind;
    CardFacts facts;
    std::vector<E> want;
  };
  const Case cases[] = {
      {PeerTabIndex::recent,
       {"Windows", false, false, false},
       with_head({E::terminalAdmin, E::tcpTunneling, E::alwaysRelay, E::divider, E::rename,
                  E::addFav, E::divider, E::remove})},
      {PeerTabIndex::recent,
       {"Android", true, true, true},
       with_head({E::alwaysRelay, E::divider, E::rename, E::forgetPassword, E::removeFav,
                  E::addToAb, E::divider, E::remove})},
      {PeerTabIndex::recent,
       {"Linux", false, true, false},
       with_head({E::tcpTunneling, E::alwaysRelay, E::divider, E::rename, E::forgetPassword,
                  E::addFav, E::divider, E::remove})},
      // A favourites card always removes, whatever the list says.
      {PeerTabIndex::fav,
       {"Linux", false, false, true},
       with_head({E::tcpTunneling, E::alwaysRelay, E::divider, E::rename, E::removeFav, E::addToAb,
                  E::divider, E::remove})},
      {PeerTabIndex::fav,
       {"Windows", true, true, false},
       with_head({E::terminalAdmin, E::tcpTunneling, E::alwaysRelay, E::divider, E::rename,
                  E::forgetPassword, E::removeFav, E::divider, E::remove})},
      // Discovered: straight from the relay switch to WOL; no rename, no saved password.
      {PeerTabIndex::lan,
       {"Windows", true, true, true},
       with_head({E::terminalAdmin, E::tcpTunneling, E::alwaysRelay, E::wol, E::removeFav,
                  E::addToAb, E::divider, E::remove})},
      {PeerTabIndex::lan,
       {"Android", false, false, false},
       with_head({E::alwaysRelay, E::wol, E::addFav, E::divider, E::remove})},
      // Device groups end with the address book, and nothing when signed out.
      {PeerTabIndex::group,
       {"Linux", true, true, true},
       with_head({E::tcpTunneling, E::alwaysRelay, E::addToAb})},
      {PeerTabIndex::group,
       {"Windows", false, false, false},
       with_head({E::terminalAdmin, E::tcpTunneling, E::alwaysRelay})},
  };
  for (const Case& c : cases)
    EXPECT_EQ(menu_entries(c.kind, c.facts), c.want)
        << static_cast<int>(c.kind) << " " << c.facts.platform.toStdString() << c.facts.favourite
        << c.facts.savedPassword << c.facts.signedIn;
  // The platform is compared exactly.
  EXPECT_EQ(menu_entries(PeerTabIndex::group, {"windows"}),
            with_head({E::tcpTunneling, E::alwaysRelay}));
}

TEST(PeerCardMenu, TitlesNameTheAliasedPeersIdAndMarkTheTerminalsBeta) {
  auto tr = [](const QString& t) { return QStringLiteral("<") + t + '>'; };
  Peer p;
  p.id = "123456789";
  EXPECT_EQ(card_entry_title(E::connect, p, tr), "<Connect>");
  p.alias = "desk";
  EXPECT_EQ(card_entry_title(E::connect, p, tr), "<Connect> 123456789");
  EXPECT_EQ(card_entry_title(E::terminal, p, tr), "<Terminal> (beta)");
  EXPECT_EQ(card_entry_title(E::terminalAdmin, p, tr), "<Terminal (Run as administrator)> (beta)");
}

struct CardBooks : NoBooks {
  QString name = kDummyName, shared_default;
  QString currentName() const override { return name; }
  QString defaultSharedPassword() const override { return shared_default; }
};

TEST(PeerCardConnect, OnlyASharedBookBringsAPasswordThePeersBeforeTheBooksDefault) {
  struct Case {
    PeerTabIndex tab;
    const char* book;
    const char* peer_password;
    const char* book_default;
    const char* want_password;
    bool want_shared;
  };
  const Case cases[] = {
      {PeerTabIndex::ab, "team", "peer-pw", "book-pw", "peer-pw", true},
      {PeerTabIndex::ab, "team", "", "book-pw", "book-pw", true},
      {PeerTabIndex::ab, "team", "", "", "", false},
      {PeerTabIndex::ab, "My address book", "peer-pw", "book-pw", "", false},
      {PeerTabIndex::ab, "Legacy address book", "peer-pw", "", "", false},
      {PeerTabIndex::recent, "team", "peer-pw", "book-pw", "", false},
      {PeerTabIndex::fav, "team", "peer-pw", "book-pw", "", false},
      {PeerTabIndex::lan, "team", "", "book-pw", "", false},
      {PeerTabIndex::group, "team", "peer-pw", "book-pw", "", false},
  };
  for (const Case& c : cases) {
    CardBooks books;
    books.name = c.book;
    books.shared_default = c.book_default;
    Peer p;
    p.id = "42";
    p.password = c.peer_password;
    const ui_core::ConnectArgs a = connectArgsInPeerTab(p, c.tab, books, {.isFileTransfer = true});
    const std::string where =
        std::to_string(static_cast<int>(c.tab)) + " " + c.book + " " + c.peer_password;
    EXPECT_EQ(a.id, "42") << where;
    EXPECT_TRUE(a.isFileTransfer) << where;
    EXPECT_EQ(a.password.value_or("?"), c.want_password) << where;
    EXPECT_EQ(a.isSharedPassword.value_or(!c.want_shared), c.want_shared) << where;
    EXPECT_FALSE(a.isTerminalAdmin.has_value()) << where;
  }
}

// --- over the stand-in core ---

core_standin::Scenario card_scenario(const char* text = "{}") {
  auto s = core_standin::parse_scenario(text);
  EXPECT_TRUE(s.has_value());
  return s.has_value() ? *s : core_standin::Scenario{};
}

struct CardStandin {
  ui_models::testing::StandinWindow s;
  CardBooks books;
  std::vector<QString> toasts;
  std::vector<ui_core::ConnectArgs> connects;
  int current_tab = 0;
  bool multi_selection = false;
  QString user;
  std::int64_t secs = -1;
  std::function<void()> on_toast;  // as each toast shows

  explicit CardStandin(const char* scenario_text = "{}") : s(true, card_scenario(scenario_text)) {}
  ui_core::WindowContext& w() { return *s.t->w; }
  bridge::CorvellaImpl& impl() { return *w().ffi().impl(); }
  std::unique_ptr<PeerCardModel> card(Peer p, PeerTabIndex tab,
                                      ui_core::WindowContext* in = nullptr) {
    PeerCardModel::Hooks h;
    h.connect = [this](const ui_core::ConnectArgs& a) {
      connects.push_back(a);
      return QtFuture::makeReadyFuture();
    };
    h.toast = [this](const QString& t) {
      toasts.push_back(t);
      if (on_toast) on_toast();
    };
    h.userName = [this] { return user; };
    h.currentTab = [this] { return current_tab; };
    h.multiSelectionMode = [this] { return multi_selection; };
    h.sessionSecs = [this](const QString&) { return secs; };
    h.hideUserName = [] { return false; };
    return std::make_unique<PeerCardModel>(in ? *in : w(), books, std::move(h), std::move(p), tab);
  }
  QStringList favourites() {
    QFuture<bridge::TextList> got = impl().mainGetFav();
    EXPECT_TRUE(process_until([&] { return got.isFinished(); }));
    QStringList out;
    const bridge::TextList list = got.result();
    for (std::size_t i = 0; i < list.size(); ++i) out << list.at(i);
    return out;
  }
  int calls_of(const std::string& op) const {
    int n = 0;
    for (const auto& e : s.core->calls().entries()) n += e.op.find(op) != std::string::npos;
    return n;
  }
};

Peer card_peer(const char* id) {
  Peer p;
  p.id = id;
  return p;
}

TEST(PeerCardTexts, NameHostLineTagsNoteKeyMarkAndBadge) {
  CardStandin r;
  Peer p = card_peer("123456789");
  p.username = "ann";
  auto c = r.card(p, PeerTabIndex::recent);
  EXPECT_EQ(c->name(), "123 456 789");
  EXPECT_EQ(c->hostLine(), "ann");
  p.alias = "desk";
  p.hostname = "box";
  p.note = "the note";
  for (int i = 0; i < 30; ++i) p.tags << QString("t%1").arg(i);
  c->setPeer(p);
  EXPECT_EQ(c->name(), "desk");
  EXPECT_EQ(c->hostLine(), "ann@box");
  EXPECT_EQ(c->tagColors().size(), 25);
  EXPECT_TRUE(c->tagTooltip().endsWith("t28, t29"));
  EXPECT_EQ(c->note(), "");  // recent cards show no note
  EXPECT_EQ(r.card(p, PeerTabIndex::group)->note(), "the note");
  EXPECT_EQ(c->badge(), "");
  r.secs = 3725;
  EXPECT_EQ(c->badge(), "01:02:05");
  // The key mark follows the window's current tab, not the card's.
  p.password = "pw";
  c->setPeer(p);
  r.books.name = "team";
  EXPECT_FALSE(c->keyMark());
  r.current_tab = static_cast<int>(PeerTabIndex::ab);
  EXPECT_TRUE(c->keyMark());
  r.books.name = "My address book";
  EXPECT_FALSE(c->keyMark());
}

TEST(PeerCardActions, FavouritesAddedFromTwoWindowsAtOnceBothLand) {
  CardStandin r;
  ui_core::testing::TestWindow other;
  auto a = r.card(card_peer("111"), PeerTabIndex::recent);
  auto b = r.card(card_peer("222"), PeerTabIndex::lan, other.w.get());
  a->run(E::addFav);
  b->run(E::addFav);
  a->run(E::addFav);  // already there: nothing stored, still the toast
  ASSERT_TRUE(process_until([&] { return r.toasts.size() == 3; }));
  EXPECT_EQ(r.toasts[0], "Added to favorites");
  const QStringList favs = r.favourites();
  EXPECT_EQ(favs, (QStringList{"111", "222"}));
  EXPECT_EQ(r.calls_of("store_fav"), 2);
}

TEST(PeerCardActions, AWindowClosedMidEditLeavesTheOthersEditsGoing) {
  CardStandin r;
  auto other = std::make_unique<ui_core::testing::TestWindow>();
  QFuture<bool> lost = FavouritesEditor::instance().add(*other->w, "333");
  QFuture<bool> kept = FavouritesEditor::instance().add(r.w(), "111");
  other.reset();
  ASSERT_TRUE(process_until([&] { return kept.isFinished() && lost.isFinished(); }));
  EXPECT_TRUE(kept.result());
  EXPECT_TRUE(r.favourites().contains("111"));
}

TEST(PeerCardActions, AStoreTheCoreFailsToastsFailedAndReloadsTheList) {
  CardStandin r(R"({"faults": {"mainStoreFav": "disk full"}})");
  auto c = r.card(card_peer("111"), PeerTabIndex::recent);
  const int reloads = r.calls_of("load_recent_peers");
  c->run(E::addFav);
  ASSERT_TRUE(process_until(
      [&] { return !r.toasts.empty() && r.calls_of("load_recent_peers") > reloads; }));
  EXPECT_EQ(r.toasts, std::vector<QString>{r.w().translate("Failed")});
  // The queue goes on after a failure.
  c->run(E::removeFav);
  ASSERT_TRUE(process_until([&] { return r.toasts.size() == 2; }));
  EXPECT_EQ(r.toasts[1], "Removed from favorites");
}

TEST(PeerCardActions, OnlyTheAdministratorTerminalAsksForAdministratorRights) {
  CardStandin r;
  auto c = r.card(card_peer("111"), PeerTabIndex::recent);
  c->run(E::terminalAdmin);
  c->run(E::terminal);
  ASSERT_EQ(r.connects.size(), 2u);
  EXPECT_TRUE(r.connects[0].isTerminal);
  EXPECT_EQ(r.connects[0].isTerminalAdmin, std::optional<bool>(true));
  EXPECT_TRUE(r.connects[1].isTerminal);
  EXPECT_FALSE(r.connects[1].isTerminalAdmin.has_value());
  EXPECT_EQ(r.calls_of("set_env"), 0);  // nothing process-wide
}

TEST(PeerCardActions, ADoubleClickConnectsOnlyOutsideMultiSelection) {
  CardStandin r;
  auto c = r.card(card_peer("111"), PeerTabIndex::fav);
  r.multi_selection = true;
  c->connectDefault();
  EXPECT_TRUE(r.connects.empty());
  r.multi_selection = false;
  c->connectDefault();
  ASSERT_EQ(r.connects.size(), 1u);
  EXPECT_EQ(r.connects[0].id, "111");
  EXPECT_FALSE(r.connects[0].isTerminal || r.connects[0].isFileTransfer || r.connects[0].isViewCamera ||
               r.connects[0].isTcpTunneling);
}

TEST(PeerCardActions, RenameAndDeleteReachTheStoredPeerAfterTheirDialogs) {
  CardStandin r;
  ASSERT_TRUE(r.s.t->show());
  QFuture<void> stored = r.impl().mainSetPeerAlias("123456789", "old");
  ASSERT_TRUE(process_until([&] { return stored.isFinished(); }));
  auto c = r.card(card_peer("123456789"), PeerTabIndex::recent);
  c->run(E::rename);
  auto* d = ui_core::testing::open_dialog_content<ui_core::RenameDialogModel>(r.w().dialogs());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->text(), "old");
  d->setText("  new name ");
  d->submit();
  ASSERT_TRUE(process_until([&] { return r.toasts.size() == 1; }));
  EXPECT_EQ(r.toasts[0], "Renamed");
  QFuture<QString> alias = r.impl().mainGetPeerOption("123456789", "alias");
  ASSERT_TRUE(process_until([&] { return alias.isFinished(); }));
  EXPECT_EQ(alias.result(), "new name");
  EXPECT_TRUE(process_until([&] { return r.calls_of("load_recent_peers") > 0; }));

  c->run(E::remove);
  auto* box = ui_core::testing::open_dialog_content<ui_core::MessageBoxModel>(r.w().dialogs());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->title, "Delete \"123 456 789\"?");  // the card's peer has no alias
  ui_core::testing::press_dialog_button(r.w(), box, "OK");
  ASSERT_TRUE(process_until([&] { return r.toasts.size() == 2; }));
  EXPECT_EQ(r.toasts[1], "Removed");
  EXPECT_EQ(r.calls_of("remove_peer"), 1);
}

// The delete question is open, not closing, while its deletion runs.
bool delete_question_open(ui_core::OverlayDialogManager& m) {
  for (const QString& tag : m.tags())
    if (qobject_cast<ui_core::MessageBoxModel*>(m.find(tag)->content()) && !m.find(tag)->closing()) return true;
  return false;
}

// Asks to delete the card's peer and answers OK; false when no question came.
bool delete_with_ok(CardStandin& r, PeerCardModel& card) {
  card.run(E::remove);
  auto* box = ui_core::testing::open_dialog_content<ui_core::MessageBoxModel>(r.w().dialogs());
  if (!box) return false;
  ui_core::testing::press_dialog_button(r.w(), box, "OK");
  return true;
}

TEST(PeerCardActions, TheDeleteQuestionStaysUntilTheDeletionAndItsReloadAreDone) {
  for (const PeerTabIndex tab : {PeerTabIndex::recent, PeerTabIndex::lan, PeerTabIndex::fav}) {
    CardStandin r;
    ASSERT_TRUE(r.s.t->show());
    if (tab == PeerTabIndex::fav) {
      QFuture<void> stored = r.impl().mainStoreFav({"111", "222"});
      ASSERT_TRUE(process_until([&] { return stored.isFinished(); }));
    }
    auto c = r.card(card_peer("111"), tab);
    std::vector<bool> open_at_toast;
    r.on_toast = [&] { open_at_toast.push_back(delete_question_open(r.w().dialogs())); };
    ASSERT_TRUE(delete_with_ok(r, *c));
    EXPECT_TRUE(delete_question_open(r.w().dialogs())) << static_cast<int>(tab);
    ASSERT_TRUE(process_until([&] { return !delete_question_open(r.w().dialogs()); }));
    EXPECT_EQ(r.toasts, std::vector<QString>{"Removed"}) << static_cast<int>(tab);
    EXPECT_EQ(open_at_toast, std::vector<bool>{true}) << static_cast<int>(tab);
    // The favourites tab takes the ID from the favourites only; the others remove the peer.
    EXPECT_EQ(r.calls_of("main_remove_peer"), tab == PeerTabIndex::recent ? 1 : 0);
    EXPECT_EQ(r.calls_of("main_remove_discovered"), tab == PeerTabIndex::lan ? 1 : 0);
    if (tab == PeerTabIndex::fav) {
      EXPECT_EQ(r.favourites(), QStringList{"222"});
    }
  }
}

TEST(PeerCardActions, AFailedDeletionAndACardGoneMidDeletionStillCloseTheQuestion) {
  {
    CardStandin r(R"({"faults": {"mainRemovePeer": "locked"}})");
    ASSERT_TRUE(r.s.t->show());
    auto c = r.card(card_peer("111"), PeerTabIndex::recent);
    ASSERT_TRUE(delete_with_ok(r, *c));
    ASSERT_TRUE(process_until([&] { return !delete_question_open(r.w().dialogs()); }));
    EXPECT_EQ(r.toasts, std::vector<QString>{r.w().translate("Failed")});
    EXPECT_TRUE(process_until([&] { return r.calls_of("load_recent_peers") > 0; }));
  }
  CardStandin r;
  ASSERT_TRUE(r.s.t->show());
  auto c = r.card(card_peer("111"), PeerTabIndex::recent);
  ASSERT_TRUE(delete_with_ok(r, *c));
  c.reset();
  EXPECT_TRUE(process_until([&] { return !delete_question_open(r.w().dialogs()); }));
  EXPECT_TRUE(r.toasts.empty());
}

TEST(PeerCardActions, EachActionReachesTheCoreAndToastsAsItsTabSays) {
  struct Case {
    PeerTabIndex tab;
    E entry;
    std::vector<std::pair<const char*, int>> calls;  // op, count after the action
    std::vector<QString> toasts;
    QStringList favourites_after;
  };
  const Case cases[] = {
      // No personal book took the forgotten password: nothing shown outside the book's tab.
      {PeerTabIndex::recent, E::forgetPassword, {{"main_forget_password", 1}}, {}, {"111", "222"}},
      {PeerTabIndex::lan, E::wol, {{"main_wol", 1}}, {}, {"111", "222"}},
      // A recent card's removal leaves the recent list; a favourites card reloads its own.
      {PeerTabIndex::recent, E::removeFav, {{"store_fav", 1}, {"load_recent_peers", 0}}, {"Removed from favorites"}, {"222"}},
      {PeerTabIndex::fav, E::removeFav, {{"store_fav", 1}, {"load_fav_peers", 1}}, {"Removed from favorites"}, {"222"}},
  };
  for (const Case& c : cases) {
    CardStandin r;
    QFuture<void> stored = r.impl().mainStoreFav({"111", "222"});
    ASSERT_TRUE(process_until([&] { return stored.isFinished(); }));
    std::map<std::string, int> before;
    for (const auto& [op, n] : c.calls) before[op] = r.calls_of(op);
    auto card = r.card(card_peer("111"), c.tab);
    card->run(c.entry);
    const std::string where = std::to_string(static_cast<int>(c.tab)) + " " + std::to_string(static_cast<int>(c.entry));
    ASSERT_TRUE(process_until([&] {
      for (const auto& [op, n] : c.calls)
        if (n > 0 && r.calls_of(op) - before[op] < n) return false;
      return r.toasts.size() >= c.toasts.size();
    })) << where;
    for (const auto& [op, n] : c.calls) EXPECT_EQ(r.calls_of(op) - before[op], n) << where << " " << op;
    EXPECT_EQ(r.toasts, c.toasts) << where;
    EXPECT_EQ(r.favourites(), c.favourites_after) << where;
  }
}

TEST(PeerCardActions, TheRelaySwitchStoresThePeerOptionAndReadsItBack) {
  CardStandin r;
  auto c = r.card(card_peer("111"), PeerTabIndex::lan);
  QFuture<bool> off = c->isForceAlwaysRelay();
  ASSERT_TRUE(process_until([&] { return off.isFinished(); }));
  EXPECT_FALSE(off.result());
  c->setAlwaysRelay(true);
  ASSERT_TRUE(process_until([&] { return r.toasts.size() == 1; }));
  EXPECT_EQ(r.toasts[0], "Connection mode updated");
  QFuture<QString> stored = r.impl().mainGetPeerOption("111", "force-always-relay");
  ASSERT_TRUE(process_until([&] { return stored.isFinished(); }));
  EXPECT_EQ(stored.result(), "Y");
  QFuture<bool> on = c->isForceAlwaysRelay();
  ASSERT_TRUE(process_until([&] { return on.isFinished(); }));
  EXPECT_TRUE(on.result());
}

TEST(PeerCardActions, AddingToAnAddressBookWhileNoBookTakesPeersShowsNothing) {
  CardStandin r;
  ASSERT_TRUE(r.s.t->show());
  auto c = r.card(card_peer("111"), PeerTabIndex::recent);
  c->run(E::addToAb);
  EXPECT_TRUE(r.toasts.empty());
  EXPECT_TRUE(r.w().dialogs().tags().isEmpty());
}

TEST(PeerCardActions, TheMenuFactsComeFromTheCore) {
  CardStandin r;
  r.user = "ann";
  QFuture<void> stored = r.impl().mainStoreFav({"111"});
  ASSERT_TRUE(process_until([&] { return stored.isFinished(); }));
  auto c = r.card(card_peer("111"), PeerTabIndex::recent);
  QFuture<CardFacts> f = c->facts();
  ASSERT_TRUE(process_until([&] { return f.isFinished(); }));
  EXPECT_TRUE(f.result().favourite);
  EXPECT_FALSE(f.result().savedPassword);
  EXPECT_TRUE(f.result().signedIn);
}

}  // namespace
}  // namespace ui_peers
