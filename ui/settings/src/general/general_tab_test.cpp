// The General tab's rules as tables: the "Other" rows by the build, the language list by
// the core's answer; and the tab against the recording core.
#include <gtest/gtest.h>

#include "general_tab.hpp"
#include "recording_core.hpp"
#include "window_fixture.hpp"

namespace ui_settings {
namespace {

using ui_abi::Value;
using ui_core::testing::process_until;

// Keeps the rows' order and any repeated key, so a failed check can be read against the card as
// built.
QStringList keys_of(const std::vector<OptionRowSpec>& rows) {
  QStringList out;
  for (const auto& r : rows) out << r.key;
  return out;
}

// Each case names the flags it sets and then a few keys that must be there and a few that must
// not. The lists are partial: a row named in neither list is not checked, so a new row needs its
// own entry here.
TEST(GeneralOtherRows, TheBuildDecidesWhichRowsExist) {
  struct Case {
    const char* name;
    std::function<void(GeneralFacts&)> set;
    QStringList has, lacks;
  };
  const Case cases[] = {
      {"classic, not installed", [](GeneralFacts&) {},
       {"enable-confirm-closing-tabs", "enable-abr", "enable-check-update", "enable-tcp-punch", "allow-ask-for-note",
        "allow-monitor-switch-main-toolbar"},
       {"allow-auto-update", "allow-monitor-switch-min-toolbar"}},
      {"installed with the daemon", [](GeneralFacts& f) { f.build.installed = f.daemonInstalled = true; },
       {"allow-auto-update"}, {}},
      {"product look", [](GeneralFacts& f) { f.build.product = f.build.installed = f.daemonInstalled = true; },
       {"enable-abr"}, {"enable-check-update", "allow-auto-update", "enable-tcp-punch", "enable-ipv6-punch",
                        "allow-ask-for-note"}},
      {"custom client", [](GeneralFacts& f) { f.build.customClient = f.build.installed = f.daemonInstalled = true; },
       {}, {"enable-check-update", "allow-auto-update"}},
      {"incoming only", [](GeneralFacts& f) { f.build.incomingOnly = true; },
       {"enable-abr", "allow-monitor-switch-main-toolbar"},
       {"enable-confirm-closing-tabs", "use-texture-render", "enable-udp-punch", "keep-awake-during-outgoing-sessions"}},
      {"outgoing only", [](GeneralFacts& f) { f.build.outgoingOnly = true; }, {"enable-port-forward-mux"},
       {"enable-abr"}},
      {"account disabled", [](GeneralFacts& f) { f.build.disableAccount = true; }, {}, {"allow-ask-for-note"}},
      {"main toolbar switch on", [](GeneralFacts& f) { f.monitorSwitchMain = true; },
       {"allow-monitor-switch-min-toolbar"}, {}},
  };
  // The facts are made anew for each case, so a flag set by one case cannot reach the next. The
  // case name goes into the message because many cases ask for the same key.
  for (const Case& c : cases) {
    GeneralFacts f;
    c.set(f);
    const QStringList keys = keys_of(general_other_rows(f));
    for (const QString& k : c.has) EXPECT_TRUE(keys.contains(k)) << c.name << " " << k.toStdString();
    for (const QString& k : c.lacks) EXPECT_FALSE(keys.contains(k)) << c.name << " " << k.toStdString();
  }
  // The table above ignores order, so this part pins it: with the main toolbar switch on, its
  // dependent row comes last, directly below the switch and indented by 3.
  GeneralFacts f;
  f.monitorSwitchMain = true;
  const auto rows = general_other_rows(f);
  EXPECT_EQ(rows.back().key, "allow-monitor-switch-min-toolbar");
  EXPECT_EQ(rows.back().indent, 3);
  EXPECT_EQ(rows[rows.size() - 2].key, "allow-monitor-switch-main-toolbar");
}

// The expected keys and values are parallel lists: the text at one position belongs to the key at
// the same position, and the default takes position 0 in both.
TEST(LanguageChoices, TheDefaultFirstThenTheCoresOrderAndBadEntriesSkipped) {
  struct Case {
    const char* json;
    QStringList keys, values;
  };
  // In the second case "en" comes twice: it keeps its place before "fr" but shows the later name
  // "Anglais". In the third, a single text, a triple, a number as the code and a bare text are all
  // dropped, so "es" alone follows the default. An object, broken JSON and empty input leave just
  // the default.
  const Case cases[] = {
      {R"([["en","English"],["zh-cn","简体中文"]])", {"", "en", "zh-cn"}, {"Default", "English", "简体中文"}},
      {R"([["en","English"],["fr","Français"],["en","Anglais"]])", {"", "en", "fr"}, {"Default", "Anglais", "Français"}},
      {R"([["en"],["de","Deutsch",1],[1,"x"],"it",["es","Español"]])", {"", "es"}, {"Default", "Español"}},
      {"not json", {""}, {"Default"}},
      {R"({"en":"English"})", {""}, {"Default"}},
      {"", {""}, {"Default"}},
  };
  for (const Case& c : cases) {
    const LanguageChoices got = language_choices(QString::fromUtf8(c.json), "", "Default");
    EXPECT_EQ(got.keys, c.keys) << c.json;
    EXPECT_EQ(got.values, c.values) << c.json;
  }
  // The default's key is the caller's choice, and an empty array still yields that one entry.
  EXPECT_EQ(language_choices("[]", "default", "Default").keys, QStringList{"default"});
}

// The core is declared first, so it is destroyed after the window and the page that call it.
struct GeneralTest : ::testing::Test {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  std::unique_ptr<SettingsPageState> page;
  // The tab list is cached for the whole process, so it is cleared before a test as well as after
  // it. An answer's name is the operation, with the option's key after a colon where one option is
  // meant. The stored language "xx" is deliberately not among the listed codes.
  GeneralTest() {
    reset_tab_keys_for_testing();
    core.answers["mainGetLocalOption:vqk-classic-ui"] = Value{std::string("Y")};
    core.answers["mainGetLangs"] = Value{std::string(R"([["en","English"],["fr","Français"]])")};
    core.answers["mainGetLocalOption:lang"] = Value{std::string("xx")};
  }
  GeneralTabState& open() {
    // This assignment destroys the previous window, and a page's destructor works on its window's
    // registry. A test that opens a second time therefore has to reset the page first. Answers set
    // before this call are the ones the tab is built from.
    t = std::make_unique<ui_core::testing::TestWindow>("main", 0, &clock);
    page = std::make_unique<SettingsPageState>(*t->w, "general");
    return *qobject_cast<GeneralTabState*>(page->tabState("general"));
  }
  ~GeneralTest() override {
    // The page goes before the window, because its destructor removes its entries from the
    // window's registry.
    page.reset();
    t.reset();
    reset_tab_keys_for_testing();
  }
};

TEST_F(GeneralTest, AStoredLanguageTheCoreNoLongerListsShowsDefaultAndAPickStoresIt) {
  GeneralTabState& g = open();
  // The language card is built from the core's list, so looking for it before this future is done
  // could find no card.
  ASSERT_TRUE(process_until([&] { return g.languagesLoaded().isFinished(); }));
  auto* combo = qobject_cast<ComboRow*>(g.card("language")->row("lang"));
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->combo().current(), "Default");
  // The pick is made by the shown text, while the checks below expect the code: "Français" has to
  // be stored and sent as "fr".
  combo->combo().pick("Français");
  // The wait is for the language change, and the option's write is checked straight after it, so
  // the write has to be recorded by the time the wait ends.
  ASSERT_TRUE(process_until([&] { return !core.calls_of("mainChangeLanguage").empty(); }));
  auto set = core.calls_of("mainSetLocalOption");
  ASSERT_FALSE(set.empty());
  EXPECT_EQ(set.back().text(0), "lang");
  EXPECT_EQ(set.back().text(1), "fr");
  EXPECT_EQ(core.calls_of("mainChangeLanguage")[0].text(0), "fr");
}

// With stopping hidden, a running service has no card at all, while a stopped one has a card whose
// button can only start it.
TEST_F(GeneralTest, HideStopServiceShowsOnlyStartAndTheButtonPausesASecond) {
  core.answers["mainGetBuildinOption:hide-stop-service"] = Value{std::string("Y")};
  GeneralTabState& g = open();
  EXPECT_EQ(g.card("service"), nullptr);  // running: no card
  core.answers["mainGetOptionSync:stop-service"] = Value{std::string("Y")};
  page.reset();
  GeneralTabState& g2 = open();
  ASSERT_NE(g2.card("service"), nullptr);
  auto* b = qobject_cast<ButtonRow*>(g2.card("service")->row("serviceButton"));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->label(), "Start");
  b->press();
  // The row is looked up again by its key instead of through b, so the test does not depend on the
  // old row outliving the press.
  auto* again = qobject_cast<ButtonRow*>(g2.card("service")->row("serviceButton"));
  EXPECT_FALSE(again->active());
  ASSERT_TRUE(process_until([&] { return !core.calls_of("mainSetOption").empty(); }));
  // The write has been recorded, but work queued behind it may still be waiting. These rounds let
  // it run before the fake clock moves, since that clock advances only when told to.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  // The step is exactly the pause of 1000 ms, so the button has to be active again at the end of
  // it, not later.
  clock.advance(GeneralTabState::kServiceButtonPauseMs);
  again = qobject_cast<ButtonRow*>(g2.card("service")->row("serviceButton"));
  EXPECT_TRUE(again->active());
}

