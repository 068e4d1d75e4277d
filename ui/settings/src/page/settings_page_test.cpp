// The page's frame against the recording core: the tabs a build shows, the page's start
// at its tab, the registry entries it holds while it lives, switch2page and the blocks.
#include <gtest/gtest.h>

#include "recording_core.hpp"
#include "ui_settings/settings_page.hpp"
#include "window_fixture.hpp"

namespace ui_settings {
namespace {

using ui_abi::Value;
using ui_core::testing::process_until;

// A case starts from default flags with macOS set and changes what its name says, so a wrong list
// points at one rule. The comparison covers order as well as content: on Windows the printer tab
// stands between account and about, not at the end.
TEST(VisibleTabs, EachFlagHidesItsTabs) {
  struct Case {
    const char* name;
    std::function<void(BuildFlags&)> set;
    QStringList keys;
  };
  const QStringList all{"general", "safety", "network", "display", "account", "about"};
  // The flags overlap: outgoing only takes away just the safety tab, settings disabled takes away
  // safety and network, and incoming only takes away display. The last case joins four flags and
  // leaves about, which none of the cases hides.
  const Case cases[] = {
      {"plain macOS build", [](BuildFlags&) {}, all},
      {"hide general", [](BuildFlags& f) { f.hideGeneral = true; },
       {"safety", "network", "display", "account", "about"}},
      {"hide security", [](BuildFlags& f) { f.hideSecurity = true; },
       {"general", "network", "display", "account", "about"}},
      {"hide network", [](BuildFlags& f) { f.hideNetwork = true; },
       {"general", "safety", "display", "account", "about"}},
      {"outgoing only", [](BuildFlags& f) { f.outgoingOnly = true; },
       {"general", "network", "display", "account", "about"}},
      {"settings disabled", [](BuildFlags& f) { f.disableSettings = true; },
       {"general", "display", "account", "about"}},
      {"incoming only", [](BuildFlags& f) { f.incomingOnly = true; },
       {"general", "safety", "network", "account", "about"}},
      {"account disabled", [](BuildFlags& f) { f.disableAccount = true; },
       {"general", "safety", "network", "display", "about"}},
      {"windows host", [](BuildFlags& f) { f.windows = true; f.macos = false; },
       {"general", "safety", "network", "display", "account", "printer", "about"}},
      {"everything hidden",
       [](BuildFlags& f) { f.hideGeneral = f.disableSettings = f.incomingOnly = f.disableAccount = true; },
       {"about"}},
  };
  for (const Case& c : cases) {
    BuildFlags f;
    // Set before the case's own change, so that the Windows case can clear it again.
    f.macos = true;
    c.set(f);
    EXPECT_EQ(visible_tabs(f), c.keys) << c.name;
  }
}

// The clock is declared before the window that gets a pointer to it, so it outlives that window.
struct PageTest : ::testing::Test {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t;

