// The address-book page's rules: page states, the book selector's order, divider and
// search, the tag grid's names, the tag menu per book, the permission row, the switches'
// writes, the fixed current book, the hidden tag panel; and the page over a scripted
// server: the placeholder book, a read-only shared book and the selection.
#include "ui_peers/address_book_page.hpp"

#include <gtest/gtest.h>

#include "ab_fixture.hpp"
#include "recording_core.hpp"
#include "ui_core_testing.hpp"
#include "ui_peers/address_books.hpp"
#include "window_fixture.hpp"

namespace ui_peers {
namespace {

using ui_core::testing::process_until;

QString loud(const QString& s) { return s.toUpper(); }

QStringList book_rows(const std::vector<AbBookItem>& items) {
  QStringList out;
  for (const AbBookItem& i : items) out << (i.divider ? QStringLiteral("--") : i.name);
  return out;
}

TEST(AbPageRules, StatesInOrder) {
  EXPECT_EQ(abPageState(false, "boom"), AbPageState::signedOut);
  EXPECT_EQ(abPageState(true, "boom"), AbPageState::networkError);
  EXPECT_EQ(abPageState(true, ""), AbPageState::body);
}

TEST(AbPageRules, BookSelectorOrderAndDivider) {
  const QString me = kPersonalAbName;
  struct Case {
    QStringList names, rows;
  } cases[] = {
      {{me}, {me}},
      {{"team", me}, {me, "--", "team"}},
      {{"team", "Alpha"}, {"Alpha", "team"}},
      {{"b", "Team", me, "a2", "team", "A"}, {me, "--", "A", "a2", "b", "Team", "team"}},
      {{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(book_rows(abBookItems(c.names, loud)), c.rows) << c.names.join(",").toStdString();
  // Labels are the display names; the divider has none.
  const auto items = abBookItems({"team", me}, loud);
  EXPECT_EQ(items[0].label, me.toUpper());
  EXPECT_EQ(items[2].label, "TEAM");
}

TEST(AbPageRules, SearchMatchesUntranslatedNamesIgnoringCase) {
  const auto all = abBookItems({"Team", kPersonalAbName, "Sales"}, [](const QString&) { return QStringLiteral("x"); });
  struct Case {
    const char* typed;
    QStringList rows;
  } cases[] = {
      {"", {kPersonalAbName, "--", "Sales", "Team"}},
      {"my ADD", {kPersonalAbName}},
      {"EA", {"Team"}},
      {"a", {kPersonalAbName, "Sales", "Team"}},
      {"x", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(book_rows(searchBookItems(all, c.typed)), c.rows) << c.typed;
}

TEST(AbPageRules, TagNamesUntaggedFirstSortedAsPlainText) {
  EXPECT_EQ(abTagNames({"b", "B", "a"}, true), (QStringList{"Untagged", "B", "a", "b"}));
  EXPECT_EQ(abTagNames({"b", "B", "a"}, false), (QStringList{"Untagged", "b", "B", "a"}));
  EXPECT_EQ(abTagNames({}, true), (QStringList{"Untagged"}));
}

TEST(AbPageRules, TagMenuPerBook) {
  using E = AbTagMenuEntry;
  struct Case {
    const char* book;
    bool canWrite, legacy;
    std::vector<E> entries;
  } cases[] = {
      {"placeholder or read-only", false, false, {E::unselectAll, E::filterIntersection}},
      {"writable", true, false,
       {E::addId, E::addTag, E::unselectAll, E::syncRecent, E::filterIntersection, E::divider, E::webConsole}},
      {"legacy", true, true, {E::addId, E::addTag, E::unselectAll, E::sortTags, E::syncRecent, E::filterIntersection}},
  };
  for (const Case& c : cases) EXPECT_EQ(abTagMenuEntries(c.canWrite, c.legacy), c.entries) << c.book;
}

TEST(AbPageRules, PermissionIconsPerRule) {
  auto row = [](bool legacy, bool personal, int rule, const QString& owner) {
    QStringList out;
    for (const AbPermissionIcon& i : abPermissions(legacy, personal, rule, owner, loud)) out << i.icon + "=" + i.tip;
    return out;
  };
  EXPECT_EQ(row(true, true, 0, ""), QStringList{});
  EXPECT_EQ(row(false, true, 1, "me"), (QStringList{"personal=PERSONAL"}));
  EXPECT_EQ(row(false, false, 1, "ann"), (QStringList{"read=READ-ONLY", "owner=OWNER: ANN"}));
  EXPECT_EQ(row(false, false, 2, ""), (QStringList{"write=READ/WRITE"}));
  EXPECT_EQ(row(false, false, 3, "ann"), (QStringList{"full=FULL CONTROL", "owner=OWNER: ANN"}));
  EXPECT_EQ(row(false, false, 4, ""), QStringList{});
}

TEST(AbPageRules, SwitchesStoreYOrTheDefault) {
  EXPECT_EQ(AbModel::switchValue(true, false), "Y");
  EXPECT_EQ(AbModel::switchValue(true, true), "Y");
  EXPECT_EQ(AbModel::switchValue(false, false), "");
  EXPECT_EQ(AbModel::switchValue(false, true), "N");
}

// A window over the recording core and the books over the scripted server.
struct PageTest : ::testing::Test {
  ui_core::testing::RecordingCore core;
  std::unique_ptr<ui_core::testing::TestWindow> t = std::make_unique<ui_core::testing::TestWindow>();
  abtest::Fixture f;
  std::unique_ptr<AddressBookPage> page;

  void make() { page = std::make_unique<AddressBookPage>(*f.model, *t->w); }
  // A current server with the personal book and the shared book "team" of `rule`.
  void serve(int rule) {
    f.reply = [rule](const abtest::Sent& s) {
      using abtest::ok;
      if (s.path == "/api/ab/personal") return ok(R"({"guid":"G1"})");
      if (s.path == "/api/ab/settings") return ok(R"({"max_peer_one_ab":0})");
      if (s.path.startsWith("/api/ab/shared/profiles"))
        return ok(QString(R"({"total":1,"data":[{"guid":"S1","name":"team","owner":"ann","rule":%1}]})").arg(rule));
      if (s.path.startsWith("/api/ab/peers?") && s.path.endsWith("ab=S1"))
        return ok(R"({"total":1,"data":[{"id":"111222333","tags":["b"]}]})");
      if (s.path.startsWith("/api/ab/peers?")) return ok(R"({"total":1,"data":[{"id":"123456789"}]})");
      if (s.path == "/api/ab/tags/S1") return ok(R"([{"name":"b","color":4278190335},{"name":"A","color":4294901760}])");
      if (s.path == "/api/ab/tags/G1") return ok(R"([{"name":"work","color":4278190335}])");
      return ok({});
    };
    (void)f.model->pullAb(ForcePullAb::listAndCurrent);
    ASSERT_TRUE(process_until([&] { return f.model->listInitialized && f.model->current().initialized; }));
  }
  QStringList chip_names() {
    QStringList out;
    for (const QVariant& v : page->tagChips()) out << v.toMap()["name"].toString() + (v.toMap()["menu"].toBool() ? "+" : "");
    return out;
  }
};

TEST_F(PageTest, SignedOutShowsOnlyLoginWhateverTheModelHolds) {
  serve(3);
  make();
  EXPECT_EQ(page->pageStateText(), "body");
  f.user.clear();
  EXPECT_EQ(page->pageStateText(), "signedOut");
}

TEST_F(PageTest, ThePlaceholderBookOffersOnlyUnselectAndFilter) {
  make();
  EXPECT_EQ(f.model->current().name(), "dummpy");
  EXPECT_FALSE(page->selectorShown());
  EXPECT_EQ(chip_names(), (QStringList{"Untagged"}));
  EXPECT_EQ(page->tagMenu(), (std::vector<AbTagMenuEntry>{AbTagMenuEntry::unselectAll, AbTagMenuEntry::filterIntersection}));
  EXPECT_TRUE(page->permissions().isEmpty());
}

TEST_F(PageTest, AReadOnlySharedBookShowsAnEyeAndChipsWithoutMenus) {
  serve(1);
  make();
  page->chooseBook("team");
  ASSERT_TRUE(process_until([&] { return f.model->currentName() == "team" && f.model->current().initialized; }));
  EXPECT_TRUE(page->selectorShown());
  EXPECT_EQ(page->selectorLabel(), "team");
  EXPECT_EQ(chip_names(), (QStringList{"Untagged", "b", "A"}));
  f.model->sortTags.set(true);
  EXPECT_EQ(chip_names(), (QStringList{"Untagged", "A", "b"}));
  EXPECT_EQ(page->tagMenu(), (std::vector<AbTagMenuEntry>{AbTagMenuEntry::unselectAll, AbTagMenuEntry::filterIntersection}));
  QStringList icons;
  for (const QVariant& v : page->permissions()) icons << v.toMap()["icon"].toString();
  EXPECT_EQ(icons, (QStringList{"read", "owner"}));
  // The choice is remembered for the next start.
  EXPECT_TRUE(process_until([&] { return !core.calls_of("setLocalUiOption").empty(); }));
  EXPECT_EQ(core.calls_of("setLocalUiOption").back().text(1), "team");
}

TEST_F(PageTest, AWritableBookGivesChipMenusAndTheSelectorItsDivider) {
  serve(3);
  make();
  EXPECT_EQ(chip_names(), (QStringList{"Untagged", "work+"}));
  QStringList rows;
  for (const QVariant& v : page->bookItems()) rows << (v.toMap()["divider"].toBool() ? "--" : v.toMap()["name"].toString());
  EXPECT_EQ(rows, (QStringList{kPersonalAbName, "--", "team"}));
  QStringList icons;
  for (const QVariant& v : page->permissions()) icons << v.toMap()["icon"].toString();
  EXPECT_EQ(icons, (QStringList{"personal"}));
}

TEST_F(PageTest, AFixedCurrentBookCannotBeChosen) {
  core.answers["mainIsOptionFixed:current-ab-name"] = ui_abi::Value{true};
  serve(3);
  make();
  EXPECT_TRUE(page->selectorFixed());
  EXPECT_TRUE(page->selectorShown());
  page->chooseBook("team");
  EXPECT_EQ(f.model->currentName(), kPersonalAbName);
}

TEST_F(PageTest, TapsToggleTheSelectionAndUnselectAllEmptiesIt) {
  serve(3);
  make();
  int changes = 0;
  QObject::connect(page.get(), &AddressBookPage::changed, [&] { ++changes; });
  page->tapTag("work");
  page->tapTag("Untagged");
  EXPECT_EQ(f.model->selectedTags(), (QStringList{"work", "Untagged"}));
  page->tapTag("work");
  EXPECT_EQ(f.model->selectedTags(), (QStringList{"Untagged"}));
  EXPECT_TRUE(process_until([&] { return changes > 0; }));
  page->unselectAllTags();
  EXPECT_TRUE(f.model->selectedTags().isEmpty());
}

TEST_F(PageTest, SwitchesWriteTheirOptionsAndTheModel) {
  make();
  struct Case {
    AbTagMenuEntry entry;
    bool on, custom;
    const char* key;
    const char* stored;
  } cases[] = {
      {AbTagMenuEntry::sortTags, true, false, "sync-ab-tags", "Y"},
      {AbTagMenuEntry::sortTags, false, false, "sync-ab-tags", ""},
      {AbTagMenuEntry::filterIntersection, true, false, "filter-ab-by-intersection", "Y"},
      {AbTagMenuEntry::filterIntersection, false, true, "filter-ab-by-intersection", "N"},
      {AbTagMenuEntry::syncRecent, true, false, "sync-ab-with-recent-sessions", "Y"},
      {AbTagMenuEntry::syncRecent, false, true, "sync-ab-with-recent-sessions", "N"},
  };
  for (const Case& c : cases) {
    f.model->host().customClient = [&c] { return c.custom; };
    f.options[c.key] = "?";
    page->setSwitch(c.entry, c.on);
    EXPECT_EQ(f.options[c.key], c.stored) << c.key << " " << c.on;
    EXPECT_EQ(page->switchValue(c.entry).result(), QString(c.stored) == "Y") << c.key;
    if (c.entry == AbTagMenuEntry::sortTags) {
      EXPECT_EQ(f.model->sortTags.value(), c.on);
    }
    if (c.entry == AbTagMenuEntry::filterIntersection) {
      EXPECT_EQ(f.model->filterByIntersection.value(), c.on);
    }
  }
}

TEST_F(PageTest, TheWebConsoleOpensOnlyAWebAddress) {
  make();
  // The web address last: its answer comes after the others'.
  for (const char* server : {"file:///etc/passwd", "javascript:alert(1)", "x", "https://api.example.test:21114"}) {
    core.answers["mainGetApiServer"] = ui_abi::Value{std::string(server)};
    const std::size_t asked = core.calls_of("mainGetApiServer").size();
    page->openWebConsole();
    ASSERT_TRUE(process_until([&] { return core.calls_of("mainGetApiServer").size() > asked; }));
  }
  ASSERT_TRUE(process_until([&] { return !t->services.urls.opened.empty(); }));
  ASSERT_EQ(t->services.urls.opened.size(), 1u);
  EXPECT_EQ(t->services.urls.opened[0].toString(), "https://api.example.test:21114");
}

TEST_F(PageTest, HidingTheTagPanelLeavesThePeerList) {
  make();
  EXPECT_TRUE(page->tagsPanelShown());
  hideAbTagsPanel().set(true);
  EXPECT_FALSE(page->tagsPanelShown());
  hideAbTagsPanel().set(false);
}

TEST_F(PageTest, BannersHideWhileTheBookLoadsAndCloseEmptiesTheError) {
  serve(3);
  make();
  auto* pull = qobject_cast<AbPageBanner*>(page->pullBanner());
  auto* push = qobject_cast<AbPageBanner*>(page->pushBanner());
  f.model->listPullError.set("pull failed");
  f.model->current().pushError.set("push failed");
  ASSERT_TRUE(process_until([&] { return pull->shown() && push->shown(); }));
  EXPECT_EQ(pull->text(), "pull failed");
  f.model->current().abLoading.set(true);
  ASSERT_TRUE(process_until([&] { return !pull->shown() && !push->shown(); }));
  f.model->current().abLoading.set(false);
  pull->close();
  push->close();
  EXPECT_EQ(f.model->abPullError(), "");
  EXPECT_EQ(f.model->current().pushError.value(), "");
}

}  // namespace
}  // namespace ui_peers
