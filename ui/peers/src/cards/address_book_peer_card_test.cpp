// The address book's cards: the tag filter of its list and the list filtered again when
// the selection or the mode changes; the card's menu by the book's rights, the peer's
// hash, the book's tags and the other writable books; "Exist in" in the books' order; the
// alias the rename starts from; adding peers to a book (at once to the only own book, the
// book shown left out on its tab, never a password) and the note and shared password sent
// from the card; the menus drawn for a person.
#include "ui_peers/address_book_peer_card.hpp"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlComponent>
#include <QQuickItem>

#include "ab_fixture.hpp"
#include "card_menu_shot.hpp"
#include "recording_core.hpp"
#include "standin_window.hpp"
#include "ui_core/book_dialogs.hpp"
#include "ui_core/window_context.hpp"
#include "ui_peers/peer_tab_page.hpp"
#include "ui_peers/peers_module.hpp"
#include "ui_peers/window_peers.hpp"
#include "view_testing.hpp"
#include "window_fixture.hpp"

namespace ui_peers {
namespace {

using ui_core::testing::process_until;
using E = CardEntry;

TEST(AddressBookTagFilter, UntaggedAddsThePeersWithoutTagsToEitherMode) {
  const QString U = AbAccess::kUntagged;
  struct Case {
    QStringList selected, tags;
    bool union_hit, intersection_hit;
  };
  const Case cases[] = {
      {{}, {}, true, true},
      {{}, {"A"}, true, true},
      {{U}, {}, true, true},
      {{U}, {"A"}, false, false},
      {{"A", "B"}, {"A"}, true, false},
      {{"A", "B"}, {"B"}, true, false},
      {{"A", "B"}, {"B", "A", "C"}, true, true},
      {{"A", "B"}, {"C"}, false, false},
      {{"A", "B"}, {}, false, false},
      {{"A", U, "B"}, {}, true, true},
      {{"A", U, "B"}, {"A"}, true, false},
      {{U, "A"}, {"C"}, false, false},
      // Tags are names: compared exactly.
      {{"a"}, {"A"}, false, false},
  };
  for (const Case& c : cases) {
    const std::string where = c.selected.join(',').toStdString() + " / " + c.tags.join(',').toStdString();
    EXPECT_EQ(hitTag(c.selected, c.tags, false), c.union_hit) << where;
    EXPECT_EQ(hitTag(c.selected, c.tags, true), c.intersection_hit) << where;
  }
}

TEST(AddressBookCardMenu, EntriesFollowTheBooksRightsTheHashTheTagsAndTheOtherBooks) {
  const std::vector<E> head{E::connect, E::transferFile, E::viewCamera, E::terminal, E::tcpTunneling, E::alwaysRelay};
  auto with_head = [&](std::vector<E> rest) {
    std::vector<E> all = head;
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
  };
  auto facts = [](bool writable, bool personal, bool hash, bool tags, bool other) {
    CardFacts f;
    f.platform = "Linux";
    f.bookWritable = writable;
    f.bookPersonal = personal;
    f.savedPassword = hash;
    f.bookHasTags = tags;
    f.otherWritableBook = other;
    return f;
  };
  struct Case {
    const char* what;
    CardFacts facts;
    std::vector<E> want;
  };
  const Case cases[] = {
      {"read-only shared, another book writable", facts(false, false, true, true, true),
       with_head({E::addToAb, E::existIn})},
      {"read-only shared, no other book", facts(false, false, false, true, false), with_head({E::existIn})},
      {"personal with a hash", facts(true, true, true, true, true),
       with_head({E::divider, E::rename, E::forgetPassword, E::editTag, E::editNote, E::addToAb, E::existIn,
                  E::divider, E::remove})},
      {"personal without a hash, only writable book", facts(true, true, false, true, false),
       with_head({E::divider, E::rename, E::editTag, E::editNote, E::existIn, E::divider, E::remove})},
      {"writable shared (a hash never counts)", facts(true, false, true, true, true),
       with_head({E::divider, E::rename, E::sharedPassword, E::editTag, E::editNote, E::addToAb, E::existIn,
                  E::divider, E::remove})},
      {"writable shared without tags", facts(true, false, false, false, true),
       with_head({E::divider, E::rename, E::sharedPassword, E::editNote, E::addToAb, E::existIn, E::divider,
                  E::remove})},
  };
  for (const Case& c : cases) EXPECT_EQ(menu_entries(PeerTabIndex::ab, c.facts), c.want) << c.what;
  // The connection entries follow the platform as on every card.
  CardFacts android = facts(false, false, false, false, false);
  android.platform = "Android";
  EXPECT_EQ(menu_entries(PeerTabIndex::ab, android),
            (std::vector<E>{E::connect, E::transferFile, E::viewCamera, E::terminal, E::alwaysRelay, E::existIn}));
  android.platform = "Windows";
  EXPECT_EQ(menu_entries(PeerTabIndex::ab, android)[4], E::terminalAdmin);
}

TEST(AddressBookCardMenu, TheSharedPasswordEntrySaysChangeOnlyWhenThePeerHasOne) {
  auto tr = [](const QString& t) { return QStringLiteral("<") + t + '>'; };
  Peer p;
  p.id = "1";
  EXPECT_EQ(card_entry_title(E::sharedPassword, p, tr), "<Set shared password>");
  p.password = "pw";
  EXPECT_EQ(card_entry_title(E::sharedPassword, p, tr), "<Change Password>");
  EXPECT_EQ(card_entry_title(E::existIn, p, tr), "<Exist in>");
}

// --- over books loaded from a cache and a scripted API server ---

// An account's books: "My address book" (G1), the shared "team" (G2, full control) and
// "view" (G3, read-only), each holding some of the peers below; a book read again is what
// was loaded.
struct BookCardHost : abtest::Fixture {
  std::map<QString, QJsonArray> held;

