// The Security tab: the access mode's rules, the whitelist test, and the tab over the
// recording core, locked on an installed app until the administrator answers.
#include <gtest/gtest.h>

#include "recording_core.hpp"
#include "security_tab.hpp"
#include "ui_home/security_dialogs.hpp"
#include "window_fixture.hpp"

namespace ui_settings {
namespace {

using ui_abi::Value;
using ui_core::testing::process_until;

// The three free functions need neither a core nor a window, so this is a plain TEST. The option
// must match exactly: "Full" with a capital falls to custom, just as an empty or unknown text
// does.
TEST(AccessModes, UnknownIsCustomAndFullAndViewForceEveryBox) {
  EXPECT_EQ(access_mode_of("full"), AccessMode::full);
  EXPECT_EQ(access_mode_of("view"), AccessMode::view);
  for (const char* other : {"", "custom", "Full", "x"}) EXPECT_EQ(access_mode_of(other), AccessMode::custom) << other;
  for (const auto& [mode, fake] : {std::pair{AccessMode::full, std::optional<bool>(true)},
                                   std::pair{AccessMode::view, std::optional<bool>(false)},
                                   std::pair{AccessMode::custom, std::optional<bool>()}}) {
    const auto rows = permission_rows(mode, true);
    ASSERT_EQ(rows.size(), 10u);
    // The optionals are compared whole, so view's forced false and custom's empty value count as
    // different: a custom row forced to unticked would fail here.
    for (const auto& r : rows) EXPECT_EQ(r.fake, fake) << r.key.toStdString();
  }
  // One row depends on the privacy modes: ten rows with them, nine without.
  EXPECT_EQ(permission_rows(AccessMode::custom, false).size(), 9u);
  EXPECT_FALSE(whitelist_in_use(""));
  EXPECT_FALSE(whitelist_in_use(","));
  EXPECT_TRUE(whitelist_in_use("10.0.0.1"));
}

// The core and the clock are declared first and so outlive the window and the page built over
// them. A test puts its answers in before open(), keyed by the call alone or by "call:argument".
struct SecurityTest : ::testing::Test {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  std::unique_ptr<SettingsPageState> page;
  SecurityTest() {
    // The keys are reset at both ends, so a test neither inherits tab keys nor leaves any behind.
    reset_tab_keys_for_testing();
    core.answers["mainGetLocalOption:vqk-classic-ui"] = Value{std::string("Y")};
  }
  SecurityTabState& open() {
    // The old page refers to the old window, so it goes before the next line replaces that window.
    // Each call therefore ends the life of the state that an earlier open() returned.
    page.reset();
    t = std::make_unique<ui_core::testing::TestWindow>("main", 0, &clock);
    page = std::make_unique<SettingsPageState>(*t->w, "safety");
    return *qobject_cast<SecurityTabState*>(page->tabState("safety"));
  }
  ~SecurityTest() override {
    // Members would be destroyed in this order anyway; doing it by hand puts the key reset after
    // both are gone.
    page.reset();
    t.reset();
    reset_tab_keys_for_testing();
  }
  // Both option stores are counted, so zero means that a refused change reached neither of them.
  std::size_t writes() const { return core.calls_of("mainSetOption").size() + core.calls_of("mainSetLocalOption").size(); }
};

TEST_F(SecurityTest, NotInstalledOpensUnlockedWithoutTheInstalledRows) {
  SecurityTabState& s = open();
  EXPECT_FALSE(s.locked());
  EXPECT_EQ(s.card("more")->row("allow-only-conn-window-open"), nullptr);
  EXPECT_EQ(s.card("more")->row("unlockPin"), nullptr);
  EXPECT_NE(s.card("more")->row("direct-server"), nullptr);
}

TEST_F(SecurityTest, FullAccessTicksEveryPermissionAndGreysIt) {
  core.answers["mainGetOptionSync:access-mode"] = Value{std::string("full")};
  // The stored "N" contradicts the mode on purpose: a ticked box can then only come from full
  // access, not from the option.
  core.answers["mainGetOptionSync:enable-audio"] = Value{std::string("N")};
  SecurityTabState& s = open();
  auto* audio = qobject_cast<OptionCheckBox*>(s.card("permissions")->row("enable-audio"));
  ASSERT_NE(audio, nullptr);
  EXPECT_TRUE(audio->value());
  EXPECT_FALSE(audio->active());
}

TEST_F(SecurityTest, InstalledStartsLockedRefusesWritesAndOnlyAGrantedCheckUnlocks) {
  core.answers["mainIsInstalled"] = Value{true};
  core.answers["mainCheckSuperUserPermission"] = Value{false};
  SecurityTabState& s = open();
  ASSERT_TRUE(s.locked());
  EXPECT_NE(s.card("more")->row("allow-only-conn-window-open"), nullptr);
  auto* lan = qobject_cast<OptionCheckBox*>(s.card("more")->row("enable-lan-discovery"));
  EXPECT_FALSE(lan->active());
  // change() is called directly, past the greyed box, so the refusal has to come from the row's
  // own logic. Its future finishes all the same, and waiting for it keeps the zero count below
  // from being read too early.
  ASSERT_TRUE(process_until([&] { return lan->change(true).isFinished(); }));
  qobject_cast<CheckRow*>(s.card("more")->row("whitelist"))->tap();
  qobject_cast<CheckRow*>(s.card("2fa")->row("2fa"))->tap();
  EXPECT_EQ(writes(), 0u);
  // A refused administrator check keeps it locked.
  s.unlock();
  ASSERT_TRUE(process_until([&] { return core.calls_of("mainCheckSuperUserPermission").size() == 1; }));
  // The call is recorded before its answer has been handled. These turns of the event loop give a
  // mistaken unlock the time to show.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(s.locked());
  EXPECT_EQ(writes(), 0u);
  // A granted one unlocks for the life of the tab's state.
  core.answers["mainCheckSuperUserPermission"] = Value{true};
  s.unlock();
  // The recorder keeps the refused call, so the second check brings the count to 2.
  ASSERT_TRUE(process_until([&] { return core.calls_of("mainCheckSuperUserPermission").size() == 2; }));
  ASSERT_TRUE(process_until([&] { return !s.locked(); }));
  // The row is looked up again, so the test does not rely on the cards from before the unlock
  // still being there.
  lan = qobject_cast<OptionCheckBox*>(s.card("more")->row("enable-lan-discovery"));
  EXPECT_TRUE(lan->active());
  QFuture<void> written = lan->change(true);
  ASSERT_TRUE(process_until([&] { return written.isFinished(); }));
  // Exactly one: the change refused while locked must not be written late, after the unlock.
  // Argument 0 is the key, argument 1 the value.
  ASSERT_EQ(core.calls_of("mainSetOption").size(), 1u);
  EXPECT_EQ(core.calls_of("mainSetOption")[0].text(0), "enable-lan-discovery");
}

TEST_F(SecurityTest, TwoFaOnShowsTheBotAndTrustedRows) {
  SecurityTabState& off = open();
  EXPECT_EQ(off.card("2fa")->rows().size(), 1);
  core.answers["mainHasValid2FaSync"] = Value{true};
  core.answers["mainGetOptionSync:enable-trusted-devices"] = Value{std::string("Y")};
  // The new answers are in place before this tab is built. The call also destroys the page that
  // `off` refers to, so `off` must not be used from here on.
  SecurityTabState& on = open();
  EXPECT_NE(on.card("2fa")->row("bot"), nullptr);
  EXPECT_NE(on.card("2fa")->row("enable-trusted-devices"), nullptr);
  EXPECT_NE(on.card("2fa")->row("manageTrustedDevices"), nullptr);
}

TEST_F(SecurityTest, APortSubRowFollowsItsSwitch) {
  core.answers["mainGetOptionSync:direct-server"] = Value{std::string("Y")};
  core.answers["mainGetOptionSync:direct-access-port"] = Value{std::string("21118")};
  SecurityTabState& s = open();
  auto* port = qobject_cast<NumberRow*>(s.card("more")->row("direct-access-port"));
  ASSERT_NE(port, nullptr);
  // edit() tells whether the text is acceptable: "01" is refused, "8080" taken. The write is
  // looked for only after apply().
  EXPECT_FALSE(port->edit("01"));
  EXPECT_TRUE(port->edit("8080"));
  port->apply();
  ASSERT_TRUE(process_until([&] { return !core.calls_of("mainSetOption").empty(); }));
  EXPECT_EQ(core.calls_of("mainSetOption")[0].text(1), "8080");
  // The other switch with a number under it has no "Y" stored, so its sub-row is not built.
  EXPECT_EQ(s.card("more")->row("auto-disconnect-timeout"), nullptr);
}

}  // namespace
}  // namespace ui_settings