TEST_F(GeneralTest, ADimmedPageWritesNothing) {
  GeneralTabState& g = open();
  // A remote session that may not change settings dims the page: nothing is written.
  core.answers["mainGetOptionSync:allow-remote-config-modification"] = Value{std::string("")};
  // No time passes here, but timers that are already due get to run with the new answer.
  clock.advance(0);
  // The page dims only when its poll has said that it can be blocked and at least one video
  // connection is open. This gives the second half, and the wait below covers the first.
  t->w->state().setVideoConnCount(1);
  ASSERT_TRUE(process_until([&] { return page->dimmed(); }));
  // Opening the tab may write options itself, so the count is taken once the page is dimmed and
  // compared later, instead of expecting zero.
  const std::size_t before = core.calls_of("mainSetLocalOption").size() + core.calls_of("mainSetOption").size();
  auto* abr = qobject_cast<OptionCheckBox*>(g.card("other")->row("enable-abr"));
  // The condition calls change(false) each time it is checked, and the wait ends at a call whose
  // future is already finished. However many calls are made, none may add a write.
  ASSERT_TRUE(process_until([&] { return abr->change(false).isFinished(); }));
  qobject_cast<RadioRow*>(g.card("theme")->row("theme-dark"))->pick();
  // A write that must not happen cannot be waited for, so queued work gets a few rounds to show
  // itself before the counts are compared.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(core.calls_of("mainSetLocalOption").size() + core.calls_of("mainSetOption").size(), before);
}

}  // namespace
}  // namespace ui_settings