  BookCardHost() {
    reply = [this](const abtest::Sent& s) {
      if (s.path.startsWith("/api/ab/peers")) {
        const QJsonArray peers = held[s.path.section("ab=", 1)];
        return abtest::ok(QJsonDocument(QJsonObject{{"total", peers.size()}, {"data", peers}}).toJson(QJsonDocument::Compact));
      }
      if (s.path.startsWith("/api/ab/tags"))
        return abtest::ok(R"([{"name":"work","color":4278190335},{"name":"ops","color":4294901760}])");
      return abtest::ok({});
    };
  }
  // `books`: names of the books to load, of "My address book", "team" and "view".
  void load(const QStringList& books, const QString& current) {
    auto peer = [](const char* id, const char* alias, QStringList tags, const char* hash, const char* password) {
      return QJsonObject{{"id", id}, {"alias", alias}, {"tags", QJsonArray::fromStringList(tags)},
                         {"hash", hash}, {"password", password}, {"note", QString("note of ") + id}};
    };
    const std::map<QString, std::pair<QString, QJsonArray>> all{
        {"My address book", {"G1", {peer("111", "desk", {"work"}, "H", ""), peer("222", "", {}, "", "")}}},
        {"team", {"G2", {peer("111", "team desk", {}, "", "pw"), peer("333", "", {"ops"}, "", "")}}},
        {"view", {"G3", {peer("333", "", {}, "", "")}}},
    };
    QJsonArray entries;
    for (const QString& name : books) held[all.at(name).first] = all.at(name).second;
    for (const QString& name : books)
      entries.append(QJsonObject{{"guid", all.at(name).first}, {"name", name}, {"tags", QJsonArray{"work", "ops"}},
                                 {"peers", all.at(name).second}, {"tag_colors", "{}"}});
    model->deserializeCache(QJsonObject{{"ab_entries", entries}});
    for (auto& [name, b] : model->addressbooks)
      if (auto* ab = dynamic_cast<Ab*>(b.get()); ab && !ab->personal)
        ab->setSharedProfile(AbProfile{all.at(name).first, name, "owner", {}, name == "team" ? 3 : 1});
    model->currentNameValue.set(current);
  }
  std::vector<abtest::Sent> writes() const {
    std::vector<abtest::Sent> out;
    for (const abtest::Sent& s : sent)
      if (s.method != "GET" && !s.path.startsWith("/api/ab/peers") && !s.path.startsWith("/api/ab/tags")) out.push_back(s);
    return out;
  }
};

// A shown window with the books, and an address-book card of one of their peers.
struct BookCardWindow {
  ui_core::testing::RecordingCore core;
  ui_core::testing::TestWindow t;
  BookCardHost books;
  int current_tab = static_cast<int>(PeerTabIndex::ab);
  std::vector<std::pair<QStringList, std::function<QFuture<void>(const QStringList&)>>> tag_dialogs;

