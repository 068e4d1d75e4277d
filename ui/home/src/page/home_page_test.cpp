// The home page's rules as tables, and its state against the recording core on a fake
// clock: the notice cards, the update address, the boards' copies, the poll and the
// incoming-only window size.
#include <gtest/gtest.h>

#include "recording_core.hpp"
#include "ui_home/home_page.hpp"
#include "window_fixture.hpp"

namespace ui_home {
namespace {

using ui_abi::Value;
using ui_core::testing::process_until;

// Stands in for the translator and returns the key itself, so the tables can expect raw keys such
// as "config_screen" and no language file matters.
QString home_same(const QString& s) { return s; }

TEST(UpdateAddress, OnlyThePinnedBaseAndADottedVersion) {
  // Each row pairs an address with the version it must yield, or nullopt for a refusal. Most
  // refused rows differ from an accepted one in a single piece: scheme, its letter case, host, an
  // extra path part, a prefix, a suffix or an empty component. The row ending in a newline catches
  // a pattern whose end anchor tolerates one, and the row with Arabic-Indic digits catches a digit
  // test that takes any Unicode digit, as QChar::isDigit does.
  const std::pair<const char*, std::optional<const char*>> cases[] = {
      {"https://quillon.app/releases/1.2.3", "1.2.3"},
      {"https://quillon.app/releases/10", "10"},
      {"https://quillon.app/releases/2.0.11.4", "2.0.11.4"},
      {"http://quillon.app/releases/1.2.3", std::nullopt},
      {"HTTPS://quillon.app/releases/1.2.3", std::nullopt},
      {"https://evil.test/releases/1.2.3", std::nullopt},
      {"https://quillon.app.evil.test/releases/1.2.3", std::nullopt},
      {"https://quillon.app@evil.test/releases/1.2.3", std::nullopt},
      {"https://quillon.app/releases/tag/1.2.3", std::nullopt},
      {"https://quillon.app/releases/v1.2.3", std::nullopt},
      {"https://quillon.app/releases/1.2.3-beta", std::nullopt},
      {"https://quillon.app/releases/1..2", std::nullopt},
      {"https://quillon.app/releases/1.2.", std::nullopt},
      {"https://quillon.app/releases/", std::nullopt},
      {"https://quillon.app/releases/1.2.3?x=1", std::nullopt},
      {"https://quillon.app/releases/1.2.3/../../x", std::nullopt},
      {"https://quillon.app/releases/1.2.3\n", std::nullopt},
      {"https://quillon.app/releases/\u0661.\u0662", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [address, version] : cases) {
    auto got = checked_update_version(QString::fromUtf8(address));
    // This must be an ASSERT: if only one side held a value, the comparison below could
    // dereference an empty optional.
    ASSERT_EQ(got.has_value(), version.has_value()) << address;
    if (got) {
      EXPECT_EQ(*got, *version) << address;
    }
  }
  // The way back: the page address is put together from the fixed base and the checked version,
  // not from the address that came in.
  EXPECT_EQ(release_page_address("1.2.3"), kReleasePageBase + "1.2.3");
}

TEST(HelpCards, TheFirstRuleThatAppliesWins) {
  // The facts that the rows start from. The "nothing" row shows that they give an empty box on
  // their own, so whatever card a row gets comes from what its own setter changed.
  CardFacts base;
  base.uriPrefix = "quillon://";
  base.appName = "Quillon";
  base.newVersion = "1.2.3";
  struct Case {
    const char* name;
    std::function<void(CardFacts&)> set;
    CardAction action;
    const char* content;
  };
  // Sets the address alone. Whether the card says Update or Download then depends on the installed
  // fact, which a row adds after calling this.
  auto update = [](CardFacts& f) { f.updateUrl = "https://quillon.app/releases/1.2.3"; };
  // Rows that set several facts pin the order of the rules: "guide" also lacks screen recording,
  // and "screen" also lacks accessibility, yet the earlier rule wins. A closed update card lets
  // the error behind it through. A hidden card does not: "hidden: screen, incoming-only" expects
  // an empty box, although the quit card would show if the permission were granted. Keep both
  // facts in such rows, or they stop proving the order.
  const Case cases[] = {
      {"nothing", [](CardFacts&) {}, CardAction::None, ""},
      {"update installed", [&](CardFacts& f) { update(f); f.installed = true; }, CardAction::Update,
       "new-version-of-{Quillon}-tip (1.2.3)."},
      {"update not installed", update, CardAction::Download, "new-version-of-{Quillon}-tip (1.2.3)."},
      {"update closed", [&](CardFacts& f) { update(f); f.updateCardClosed = true; f.serviceErrorText = "boom"; },
       CardAction::None, "boom"},
      {"update in a custom client", [&](CardFacts& f) { update(f); f.build.customClient = true; },
       CardAction::None, ""},
      {"update under another scheme", [&](CardFacts& f) { update(f); f.uriPrefix = "other://"; },
       CardAction::None, ""},
      {"error", [](CardFacts& f) { f.serviceErrorText = "boom"; }, CardAction::None, "boom"},
      {"guide", [](CardFacts& f) { f.productCached = true; f.permissionsMissing = true; f.screenRecording = false; },
       CardAction::PermissionGuide, ""},
      {"guide not in outgoing-only",
       [](CardFacts& f) { f.productCached = true; f.permissionsMissing = true; f.build.outgoingOnly = true; },
       CardAction::None, ""},
      {"screen", [](CardFacts& f) { f.screenRecording = false; f.accessibility = false; },
       CardAction::ScreenRecording, "config_screen"},
      {"accessibility", [](CardFacts& f) { f.accessibility = false; f.inputMonitoring = false; },
       CardAction::Accessibility, "config_acc"},
      {"input", [](CardFacts& f) { f.inputMonitoring = false; }, CardAction::InputMonitoring, "config_input"},
      {"outgoing-only: input only",
       [](CardFacts& f) { f.build.outgoingOnly = true; f.screenRecording = f.accessibility = f.inputMonitoring = false; },
       CardAction::InputMonitoring, "config_input"},
      {"daemon", [](CardFacts& f) { f.installed = true; f.daemonInstalled = false; }, CardAction::InstallDaemon,
       "install_daemon_tip"},
      {"daemon, service stopped",
       [](CardFacts& f) { f.installed = true; f.daemonInstalled = false; f.serviceStopped = true; }, CardAction::None, ""},
      {"daemon, not installed", [](CardFacts& f) { f.daemonInstalled = false; }, CardAction::None, ""},
      {"daemon, outgoing-only",
       [](CardFacts& f) { f.installed = true; f.daemonInstalled = false; f.build.outgoingOnly = true; },
       CardAction::None, ""},
      {"incoming-only quit", [](CardFacts& f) { f.build.incomingOnly = true; }, CardAction::Quit, ""},
      {"hidden: update", [&](CardFacts& f) { update(f); f.installed = true; f.hideHelpCards = true; },
       CardAction::None, ""},
      {"hidden: error", [](CardFacts& f) { f.serviceErrorText = "boom"; f.hideHelpCards = true; }, CardAction::None, ""},
      {"hidden: screen, incoming-only",
       [](CardFacts& f) { f.screenRecording = false; f.hideHelpCards = true; f.build.incomingOnly = true; },
       CardAction::None, ""},
      {"hidden: daemon stays",
       [](CardFacts& f) { f.installed = true; f.daemonInstalled = false; f.hideHelpCards = true; },
       CardAction::InstallDaemon, "install_daemon_tip"},
      {"hidden: guide stays",
       [](CardFacts& f) { f.productCached = true; f.permissionsMissing = true; f.hideHelpCards = true; },
       CardAction::PermissionGuide, ""},
      {"hidden: quit stays", [](CardFacts& f) { f.build.incomingOnly = true; f.hideHelpCards = true; },
       CardAction::Quit, ""},
  };
  for (const Case& c : cases) {
    // A fresh copy for each row, so that facts set by one row cannot leak into the next.
    CardFacts f = base;
    c.set(f);
    const HelpCard card = buildHelpCards(f, home_same);
    EXPECT_EQ(card.action, c.action) << c.name;
    EXPECT_EQ(card.content, c.content) << c.name;
    // Action None alone does not mean an empty box: the error card has no action but carries text,
    // "boom" here. The whole card is compared with a default one just where the row expects
    // neither.
    if (c.action == CardAction::None && QString(c.content).isEmpty()) {
      EXPECT_EQ(card, HelpCard{}) << c.name;  // an empty box
    }
  }
  // The table looks at action and content; the remaining texts are checked on two sample cards.
  // The update card can be closed by the user, the permission card cannot.
  CardFacts f = base;
  update(f);
  f.installed = true;
  const HelpCard card = buildHelpCards(f, home_same);
  EXPECT_EQ(card.title, "Status");
  EXPECT_EQ(card.button, "Update");
  EXPECT_EQ(card.help, "Changelog");
  EXPECT_TRUE(card.closeButton);
  f = base;
  f.screenRecording = false;
  const HelpCard screen = buildHelpCards(f, home_same);
  EXPECT_EQ(screen.title, "Permissions");
  EXPECT_EQ(screen.button, "Configure");
  EXPECT_EQ(screen.help, "Help");
  EXPECT_EQ(screen.link, "doc_mac_permission");
  EXPECT_FALSE(screen.closeButton);
}

// Holds a page in a test window over a recording core and a fake clock. A test first sets the
// core's answers, then calls open(), and later changes answers and calls poll() to let the page
// see them. The core and the clock are declared first, so they outlive the window and the page
// that use them.
struct HomeStateTest : ::testing::Test {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  std::unique_ptr<DesktopHomePageState> home;
  std::vector<QString> updates;

  HomeStateTest() {
    // The classic look; the product shell is not here yet.
    core.answers["mainGetLocalOption:vqk-classic-ui"] = Value{std::string("Y")};
    core.answers["mainUriPrefixSync"] = Value{std::string("quillon://")};
    core.answers["mainGetNewVersion"] = Value{std::string("1.2.3")};
    core.answers["mainGetAppNameSync"] = Value{std::string("Quillon")};
    // With these granted the page opens with an empty box; a test turns one answer to false to get
    // its card.
    for (const char* p : {"mainIsCanScreenRecording", "mainIsProcessTrusted", "mainIsCanInputMonitoring",
                          "mainIsInstalledDaemon"})
      core.answers[p] = Value{true};
  }
  // May be called again within a test, which replaces both window and page; references from an
  // earlier call, and what its window's services recorded, are gone then. Answers that the first
  // card depends on must be set before the call, because the page reads them while it is built.
  DesktopHomePageState& open() {
    home.reset();  // a page goes before its window
    t = std::make_unique<ui_core::testing::TestWindow>("main", 0, &clock);
    home = std::make_unique<DesktopHomePageState>(*t->w);
    // Records the address in place of starting an update, so a test can tell whether the button
    // passed one on.
    home->handleUpdate = [this](const QString& a) { updates.push_back(a); };
    return *home;
  }
  // Runs one poll directly, without moving the clock, and waits for its future. The core's answers
  // come back asynchronously, so checks made before the future finishes could still see the old
  // card.
  void poll() {
    QFuture<void> f = home->poll();
    EXPECT_TRUE(process_until([&] { return f.isFinished(); }));
  }
  ~HomeStateTest() override {
    home.reset();
    t.reset();
  }
};

TEST_F(HomeStateTest, StartsTheCoreNoteAndTheFlagAndDropsTheFlagAtItsEnd) {
  DesktopHomePageState& h = open();
  // Building the page is enough to send the note, and it is sent once.
  auto common = core.calls_of("mainSetCommon");
  ASSERT_EQ(common.size(), 1u);
  EXPECT_EQ(common[0].text(0), "vqk-turn-refresh");
  EXPECT_EQ(common[0].text(1), "");
  EXPECT_TRUE(t->w->registry().is_registered<ui_core::ObservableBool>("stop-service"));
  EXPECT_NE(h.onlineStatus(), nullptr);
  EXPECT_EQ(h.paneWidth(), 200);
  EXPECT_FALSE(h.shell());
  // The poll runs at once and then every second.
  clock.advance(0);
  // Advancing the clock only fires the timer; the calls it leads to are then waited for by running
  // the event loop. The counts go 1, then 2, one for each poll.
  ASSERT_TRUE(process_until([&] { return core.calls_of("mainGetError").size() == 1; }));
  clock.advance(DesktopHomePageState::kPollMs);
  ASSERT_TRUE(process_until([&] { return core.calls_of("mainGetError").size() == 2; }));
  // A lower bound, unlike the exact counts above, so extra requests for the ID do not fail the
  // test.
  EXPECT_GE(core.calls_of("mainGetMyId").size(), 2u);
  home.reset();
  // The window is still alive here, so it is the page's own end that takes the flag out of the
  // registry.
  EXPECT_FALSE(t->w->registry().is_registered<ui_core::ObservableBool>("stop-service"));
  EXPECT_EQ(clock.pending() > 0, true);  // the server model's tick lives on with the window
}

TEST_F(HomeStateTest, TheErrorAndStopServiceRebuildTheCards) {
  DesktopHomePageState& h = open();
  core.answers["mainGetError"] = Value{std::string("service failed")};
  poll();
  EXPECT_EQ(h.cardContent(), "service failed");
  // The error goes and the daemon becomes missing in the same poll, so the box changes straight
  // from one card to the other without the page being opened again.
  core.answers["mainGetError"] = Value{std::string("")};
  core.answers["mainIsInstalled"] = Value{true};
  core.answers["mainIsInstalledDaemon"] = Value{false};
  poll();
  EXPECT_EQ(h.card().action, CardAction::InstallDaemon);
  // Everything else still asks for the daemon card; the stopped service alone empties the box.
  core.answers["mainGetOption:stop-service"] = Value{std::string("Y")};
  poll();
  EXPECT_TRUE(h.serviceStopped());
  EXPECT_EQ(h.card(), HelpCard{});
  h.cardButtonPressed();  // an empty box does nothing
}

TEST_F(HomeStateTest, AGrantedPermissionRemovesItsCardAtTheNextPoll) {
  struct Case {
    const char* op;
    CardAction action;
    // Points at the page's flag for this permission, so one loop can check three different
    // members.
    bool DesktopHomePageState::*awaiting;
  };
  const Case cases[] = {
      {"mainIsCanScreenRecording", CardAction::ScreenRecording, &DesktopHomePageState::awaitingScreenRecording},
      {"mainIsProcessTrusted", CardAction::Accessibility, &DesktopHomePageState::awaitingAccessibility},
      {"mainIsCanInputMonitoring", CardAction::InputMonitoring, &DesktopHomePageState::awaitingInputMonitoring},
  };
  for (const Case& c : cases) {
    // One permission is missing per turn. It is granted again at the end of the turn, so the next
    // turn starts with the others in place and gets its own card.
    core.answers[c.op] = Value{false};
    DesktopHomePageState& h = open();
    ASSERT_EQ(h.card().action, c.action) << c.op;
    // Opening the page has already asked for the permission. Clearing the record leaves the
    // button's call as the one counted below.
    core.seen.clear();
    h.cardButtonPressed();
    auto asked = core.calls_of(c.op);
    ASSERT_EQ(asked.size(), 1u) << c.op;
    ASSERT_EQ(asked[0].args.size(), 1u);
    EXPECT_EQ(std::get<bool>(asked[0].args[0]), true) << c.op;  // with the prompt
    EXPECT_TRUE(h.*c.awaiting);
    // A poll that still finds the permission missing must keep the card; the awaiting flag falls
    // only once the core answers true.
    poll();
    EXPECT_EQ(h.card().action, c.action) << c.op;  // not granted yet
    core.answers[c.op] = Value{true};
    poll();
    EXPECT_FALSE(h.*c.awaiting);
    EXPECT_EQ(h.card(), HelpCard{}) << c.op;
    h.cardHelpPressed();
  }
  ASSERT_EQ(t->services.urls.opened.size(), 0u);  // the help links were pressed while no card showed
}

TEST_F(HomeStateTest, TheUpdateCardActsOnlyOnAPinnedAddressAndStaysClosed) {
  core.answers["mainIsInstalled"] = Value{true};
  DesktopHomePageState& h = open();
  // The card follows the window's state at once; no poll is needed between setting the address and
  // reading the card.
  t->w->state().setUpdateUrl("https://quillon.app/releases/1.2.3");
  ASSERT_EQ(h.card().action, CardAction::Update);
  h.cardButtonPressed();
  h.cardHelpPressed();
  // The button passes on the address as it came, while the help link opens a page built from the
  // version, here 1.2.3.
  EXPECT_EQ(updates, std::vector<QString>{"https://quillon.app/releases/1.2.3"});
  ASSERT_EQ(t->services.urls.opened.size(), 1u);
  EXPECT_EQ(t->services.urls.opened[0], QUrl(kReleasePageBase + "1.2.3"));

  // The card still appears for these addresses, since the rules for the box do not judge them; it
  // is the press that refuses. Both counts therefore stay at the 1 left by the good address above.
  for (const char* bad : {"https://evil.test/releases/1.2.3", "http://quillon.app/releases/1.2.3",
                          "https://quillon.app/releases/1.2.3;rm", "https://quillon.app/releases/tag/1.2.3"}) {
    t->w->state().setUpdateUrl(bad);
    ASSERT_EQ(h.card().action, CardAction::Update) << bad;
    h.cardButtonPressed();
    h.cardHelpPressed();
    EXPECT_EQ(updates.size(), 1u) << bad;
    EXPECT_EQ(t->services.urls.opened.size(), 1u) << bad;
    // Clears any dialog that the refused presses left open, so that each address starts from the
    // same state.
    t->w->dialogs().dismissAll();
  }
  h.cardClosed();
  EXPECT_EQ(h.card(), HelpCard{});
  // Closing covers later versions too: going from 1.2.3 to 1.2.4 does not bring the card back. The
  // box is still free for other notices, as the error below shows.
  t->w->state().setUpdateUrl("https://quillon.app/releases/1.2.4");
  EXPECT_EQ(h.card(), HelpCard{});
  core.answers["mainGetError"] = Value{std::string("service failed")};
  poll();
  EXPECT_EQ(h.cardContent(), "service failed");
}

TEST_F(HomeStateTest, DownloadOpensTheDownloadPageForAPinnedAddressOnly) {
  DesktopHomePageState& h = open();
  // No answer says the app is installed, so the same state that gave Update before gives Download
  // here.
  t->w->state().setUpdateUrl("https://evil.test/releases/1.2.3");
  ASSERT_EQ(h.card().action, CardAction::Download);
  h.cardButtonPressed();
  EXPECT_TRUE(t->services.urls.opened.empty());
  t->w->dialogs().dismissAll();
  t->w->state().setUpdateUrl("https://quillon.app/releases/1.2.3");
  h.cardButtonPressed();
  ASSERT_EQ(t->services.urls.opened.size(), 1u);
  // The address only decides whether the press is allowed; the page opened is a constant and does
  // not carry the version.
  EXPECT_EQ(t->services.urls.opened[0], QUrl(kDownloadPage));
}

TEST_F(HomeStateTest, CopiesTheIdAndAPasswordThatCanBeUsed) {
  core.answers["mainGetMyId"] = Value{std::string("123456789")};
  core.answers["mainGetTemporaryPassword"] = Value{std::string("pw1234")};
  DesktopHomePageState& h = open();
  auto& server = t->w->globalFFI()->model<ui_models::ServerModel>(*t->w);
  // Loads the ID and password into the model the page reads, instead of waiting for the model's
  // own tick.
  QFuture<void> f = server.fetchID();
  QFuture<void> g = server.updatePasswordModel();
  ASSERT_TRUE(process_until([&] { return f.isFinished() && g.isFinished(); }));
  h.copyId();
  h.copyPassword();
  // The ID is copied as it is displayed, in groups of three: 123456789 becomes "123 456 789".
  EXPECT_EQ(t->services.clipboard.texts, (std::vector<QString>{"123 456 789", "pw1234"}));
  EXPECT_TRUE(h.showOneTime());
  // Each turn sets one option and blanks the other, so either one must be enough by itself to
  // withdraw the one-time password. The clipboard count stays at 2, the ID and the password copied
  // above.
  for (const char* mode : {"approve-mode", "verification-method"}) {
    core.answers["mainGetOption:approve-mode"] = Value{std::string(mode == std::string("approve-mode") ? "click" : "")};
    core.answers["mainGetOption:verification-method"] =
        Value{std::string(mode == std::string("approve-mode") ? "" : "use-permanent-password")};
    QFuture<void> r = server.updatePasswordModel();
    ASSERT_TRUE(process_until([&] { return r.isFinished(); }));
    EXPECT_FALSE(h.showOneTime()) << mode;
    h.copyPassword();
    EXPECT_EQ(t->services.clipboard.texts.size(), 2u) << mode;
  }
  core.seen.clear();
  h.refreshPassword();
  EXPECT_EQ(core.calls_of("mainUpdateTemporaryPassword").size(), 1u);
}

TEST_F(HomeStateTest, BuildKinds) {
  core.answers["isOutgoingOnly"] = Value{true};
  // Two permissions are missing, but an outgoing-only build skips screen recording, so the input
  // card comes up.
  core.answers["mainIsCanInputMonitoring"] = Value{false};
  core.answers["mainIsCanScreenRecording"] = Value{false};
  DesktopHomePageState& h = open();
  EXPECT_TRUE(h.outgoingOnly());
  EXPECT_EQ(h.onlineStatus(), nullptr);
  EXPECT_EQ(h.card().action, CardAction::InputMonitoring);
  std::vector<QString> tabs;
  h.openSettings = [&](const QString& tab) { tabs.push_back(tab); };
  h.openSettingsFromGear();
  h.changePassword();
  // The gear opens the settings without naming a tab; changing the password asks for the "safety"
  // tab.
  EXPECT_EQ(tabs, (std::vector<QString>{"", "safety"}));
  home.reset();
  core.answers["isOutgoingOnly"] = Value{false};
  core.answers["isIncomingOnly"] = Value{true};
  // The permissions are granted again because a missing one would take the box before the quit
  // card.
  core.answers["mainIsCanInputMonitoring"] = Value{true};
  core.answers["mainIsCanScreenRecording"] = Value{true};
  DesktopHomePageState& in = open();
  EXPECT_TRUE(in.incomingOnly());
  EXPECT_FALSE(in.shell());
  EXPECT_EQ(in.paneWidth(), 280);
  EXPECT_EQ(in.card().action, CardAction::Quit);
  int quits = 0;
  in.quitApp = [&] { ++quits; };
  in.cardButtonPressed();
  EXPECT_EQ(quits, 1);
}

TEST_F(HomeStateTest, AnIncomingOnlyWindowFollowsItsContent) {
  core.answers["isIncomingOnly"] = Value{true};
  DesktopHomePageState& h = open();
  std::vector<QSizeF> sizes;
  h.setWindowSize = [&](QSizeF s) { sizes.push_back(s); };
  h.contentMeasured(280, 300);  // the first frame, the default size: nothing to do
  EXPECT_TRUE(sizes.empty());
  // The window gets the content's size plus 2 in width and 38 in height: 280 by 420 becomes 282 by
  // 458. The two further calls have the same content to go by and must not send the size again,
  // hence a single entry.
  h.contentMeasured(280, 420);
  h.updateWindowSize();
  h.updateWindowSize();
  EXPECT_EQ(sizes, (std::vector<QSizeF>{QSizeF(282, 458)}));
}

}  // namespace
}  // namespace ui_home