  // The tab keys are process-wide, so a test clears what an earlier one left. The classic look is
  // answered before the window exists, so nothing the window reads can miss it.
  PageTest() {
    reset_tab_keys_for_testing();
    core.answers["mainGetLocalOption:vqk-classic-ui"] = Value{std::string("Y")};
    t = std::make_unique<ui_core::testing::TestWindow>("main", 0, &clock);
  }
  ~PageTest() override {
    // The window goes first, then the keys are cleared, so nothing of this window is alive when
    // the next test starts.
    t.reset();
    reset_tab_keys_for_testing();
  }
  ui_core::StateRegistry& registry() { return t->w->registry(); }
  // True only while both entries are in the window's registry under these exact types and names.
  bool registered() {
    return registry().is_registered<SettingsPageController>("settingPageController") &&
           registry().is_registered<ui_core::ObservableText>("settingPageTabKey");
  }
};

TEST_F(PageTest, OpensAtItsTabOrTheFirstAndHoldsItsEntriesWhileItLives) {
  struct Case {
    const char* initial;
    const char* selected;
    int index;
  };
  // Six tabs show here, so about has index 5. The printer tab is a known key but not shown, and it
  // falls back to index 0 just as an unknown or an empty key does.
  const Case cases[] = {{"general", "general", 0}, {"safety", "safety", 1}, {"about", "about", 5},
                        {"printer", "general", 0}, {"nonsense", "general", 0}, {"", "general", 0}};
  for (const Case& c : cases) {
    // The pages share one window, so each round after the first also proves that the entries can
    // be registered again once the page before is gone.
    auto page = std::make_unique<SettingsPageState>(*t->w, QString::fromUtf8(c.initial));
    EXPECT_EQ(page->selectedTab(), c.selected) << c.initial;
    EXPECT_EQ(page->controller()->currentIndex(), c.index) << c.initial;
    EXPECT_TRUE(registered());
    page.reset();
    EXPECT_FALSE(registered()) << c.initial;
  }
}

TEST_F(PageTest, HiddenGeneralOpensAtTheNextTab) {
  // The answer must be in place before the page is built. The page is asked for general, which is
  // hidden, and lands on the first key left.
  core.answers["mainGetBuildinOption:hide-general-settings"] = Value{std::string("Y")};
  SettingsPageState page(*t->w, "general");
  EXPECT_EQ(page.selectedTab(), "safety");
  EXPECT_EQ(page.keys().front(), "safety");
}

TEST_F(PageTest, TheControllerAndTheListMoveTheSelectedTab) {
  SettingsPageState page(*t->w, "general");
  // The indices follow the shown keys: general 0, safety 1, network 2, display 3. Moving the
  // controller changes the key, and below, selecting a key moves the controller.
  page.controller()->jumpToPage(2);
  EXPECT_EQ(page.selectedTab(), "network");
  page.controller()->jumpToPage(99);  // beyond the last tab: unchanged
  EXPECT_EQ(page.selectedTab(), "network");
  page.selectTab("display");
  EXPECT_EQ(page.controller()->currentIndex(), 3);
  EXPECT_EQ(page.selectedTab(), "display");
  page.selectTab("printer");  // not shown: nothing moves
  EXPECT_EQ(page.controller()->currentIndex(), 3);
}

TEST_F(PageTest, Switch2pageMovesAnOpenPageOrAddsOne) {
  std::vector<QString> added;
  // Records the keys it is called with, so the list shows which calls of switch2page reached it
  // and in which order.
  auto add = [&](const QString& key) { added.push_back(key); };
  switch2page(*t->w, "safety", add);  // no page: one is added at the key
  EXPECT_EQ(added, std::vector<QString>{"safety"});
  {
    SettingsPageState page(*t->w, "general");
    // The callback is called for an open page too: about is in the list checked after this block,
    // while the refused printer key is not.
    switch2page(*t->w, "about", add);
    EXPECT_EQ(page.selectedTab(), "about");
    EXPECT_EQ(page.controller()->currentIndex(), 5);
    switch2page(*t->w, "printer", add);  // never shown here: nothing happens
    EXPECT_EQ(page.selectedTab(), "about");
  }
  EXPECT_EQ(added, (std::vector<QString>{"safety", "about"}));
  switch2page(*t->w, "display", add);  // the closed page's entries are gone: a new tab
  EXPECT_EQ(added, (std::vector<QString>{"safety", "about", "display"}));
}

TEST_F(PageTest, ARemoteSessionDimsThePageWhileSettingsMayNotChange) {
  core.answers["mainGetLocalOption:allow-remote-config-modification"] = Value{std::string("")};
  SettingsPageState page(*t->w, "general");
  clock.advance(0);
  // The dimming is waited for, as it need not be there when the setter returns.
  t->w->state().setVideoConnCount(1);
  ASSERT_TRUE(process_until([&] { return page.dimmed(); }));
  EXPECT_FALSE(page.writesAllowed());
  // The way back has no wait: the page must be usable as soon as the count is zero, before any
  // event is processed.
  t->w->state().setVideoConnCount(0);
  EXPECT_FALSE(page.dimmed());
  EXPECT_TRUE(page.writesAllowed());
}

}  // namespace
}  // namespace ui_settings