  BookCardWindow() { EXPECT_TRUE(t.show()); }
  ui_core::WindowContext& w() { return *t.w; }
  ui_core::OverlayDialogManager& dialogs() { return t.w->dialogs(); }
  std::unique_ptr<AddressBookPeerCard> card(const QString& id) {
    Peer p;
    p.id = id;
    if (const Peer* held = books.model->find(id)) p = *held;
    PeerCardModel::Hooks h;
    h.currentTab = [this] { return current_tab; };
    h.addPeersToAbDialog = [this](std::vector<Peer> peers) {
      addPeersToAbDialog(w(), *books.model, current_tab, std::move(peers));
    };
    h.editAbTagDialog = [this](const QStringList& tags, std::function<QFuture<void>(const QStringList&)> submit) {
      tag_dialogs.emplace_back(tags, std::move(submit));
    };
    return std::make_unique<AddressBookPeerCard>(w(), *books.model, std::move(h), std::move(p));
  }
  CardFacts facts(AddressBookPeerCard& c) {
    QFuture<CardFacts> f = c.facts();
    EXPECT_TRUE(f.isFinished());
    return f.result();
  }
  QStringList toasts() {
    QStringList out;
    for (QObject* o : w().toasts().entries()) out << o->property("text").toString();
    return out;
  }
  bool closed() {
    return process_until([&] { return dialogs().tags().isEmpty(); }, std::chrono::seconds(5));
  }
};

TEST(AddressBookCard, FactsExistInAndTheAliasFollowTheCurrentBookAndTab) {
  BookCardWindow bw;
  bw.books.load({"My address book", "team", "view"}, "team");
  auto c = bw.card("111");
  CardFacts f = bw.facts(*c);
  EXPECT_TRUE(f.bookWritable);
  EXPECT_FALSE(f.bookPersonal);
  EXPECT_TRUE(f.bookHasTags);
  EXPECT_FALSE(f.savedPassword);  // the hash is the personal book's, not this one's
  EXPECT_TRUE(f.otherWritableBook);
  EXPECT_EQ(c->existInText(), "My address book, team");
  EXPECT_EQ(c->getAlias("111").result(), "team desk");
  EXPECT_EQ(c->getAlias("999").result(), "");
  // The own book holds the hash; on its tab it is the only writable book but one.
  bw.books.model->currentNameValue.set("My address book");
  auto own = bw.card("111");
  f = bw.facts(*own);
  EXPECT_TRUE(f.bookPersonal && f.savedPassword && f.otherWritableBook);
  EXPECT_EQ(own->getAlias("111").result(), "desk");
  // Read-only: nothing to change; the writable books are others.
  bw.books.model->currentNameValue.set("view");
  auto ro = bw.card("333");
  f = bw.facts(*ro);
  EXPECT_FALSE(f.bookWritable);
  EXPECT_TRUE(f.otherWritableBook);
  EXPECT_EQ(ro->existInText(), "team, view");
  // Only the own book: on its tab there is no other; off its tab it counts.
  BookCardWindow only;
  only.books.load({"My address book"}, "My address book");
  auto lone = only.card("222");
  EXPECT_FALSE(only.facts(*lone).otherWritableBook);
  EXPECT_EQ(lone->existInText(), "My address book");
  only.current_tab = static_cast<int>(PeerTabIndex::recent);
  EXPECT_TRUE(only.facts(*lone).otherWritableBook);
}

TEST(AddressBookCard, OnlyTheOwnBookTakesThePeersAtOnceWithoutTheirPasswords) {
  BookCardWindow bw;
  bw.books.load({"My address book"}, "My address book");
  Peer p;
  p.id = "444";
  p.alias = "new";
  p.hash = "HASH";
  p.password = "PASSWORD";
  addPeersToAbDialog(bw.w(), *bw.books.model, static_cast<int>(PeerTabIndex::recent), {p});
  ASSERT_TRUE(process_until([&] { return !bw.toasts().isEmpty(); }));
  EXPECT_EQ(bw.toasts().back(), bw.w().translate("Successful"));
  EXPECT_TRUE(bw.dialogs().tags().isEmpty());
  const auto writes = bw.books.writes();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].path, "/api/ab/peer/add/G1");
  const QJsonObject sent = QJsonDocument::fromJson(writes[0].body.toUtf8()).object();
  EXPECT_EQ(sent.value("id").toString(), "444");
  EXPECT_EQ(sent.value("alias").toString(), "new");
  EXPECT_FALSE(sent.contains("password"));
  EXPECT_FALSE(sent.contains("hash"));
}