namespace ui_settings {
namespace {
// The minimized toolbar's row exists only while the main switch is on. Turning the main switch off
// therefore has to clear the dependent option too, or it would stay on with no row to change it.
TEST_F(GeneralTest, TheMainToolbarSwitchTurnsTheMinimizedRowOffAndHidesIt) {
  core.answers["mainGetLocalOption:allow-monitor-switch-main-toolbar"] = Value{std::string("Y")};
  GeneralTabState& g = open();
  ASSERT_NE(g.card("other")->row("allow-monitor-switch-min-toolbar"), nullptr);
  auto* main = qobject_cast<OptionCheckBox*>(g.card("other")->row("allow-monitor-switch-main-toolbar"));
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(main->value());
  EXPECT_TRUE(main->active());
  QFuture<void> f = main->change(false);
  // The stored value is changed by hand, after the change has begun, so that the next read of the
  // facts finds the switch off and leaves the dependent row out.
  core.answers["mainGetLocalOption:allow-monitor-switch-main-toolbar"] = Value{std::string("N")};
  ASSERT_TRUE(process_until([&] { return f.isFinished(); }));
  // The row's disappearance is waited for separately, so the test does not assume that the cards
  // are rebuilt by the time the change's future is done.
  ASSERT_TRUE(process_until([&] { return !g.card("other")->row("allow-monitor-switch-min-toolbar"); }));
  // Searches all the writes instead of looking at the last one, because the order of the two
  // options' writes is not part of the rule.
  bool sub_off = false;
  for (const auto& c : core.calls_of("mainSetLocalOption"))
    if (c.text(0) == "allow-monitor-switch-min-toolbar" && c.text(1) == "") sub_off = true;  // off is the default
  EXPECT_TRUE(sub_off);
}
}  // namespace
}  // namespace ui_settings

