// A connection card's rules over a recording core: which buttons the panel offers in each
// state, the permission board's tiles and editability, a toggle shown at once and taken
// back when the core refuses, the header's status, kind and connected time.
#include "ui_cm/cm_card.hpp"

#include <gtest/gtest.h>

#include <QTest>

#include "cm_testing.hpp"
#include "recording_core.hpp"
#include "ui_cm/click_guard.hpp"
#include "ui_models/server_model.hpp"
#include "ui_models/session.hpp"
#include "window_fixture.hpp"

namespace ui_cm {
namespace {

using ui_core::testing::process_until;
using ui_models::ClientFields;

// Builds connection cards over a recording core and compares their buttons, permission tiles,
// header texts and core calls with expected values. The settings a card asks for are plain fields
// of the rig, and make() hands the card callbacks that read them, so a test fills those fields and
// the core's answers before it calls make(). An accept or a toggle changes the client at once,
// while the core calls behind it are awaited with process_until. Connected time is driven by the
// rig's timers.
struct CardRig : testing::CardRig {
  bool canElevate = false;
  QString hideElevate, permChange, privacy = QStringLiteral("[]");
  int minimized = 0;

  explicit CardRig(const char* approveMode = "") {
    // The answer has to be in place before the password model is read below, and that read has to
    // finish before a card is made, or the card could be built without the approve mode under
    // test.
    core.answers["mainGetOption:approve-mode"] = ui_abi::Value{std::string(approveMode)};
    open();
    QFuture<void> read = server->updatePasswordModel();
    process_until([&] { return read.isFinished(); });
  }
  CmCardModel& make(ClientFields f) {
    CardEnv env;
    // The callbacks capture this and read the fields when called, so the rig must stay in place
    // for as long as the card can call them.
    env.canElevate = [this] { return canElevate; };
    env.buildinOption = [this](const QString& key) {
      // Any key but the hide-elevate one gets permChange, so a further option read by the card
      // would receive that value too.
      return key == QLatin1String("hide-elevate-button-in-accept-window") ? hideElevate : permChange;
    };
    env.privacyModeImpls = [this] { return privacy; };
    CmCardModel& made = makeCard(std::move(f), std::move(env));
    made.minimize = [this] { ++minimized; };
    return made;
  }
  // Keeps the board's order, so comparing with a list checks the order of the tiles as well as
  // their names.
  QStringList perms() const {
    QStringList out;
    for (const QVariant& p : card->perms()) out << p.toMap().value("name").toString();
    return out;
  }
};

// An ordinary remote session with none of the kind flags set. The id 7 comes back as the first
// argument of cmLoginRes, and clipboard starts on, so a first toggle must switch it off.
ClientFields remote(bool authorized = false) {
  ClientFields c;
  c.id = 7;
  c.name = "alice";
  c.peerId = "123456789";
  c.authorized = authorized;
  c.keyboard = c.clipboard = true;
  return c;
}

TEST(CmCard, ThePanelOffersTheButtonsOfItsState) {
  struct Case {
    const char* what;
    const char* approve;
    std::function<void(ClientFields&)> client;
    bool canElevate, showElevation;
    const char* hideElevate;
    const char* rows;
  };
  // In the expected strings a bar parts rows and a comma parts the buttons within a row. Elevation
  // needs canElevate and showElevation together and is not offered for a file transfer. The "Y"
  // option removes it from a request but not from an accepted card. A connection that ended before
  // it was accepted keeps the request's buttons; "close" takes authorized and disconnected
  // together.
  const std::vector<Case> cases = {
      {"a request", "", [](ClientFields&) {}, false, false, "", "cancel,accept"},
      {"password only", "password", [](ClientFields&) {}, true, true, "", "cancel"},
      {"elevation offered", "", [](ClientFields&) {}, true, true, "", "acceptElevate|cancel,accept"},
      {"elevation hidden in the request", "", [](ClientFields&) {}, true, true, "Y", "cancel,accept"},
      {"elevation not shown", "", [](ClientFields&) {}, true, false, "", "cancel,accept"},
      {"a file transfer", "", [](ClientFields& c) { c.isFileTransfer = true; }, true, true, "", "cancel,accept"},
      {"ended unaccepted", "", [](ClientFields& c) { c.disconnected = true; }, false, false, "", "cancel,accept"},
      {"accepted", "", [](ClientFields& c) { c.authorized = true; }, false, false, "", "disconnect"},
      {"accepted, elevation hidden in the request", "", [](ClientFields& c) { c.authorized = true; }, true, true,
       "Y", "elevate|disconnect"},
      {"accepted file transfer", "", [](ClientFields& c) { c.authorized = c.isFileTransfer = true; }, true, true, "",
       "disconnect"},
      // The product look shows the call as cards above the rows.
      {"in a call, asked for one, switched", "",
       [](ClientFields& c) { c.authorized = c.inVoiceCall = c.incomingVoiceCall = c.fromSwitch = true; }, false,
       false, "", "switchBack|disconnect"},
      {"ended", "", [](ClientFields& c) { c.authorized = c.disconnected = true; }, true, true, "", "close"},
  };
  for (const Case& c : cases) {
    CardRig r(c.approve);
    r.canElevate = c.canElevate;
    r.hideElevate = c.hideElevate;
    r.server->setShowElevation(c.showElevation);
    // Each case alters a fresh copy of the same request, so its row names just what differs from a
    // plain remote session.
    ClientFields f = remote();
    c.client(f);
    r.make(f);
    EXPECT_EQ(r.rows(), c.rows) << c.what;
  }
}

TEST(CmCard, AcceptAnswersTheCoreAndMinimisesElevateAlsoAsksForElevation) {
  CardRig r;
  r.canElevate = true;
  r.server->setShowElevation(true);
  CmCardModel& card = r.make(remote());
  card.press("acceptElevate");
  EXPECT_TRUE(r.client->authorized);
  EXPECT_EQ(r.minimized, 1);
  EXPECT_FALSE(r.server->showElevation());
  // The core call is recorded later than the press returns, unlike the client and window changes
  // checked above, so it is waited for.
  EXPECT_TRUE(process_until([&] { return r.core.calls_of("cmElevatePortable").size() == 1; }));
  // ASSERT rather than EXPECT, because the next line indexes the first call and must not run on an
  // empty list.
  ASSERT_EQ(r.core.calls_of("cmLoginRes").size(), 1u);
  EXPECT_EQ(std::get<std::int64_t>(r.core.calls_of("cmLoginRes")[0].args[0]), 7);
  EXPECT_EQ(static_cast<int>(card.panelState()), static_cast<int>(PanelState::authorized));
}

TEST(CmCard, CloseOnAnEndedCardClosesTheWindowOnlyWhenTheCoreListsNoneLeft) {
  for (const std::int64_t left : {0, 1}) {
    CardRig r;
    // The count the core reports decides the outcome: 0 must close the window once, 1 must leave
    // it open.
    r.core.answers["cmGetClientsLength"] = ui_abi::Value{left};
    ClientFields f = remote(true);
    f.disconnected = true;
    r.make(f);
    int closed = 0;
    r.card->closeWindow = [&] { ++closed; };
    r.card->press("close");
    ASSERT_TRUE(process_until([&] { return r.core.calls_of("cmGetClientsLength").size() == 1; })) << left;
    // The wait above ends when the count is asked for, not when its answer has been handled. The
    // extra time lets the answer arrive, and lets a wrong close show up when one connection is
    // left.
    QTest::qWait(20);
    EXPECT_EQ(r.core.calls_of("cmRemoveDisconnectedConnection").size(), 1u);
    EXPECT_EQ(closed, left == 0 ? 1 : 0) << left;
  }
}

TEST(CmCard, TheBoardShowsTheTilesOfTheConnectionsKind) {
  struct Case {
    const char* what;
    std::function<void(ClientFields&)> client;
    const char* privacy;
    bool shown;
    QStringList perms;
  };
  const QStringList six = {"keyboard", "clipboard", "audio", "file", "restart", "recording"};
  // A non-empty list of privacy modes adds one tile at the end, but not for a camera, which keeps
  // its two. Where the board is hidden, perms() still returns the six names, so visibility and
  // content are checked apart.
  const std::vector<Case> cases = {
      {"remote", [](ClientFields&) {}, "[]", true, six},
      {"remote with privacy mode", [](ClientFields&) {}, R"([["a","b"]])", true, six + QStringList{"privacy_mode"}},
      {"camera", [](ClientFields& c) { c.isViewCamera = true; }, R"([["a","b"]])", true, {"audio", "recording"}},
      {"file transfer", [](ClientFields& c) { c.isFileTransfer = true; }, "[]", false, six},
      {"terminal", [](ClientFields& c) { c.isTerminal = true; }, "[]", false, six},
      {"port forward", [](ClientFields& c) { c.portForward = "8080"; }, "[]", false, six},
      {"ended", [](ClientFields& c) { c.authorized = c.disconnected = true; }, "[]", false, six},
  };
  for (const Case& c : cases) {
    CardRig r;
    r.privacy = c.privacy;
    ClientFields f = remote();
    c.client(f);
    r.make(f);
    EXPECT_EQ(r.card->showBoard(), c.shown) << c.what;
    EXPECT_EQ(r.perms(), c.perms) << c.what;
  }
}

TEST(CmCard, AToggleShowsAtOnceAndGoesBackWhenTheCoreRefuses) {
  for (const bool refused : {false, true}) {
    CardRig r;
    if (refused) r.core.failures["cmSwitchPermission"] = "no such connection";
    r.make(remote(true));
    r.card->toggle("clipboard");
    // Checked before any events are processed, which proves that the change does not wait for the
    // core.
    EXPECT_FALSE(r.client->clipboard);
    ASSERT_TRUE(process_until([&] { return r.core.calls_of("cmSwitchPermission").size() == 1; }));
    const auto call = r.core.calls_of("cmSwitchPermission")[0];
    EXPECT_EQ(call.text(1), "clipboard");
    EXPECT_EQ(std::get<bool>(call.args[2]), false);
    // The final value equals refused: a refused switch returns clipboard to true, an accepted one
    // leaves it false.
    process_until([&] { return r.client->clipboard == refused; }, std::chrono::seconds(2));
    EXPECT_EQ(r.client->clipboard, refused);
  }
}

TEST(CmCard, ABoardNotEditableTakesNoToggle) {
  CardRig r;
  r.permChange = "N";
  r.make(remote(true));
  EXPECT_FALSE(r.card->editable());
  // The guard is set to disallow as well, yet no click-time check may be recorded below: a board
  // that is not editable must stop the toggle before the core is asked anything.
  r.guard->allowRemote = [] { return false; };
  r.card->toggle("keyboard");
  // That something does not happen cannot be polled for, so a fixed wait gives a stray call time
  // to appear.
  QTest::qWait(50);
  EXPECT_TRUE(r.client->keyboard);
  EXPECT_TRUE(r.core.calls_of("cmCheckClickTime").empty());
  EXPECT_TRUE(r.core.calls_of("cmSwitchPermission").empty());
}

TEST(CmCard, TheHeaderShowsTheStateAndCountsOnlyWhileConnected) {
  CardRig r;
  CmCardModel& card = r.make(remote());
  EXPECT_EQ(card.statusText(), "Request access to your device...");
  EXPECT_EQ(card.statusDot(), "orange");
  EXPECT_FALSE(card.showElapsed());
  EXPECT_FALSE(card.showSideButton());
  // Time spent waiting for acceptance must not count. After these 3 seconds and 3 more once
  // authorized, the header reads 00:00:03, not 00:00:06.
  r.timers.advance(3000);
  EXPECT_EQ(card.elapsedSeconds(), 0);
  r.client->authorized = true;
  r.timers.advance(3000);
  EXPECT_EQ(card.statusText(), "Connected");
  EXPECT_EQ(card.statusDot(), "green");
  EXPECT_EQ(card.elapsedText(), "00:00:03");
  r.client->disconnected = true;
  // The 5 seconds after the end are not added either; the text stays at the time reached while
  // connected.
  r.timers.advance(5000);
  EXPECT_EQ(card.statusText(), "Disconnected");
  EXPECT_EQ(card.statusDot(), "gray");
  EXPECT_EQ(card.elapsedText(), "00:00:03");
}

TEST(CmCard, TheKindShowsAsOnePillAndAsTheClassicLines) {
  CardRig r;
  ClientFields f = remote(true);
  f.isFileTransfer = true;
  // Two kinds at once show the difference: the pill names just the file transfer, while the
  // classic lines list both, file transfer first.
  f.portForward = "8080";
  CmCardModel& card = r.make(f);
  EXPECT_EQ(card.pill().value("text").toString(), "Transfer file");
  EXPECT_EQ(card.kindLines(), (QStringList{"Transfer file", "Port Forward: 8080"}));
  // The file log is the side page of a file transfer.
  EXPECT_TRUE(card.showSideButton());
}

TEST(CmCard, AnAvatarShowsOnlyAsADataImage) {
  CardRig r;
  ClientFields f = remote();
  // A web address gives the fallback picture even though it names an image file.
  f.avatar = "https://example.com/a.png";
  EXPECT_TRUE(r.make(f).avatar()->property("fallback").toBool());
  f.avatar =
      "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
  EXPECT_FALSE(r.make(f).avatar()->property("fallback").toBool());
}

TEST(CmCard, MonogramsAndDurations) {
  // Leading spaces are skipped, a blank or empty name gives a question mark, and upper-casing must
  // work beyond ASCII.
  for (const auto& [name, want] : std::vector<std::pair<QString, QString>>{
           {"alice", "A"}, {"  bob", "B"}, {"   ", "?"}, {"", "?"}, {"émile", "É"}})
    EXPECT_EQ(monogram(name), want) << name.toStdString();
  // 3661 is 1 hour, 1 minute and 1 second. 360000 seconds are 100 hours: hours neither roll over
  // into days nor get cut to two digits.
  for (const auto& [s, want] : std::vector<std::pair<std::int64_t, QString>>{
           {0, "00:00:00"}, {59, "00:00:59"}, {3661, "01:01:01"}, {360000, "100:00:00"}})
    EXPECT_EQ(format_duration(s), want) << s;
}

}  // namespace
}  // namespace ui_cm