TEST(AddressBookCard, TheDialogLeavesOutTheBookShownAndSendsNoPasswordToTheChosenOne) {
  BookCardWindow bw;
  bw.books.load({"My address book", "team", "view"}, "team");
  auto c = bw.card("111");
  // On the address-book tab over "team": only the own book is offered.
  c->run(E::addToAb);
  auto* d = ui_core::testing::open_dialog_content<ui_core::AddPeersToAbDialogModel>(bw.dialogs());
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->books().size(), 1);
  EXPECT_EQ(d->books()[0].toMap().value("name").toString(), "My address book");
  EXPECT_EQ(d->chosen(), "My address book");
  EXPECT_EQ(d->fieldText(), bw.w().translate("My address book"));
  d->cancel();
  ASSERT_TRUE(bw.closed());
  // From another tab the book shown is offered too, and chosen.
  bw.current_tab = static_cast<int>(PeerTabIndex::recent);
  Peer p;
  p.id = "555";
  p.hash = "HASH";
  p.password = "PASSWORD";
  addPeersToAbDialog(bw.w(), *bw.books.model, bw.current_tab, {p});
  d = ui_core::testing::open_dialog_content<ui_core::AddPeersToAbDialogModel>(bw.dialogs());
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->books().size(), 2);
  EXPECT_EQ(d->chosen(), "team");
  // A name typed but not chosen sends nothing.
  d->setFieldText("tea");
  d->submit();
  EXPECT_TRUE(bw.books.writes().empty());
  EXPECT_EQ(bw.toasts().back(), "illegal address book name: tea");
  d->choose("team");
  // The book refuses: its reason in red, the dialog stays.
  bw.books.reply = [](const abtest::Sent& s) {
    return abtest::ok(s.path.startsWith("/api/ab/peer/add/") ? R"({"error":"no room"})" : "");
  };
  d->submit();
  ASSERT_TRUE(process_until([&] { return bw.toasts().back() == "no room"; }));
  EXPECT_FALSE(d->inProgress());
  EXPECT_EQ(bw.dialogs().tags().size(), 1);
  const auto writes = bw.books.writes();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].path, "/api/ab/peer/add/G2");
  const QJsonObject sent = QJsonDocument::fromJson(writes[0].body.toUtf8()).object();
  EXPECT_FALSE(sent.contains("password"));
  EXPECT_FALSE(sent.contains("hash"));
  d->cancel();
  ASSERT_TRUE(bw.closed());
}