namespace ui_settings {
namespace {
// With an unlock PIN stored, the lock asks for it instead of the administrator: a wrong PIN
// keeps the tab locked and writing nothing, the right one unlocks it.
TEST_F(SecurityTest, AStoredUnlockPinIsAskedForAndOnlyTheRightOneUnlocks) {
  core.answers["mainIsInstalled"] = Value{true};
  core.answers["mainGetUnlockPin"] = Value{std::string("2468")};
  ui_core::OverlayLayer layer;  // where the window's dialogs are shown
  layer.setAttached(true);
  SecurityTabState& s = open();
  // The window exists only after open(), and the layer has to be set before unlock() shows a
  // dialog on it.
  t->w->dialogs().setOverlayState(&layer);
  ASSERT_TRUE(s.locked());
  // The wrong PIN comes first, while the tab is still locked. The second has spaces around it and
  // must still unlock, so " 2468 " has to count as the stored "2468".
  for (const char* typed : {"1357", " 2468 "}) {
    SCOPED_TRACE(typed);
    s.unlock();
    auto* ask = ui_core::testing::open_dialog_content<ui_home::CheckUnlockPinModel>(t->w->dialogs());
    ASSERT_NE(ask, nullptr);
    ask->pinField().text = QString::fromLatin1(typed);
    ask->submit();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    if (QLatin1String(typed) == QLatin1String("1357")) {
      EXPECT_TRUE(s.locked());
      EXPECT_FALSE(ask->pinField().error_text.isEmpty());
      auto* lan = qobject_cast<OptionCheckBox*>(s.card("more")->row("enable-lan-discovery"));
      QFuture<void> refused = lan->change(true);
      ASSERT_TRUE(process_until([&] { return refused.isFinished(); }));
      EXPECT_EQ(writes(), 0u);
      // A wrong PIN leaves the dialog open with its error. It is closed, and its closing waited
      // for, so that the next pass finds its own dialog and not this one.
      ask->cancel();
      ASSERT_TRUE(process_until([&] { return t->w->dialogs().tags().isEmpty(); }));
    }
  }
  ASSERT_TRUE(process_until([&] { return !s.locked(); }));
  // With a PIN stored, the administrator check is not even tried as a second way in.
  EXPECT_TRUE(core.calls_of("mainCheckSuperUserPermission").empty());
  auto* lan = qobject_cast<OptionCheckBox*>(s.card("more")->row("enable-lan-discovery"));
  QFuture<void> written = lan->change(true);
  ASSERT_TRUE(process_until([&] { return written.isFinished(); }));
  // The count runs from the start of the test, so it also shows that the change refused after the
  // wrong PIN was never written.
  EXPECT_EQ(writes(), 1u);
}
}  // namespace
}  // namespace ui_settings
