// The Network tab: its one row by the build, the lock of an installed app (nothing is
// written through it until the administrator check or the PIN opens it), a fixed key.
#include "network_tab.hpp"

#include <gtest/gtest.h>

#include "display/store_core_testing.hpp"
#include "ui_settings/settings_page.hpp"
#include "window_fixture.hpp"

namespace ui_settings {
namespace {

using ui_abi::Value;
using ui_core::testing::process_until;

// The facts are listed as hidden, fixed, locked. So {false, false, true} is a locked row: shown,
// but its switch takes no change.
TEST(NetworkRowsRule, ShownUnlessHiddenAndActiveUnlessLockedOrFixed) {
  struct Case {
    NetworkFacts facts;
    NetworkRows rows;
  };
  const Case cases[] = {{{false, false, false}, {true, true}},
                        {{false, false, true}, {true, false}},
                        {{false, true, false}, {true, false}},
                        {{true, false, false}, {false, false}}};
  for (const Case& c : cases) EXPECT_EQ(network_rows(c.facts), c.rows);
}

// The window is made in the constructor and the page in open(). An answer set at the start of a
// test is therefore seen by the page, but comes too late for the window's own construction.
struct NetworkTest : ::testing::Test {
  testing::StoreCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  std::unique_ptr<SettingsPageState> page;
  NetworkTest() {
    reset_tab_keys_for_testing();
    core.set("mainGetLocalOption", "vqk-classic-ui", "Y");
    t = std::make_unique<ui_core::testing::TestWindow>("main", 0, &clock);
  }
  ~NetworkTest() override {
    page.reset();
    t.reset();
    reset_tab_keys_for_testing();
  }
  NetworkTabState& open() {
    page = std::make_unique<SettingsPageState>(*t->w, QStringLiteral("network"));
    return *qobject_cast<NetworkTabState*>(page->tabState(QStringLiteral("network")));
  }
  // Looks the row up on each use, because a toggle rebuilds the cards and a kept pointer could be
  // stale. Null means that there is no card or no such row.
  OptionCheckBox* websocket(NetworkTabState& s) {
    SettingsCard* c = s.card(QStringLiteral("network"));
    return c ? qobject_cast<OptionCheckBox*>(c->row(QStringLiteral("allow-websocket"))) : nullptr;
  }
  void settle() { testing::settle(); }
};

TEST_F(NetworkTest, AnInstalledAppOpensLockedAndWritesNothingUntilTheAdministratorUnlocks) {
  // The tab passes the installed flag to its base as the initial lock, so this has to be set
  // before open().
  core.answers["mainIsInstalled"] = Value{true};
  NetworkTabState& s = open();
  EXPECT_TRUE(s.locked());
  ASSERT_TRUE(websocket(s));
  EXPECT_FALSE(websocket(s)->active());
  websocket(s)->toggle();
  settle();
  EXPECT_TRUE(core.calls_of("mainSetOption").empty());
  // The administrator check refuses: still locked.
  s.unlock();
  settle();
  EXPECT_TRUE(s.locked());
  core.answers["mainCheckSuperUserPermission"] = Value{true};
  s.unlock();
  ASSERT_TRUE(process_until([&] { return !s.locked(); }));
  ASSERT_TRUE(websocket(s)->active());
  websocket(s)->toggle();
  settle();
  // The list holds exactly one value, which also proves that the toggle made under the lock was
  // not kept and written later.
  EXPECT_EQ(core.written("mainSetOption", "allow-websocket"), std::vector<std::string>{"Y"});
  EXPECT_TRUE(websocket(s)->value());
}

// A fixed option still shows its stored value, here on, and only refuses changes.
TEST_F(NetworkTest, NotInstalledOpensUnlockedAndAFixedKeyStaysInactive) {
  core.set("mainGetOptionSync", "allow-websocket", "Y");
  core.answers["mainIsOptionFixed:allow-websocket"] = Value{true};
  NetworkTabState& s = open();
  EXPECT_FALSE(s.locked());
  EXPECT_TRUE(websocket(s)->value());
  EXPECT_FALSE(websocket(s)->active());
  EXPECT_TRUE(websocket(s)->tip().contains(QStringLiteral("\n\n")));
}

// This key hides the row and not the tab, so open() still finds a tab state, with no cards in it.
TEST_F(NetworkTest, HiddenWebsocketSettingsLeaveNoCard) {
  core.set("mainGetBuildinOption", "hide-websocket-settings", "Y");
  EXPECT_TRUE(open().cards().isEmpty());
}

}  // namespace
}  // namespace ui_settings