TEST(AddressBookCard, NoteTagsAndSharedPasswordGoToTheCurrentBookAndExistInShowsTheBooks) {
  BookCardWindow bw;
  bw.books.load({"My address book", "team"}, "team");
  auto c = bw.card("111");
  (void)bw.facts(*c);
  // The tag dialog gets the peer's tags here and stores the choice for this peer only.
  auto tagged = bw.card("333");
  tagged->run(E::editTag);
  ASSERT_EQ(bw.tag_dialogs.size(), 1u);
  EXPECT_EQ(bw.tag_dialogs[0].first, QStringList{"ops"});
  QFuture<void> stored = bw.tag_dialogs[0].second({"work"});
  ASSERT_TRUE(process_until([&] { return stored.isFinished(); }));
  ASSERT_EQ(bw.books.writes().size(), 1u);
  EXPECT_EQ(bw.books.writes()[0].path, "/api/ab/peer/update/G2");
  EXPECT_EQ(QJsonDocument::fromJson(bw.books.writes()[0].body.toUtf8()).object().value("id").toString(), "333");
  // The note starts as the book's and goes as typed.
  c->run(E::editNote);
  auto* note = ui_core::testing::open_dialog_content<ui_core::EditAbPeerNoteDialogModel>(bw.dialogs());
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->text(), "note of 111");
  note->setText(" lobby ");
  note->submit();
  ASSERT_TRUE(bw.closed());
  // Remove sends the empty password to the book shown.
  c->run(E::sharedPassword);
  auto* pw = ui_core::testing::open_dialog_content<ui_core::SharedAbPasswordDialogModel>(bw.dialogs());
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(pw->title, bw.w().translate("Change Password"));
  pw->remove();
  ASSERT_TRUE(bw.closed());
  EXPECT_EQ(bw.toasts().back(), bw.w().translate("Successful"));
  const auto writes = bw.books.writes();
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[1].path, "/api/ab/peer/update/G2");
  EXPECT_EQ(writes[1].body, R"({"id":"111","note":" lobby "})");
  EXPECT_EQ(writes[2].path, "/api/ab/peer/update/G2");
  EXPECT_EQ(writes[2].body, R"({"id":"111","password":""})");
  // "Exist in": the books that held the peer when the menu was built.
  c->run(E::existIn);
  auto* box = ui_core::testing::open_dialog_content<ui_core::MessageBoxModel>(bw.dialogs());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text, "My address book, team");
  ui_core::testing::press_dialog_key(bw.dialogs(), Qt::Key_Return);
  ASSERT_TRUE(bw.closed());
}