namespace ui_settings {
namespace {
// The Wayland card shows while a screen selection is stored; clearing asks first, and what
// the core answers decides whether the card goes or an error box shows its text.
TEST_F(GeneralTest, TheWaylandCardClearsTheSelectionOnlyOnOkAndShowsTheCoresError) {
  struct Case {
    const char* name;
    const char* press;      // the question's button, or "" for no selection at all
    const char* clear_answer;
    bool card_after;
    const char* error_shown;  // the error box's text, or nullptr for none
  };
  // Cancelling and being refused both keep the card, but only the refusal opens an error box. The
  // angle brackets in its text check that the core's words reach the box unchanged.
  const Case cases[] = {
      {"no selection", "", "", false, nullptr},
      {"cancelled", "Cancel", "", true, nullptr},
      {"cleared", "OK", "", false, nullptr},
      {"refused", "OK", "portal <refused>", true, "portal <refused>"},
  };
  const std::string op = "mainHandleWaylandScreencastRestoreToken";
  ui_core::OverlayLayer layer;  // where the window's dialogs are shown
  layer.setAttached(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    page.reset();
    // The same operation reads the token and clears it, so this answer serves the read made on
    // opening and is replaced before the question is answered.
    core.answers[op] = Value{std::string(*c.press ? "restore-token" : "")};
    GeneralTabState& g = open();
    t->w->dialogs().setOverlayState(&layer);
    ASSERT_TRUE(process_until([&] { return g.waylandKnown().isFinished(); }));
    if (!*c.press) {
      EXPECT_EQ(g.card("wayland"), nullptr);
      continue;
    }
    auto* button = qobject_cast<ButtonRow*>(g.card("wayland")->row("clearWaylandSelection"));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->danger);
    // The core is shared by all the cases and has already recorded their calls and this case's
    // read. The count marks where the calls made after the press begin.
    const std::size_t calls = core.calls_of(op).size();
    button->press();
    // No events are processed between the press and this lookup, so the question has to open
    // within the press itself.
    auto* question = ui_core::testing::open_dialog_content<ui_core::MessageBoxModel>(t->w->dialogs());
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->title, "Confirmation");
    // The core clears and then answers nothing (or its error); a new read finds no selection.
    core.answers[op] = Value{std::string(c.clear_answer)};
    for (QObject* b : question->buttons())
      if (qobject_cast<ui_core::DialogButtonModel*>(b)->label() == QLatin1String(c.press))
        qobject_cast<ui_core::DialogButtonModel*>(b)->press();
    // Finds the box by its title, which tells it from the question, titled "Confirmation". It
    // returns null while no such box is open, so it can also serve as a wait condition.
    auto error_box = [&]() -> ui_core::MessageBoxModel* {
      for (const QString& tag : t->w->dialogs().tags())
        if (auto* m = qobject_cast<ui_core::MessageBoxModel*>(t->w->dialogs().find(tag)->content());
            m && m->title == QLatin1String("Error"))
          return m;
      return nullptr;
    };
    // A refusal is over once its box shows; the other cases are over once no dialog is open and
    // the selection is known. The future is fetched at each check, so one that replaced it after
    // clearing is waited for as well.
    ASSERT_TRUE(process_until([&] {
      return c.error_shown ? error_box() != nullptr
                           : t->w->dialogs().tags().isEmpty() && g.waylandKnown().isFinished();
    }));
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    const auto made = core.calls_of(op);
    // The size is compared first, because after a cancel there may be no call at that index. The
    // first call after the press has to be the clearing one; a read that follows it does not
    // matter.
    const bool cleared = made.size() > calls && made[calls].text(1) == "clear";
    EXPECT_EQ(cleared, std::string(c.press) == "OK");
    EXPECT_EQ(g.card("wayland") != nullptr, c.card_after);
    if (c.error_shown) {
      // Only the error box is open: the question went with it.
      EXPECT_EQ(t->w->dialogs().tags().size(), 1);
      EXPECT_EQ(error_box()->text, c.error_shown);
      // Closes the error box, so that no dialog stays open on the layer the cases share.
      t->w->dialogs().dismissAll();
    }
  }
}
}  // namespace
}  // namespace ui_settings