TEST(AddressBookPeerList, TheListIsFilteredAgainWhenTheSelectionOrTheModeChanges) {
  ui_models::testing::StandinWindow s{true};
  WindowPeers* peers = WindowPeers::of(*s.t->w);
  ASSERT_NE(peers, nullptr);
  AbModel& model = peers->abModel();
  QJsonArray list;
  for (const auto& [id, tags] : std::vector<std::pair<const char*, QStringList>>{
           {"100", {}}, {"200", {"A"}}, {"300", {"B"}}, {"400", {"A", "B"}}})
    list.append(QJsonObject{{"id", id}, {"tags", QJsonArray::fromStringList(tags)}});
  model.deserializeCache(QJsonObject{{"ab_entries", QJsonArray{QJsonObject{{"guid", "G1"},
                                                                           {"name", "My address book"},
                                                                           {"tags", QJsonArray{"A", "B"}},
                                                                           {"peers", list},
                                                                           {"tag_colors", "{}"}}}}});
  model.currentNameValue.set("My address book");
  model.refreshTab();
  AddressBookPeersView& view = peers->addressBookPeersView();
  auto shown = [&] {
    QStringList ids;
    for (int i = 0; i < view.count(); ++i) ids << view.card(i)->peerId();
    ids.sort();
    return ids;
  };
  ASSERT_TRUE(process_until([&] { return view.count() == 4; }));
  EXPECT_EQ(shown(), (QStringList{"100", "200", "300", "400"}));
  struct Step {
    QStringList selected;
    bool intersection;
    QStringList want;
  };
  const Step steps[] = {
      {{"A", "B"}, false, {"200", "300", "400"}},
      {{"A", "B"}, true, {"400"}},
      {{"A", "B", AbAccess::kUntagged}, true, {"100", "400"}},
      {{AbAccess::kUntagged}, false, {"100"}},
      {{}, false, {"100", "200", "300", "400"}},
  };
  for (const Step& st : steps) {
    model.setSelectedTags(st.selected);
    if (model.filterByIntersection.value() != st.intersection) model.filterByIntersection.set(st.intersection);
    EXPECT_TRUE(process_until([&] { return shown() == st.want; })) << st.selected.join(',').toStdString();
  }
  // Every card of the tab is the book's own.
  EXPECT_NE(dynamic_cast<AddressBookPeerCard*>(view.card(0)), nullptr);
  // The view draws the cards the list keeps, in the window's look.
  register_peers_module();
  ASSERT_TRUE(s.t->show());
  QQuickItem* page = s.t->view->property("page").value<QQuickItem*>();
  ASSERT_NE(page, nullptr);
  model.setSelectedTags({"B"});
  QQmlComponent c(&s.t->w->engine());
  c.setData("import Quillon.Peers\nAddressBookPeersView {}\n", QUrl("qrc:/test/ab-list.qml"));
  std::unique_ptr<QQuickItem> drawn(qobject_cast<QQuickItem*>(
      c.createWithInitialProperties({{"list", QVariant::fromValue(static_cast<QObject*>(&view))}})));
  ASSERT_TRUE(drawn) << c.errorString().toStdString();
  drawn->setParentItem(page);
  drawn->setSize({600, 400});
  auto drawn_ids = [&] {
    QStringList ids;
    for (QQuickItem* i : ui_core::testing::all_items(drawn.get()))
      if (i->objectName().startsWith("peerCard:") && i->isVisible()) ids << i->objectName().mid(9);
    ids.sort();
    return ids;
  };
  EXPECT_TRUE(process_until([&] { return drawn_ids() == QStringList({"300", "400"}); })) << drawn_ids().join(',').toStdString();
  EXPECT_EQ(drawn->property("look").toInt(), peers->settings().peerCardUiTypeIndex());
  drawn.reset();
}

// --- for a person: the card menus, in build/ui-screenshots/address-book/ ---

TEST(AddressBookCardShots, TheMenusOfAReadOnlyAnOwnAndAFullSharedBook) {
  register_peers_module();
  struct Shot {
    const char* name;
    const char* current;
    const char* id;
  };
  const Shot shots[] = {{"menu-read-only", "view", "333"}, {"menu-personal", "My address book", "111"},
                        {"menu-shared-full", "team", "111"}};
  for (const bool product : {true, false})
    for (const bool dark : {false, true})
      for (const Shot& shot : shots) {
        ui_core::testing::RecordingCore core;
        core.answers["mainGetLocalOption:vqk-classic-ui"] = ui_abi::Value{std::string(product ? "" : "Y")};
        core.answers["mainGetLocalOption:theme"] = ui_abi::Value{std::string(dark ? "dark" : "light")};
        ui_core::testing::TestWindow t;
        ASSERT_TRUE(t.show());
        QQuickItem* page = t.view->property("page").value<QQuickItem*>();
        ASSERT_NE(page, nullptr);
        BookCardHost books;
        books.load({"My address book", "team", "view"}, shot.current);
        Peer p = *books.model->find(shot.id);
        p.platform = "Windows";
        PeerCardModel::Hooks h;
        h.currentTab = [] { return static_cast<int>(PeerTabIndex::ab); };
        AddressBookPeerCard card(*t.w, *books.model, h, p);
        t.view->resize(560, 640);
        testing::shoot_card_menu(t, page, card, QString("address-book/%1-%2-%3")
                                                    .arg(shot.name, product ? "product" : "classic",
                                                         dark ? "dark" : "light"));
      }
}

}  // namespace
}  // namespace ui_peers
