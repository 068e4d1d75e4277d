// The call HUD of a session window against the recording core on a fake clock: what it
// shows for each call state, a refused call that never shows the running card, the running
// card's count starting when the call connects, and its hang-up; then drawn offscreen over
// a page, and for a person on a virtual display in both themes
// (build/ui-screenshots/chat/call-hud-*.png).
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QTest>

#include "toolbar/toolbar_testing.hpp"
#include "ui_core_testing.hpp"
#include "ui_models/session.hpp"
#include "ui_models/voice_call.hpp"
#include "ui_remote/call_hud.hpp"
#include "view_testing.hpp"
#include "window_fixture.hpp"

namespace ui_remote {
namespace call_hud_test {

using ui_core::testing::process_until;
using ui_core::testing::shown_item;
using ui_models::VoiceCallModel;
using ui_models::VoiceCallStatus;

// A session window on a recording core and a fake clock. The core and clock are declared before
// the window and the session, so they exist first and are destroyed last.
struct HudWindow {
  testing::ToolbarCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  std::unique_ptr<ui_models::FFI> session;
  explicit HudWindow(bool dark = false) {
    // The window takes its timers from the fake clock, so call time moves on when a test advances
    // it and not while it waits.
    t = std::make_unique<ui_core::testing::TestWindow>("remote", 9, &clock);
    EXPECT_TRUE(t->show());
    t->w->theme().setDark(dark);
    session = std::make_unique<ui_models::FFI>(*t->w);
    session->id = QStringLiteral("123456789");
  }
  // The session was built on the window, so it has to go first.
  ~HudWindow() {
    session.reset();
    t.reset();
  }
  QQuickItem* page() const { return qvariant_cast<QQuickItem*>(t->view->property("page")); }
  // Changes the same model the HUD listens to. The state tests read the HUD straight after this,
  // without running the event loop.
  void set(VoiceCallStatus s) { VoiceCallModel::of(*session).setStatus(s); }
};

TEST(CallHud, ShowsOneCardOnlyWhileTheCallIsAskedForOrRuns) {
  HudWindow h;
  ASSERT_TRUE(h.t->w->product());
  // With no parent the HUD makes no view item, so this covers its state alone.
  VqkCallHud hud(*h.session, nullptr);
  // The rows run in order on one HUD, so each also tests the step from the row before: connected
  // to incoming has to take the card away, and incoming to notStarted has to keep it away.
  const struct Case {
    VoiceCallStatus status;
    bool shown;
    const char* title;
    const char* subtitle;
    bool timer;
    QRgb accent;
  } cases[] = {
      {VoiceCallStatus::notStarted, false, "", "", false, 0},
      {VoiceCallStatus::waitingForResponse, true, "Calling…", "Waiting for answer", false, 0xFF007AFF},
      {VoiceCallStatus::connected, true, "On a voice call", "123456789", true, 0xFF34C759},
      {VoiceCallStatus::incoming, false, "", "", false, 0},
      {VoiceCallStatus::notStarted, false, "", "", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.status));
    h.set(c.status);
    EXPECT_EQ(hud.shown(), c.shown);
    EXPECT_EQ(hud.title(), QString::fromUtf8(c.title));
    EXPECT_EQ(hud.subtitle(), QString::fromUtf8(c.subtitle));
    EXPECT_EQ(hud.showTimer(), c.timer);
    EXPECT_EQ(hud.timer() != nullptr, c.timer);
    // A hidden card has no accent to compare; the 0 in those rows is a filler.
    if (c.shown) {
      EXPECT_EQ(hud.accent().rgba(), c.accent);
    }
  }
}

TEST(CallHud, ARefusedCallGoesFromCallingToNothingWithoutTheRunningCard) {
  HudWindow h;
  VqkCallHud hud(*h.session, nullptr);
  std::vector<QString> titles;
  // Connected after the HUD is built, so the update in its constructor is not recorded.
  QObject::connect(&hud, &VqkCallHud::changed, [&] { titles.push_back(hud.title()); });
  h.set(VoiceCallStatus::waitingForResponse);
  h.set(VoiceCallStatus::notStarted);
  // One title per change: the calling card, then the empty title of no card. If the running card
  // showed even briefly, there would be a third entry.
  EXPECT_EQ(titles, (std::vector<QString>{QString::fromUtf8("Calling…"), QString()}));
  EXPECT_FALSE(hud.shown());
}

TEST(CallHud, TheRunningCardCountsFromTheConnectionAndPastAnHour) {
  HudWindow h;
  VqkCallHud hud(*h.session, nullptr);
  h.set(VoiceCallStatus::waitingForResponse);
  // Ten seconds of ringing must not count, since the timer is created with the running card and
  // not with the calling one.
  h.clock.advance(10'000);
  h.set(VoiceCallStatus::connected);
  // Asks the HUD for its timer each time. The timer is destroyed when the running card goes and a
  // new one is made for the next call, so a kept pointer would dangle.
  auto text = [&] { return qobject_cast<ui_models::CallTimer*>(hud.timer())->text(); };
  EXPECT_EQ(text(), QStringLiteral("00:00"));
  h.clock.advance(7'000);
  EXPECT_EQ(text(), QStringLiteral("00:07"));
  // Seven seconds have already passed, so this adds 3660 - 7 + 5 = 3658 and reaches 3665 seconds:
  // 61 minutes and 5 seconds. Minutes run on past 59 instead of turning into hours.
  h.clock.advance((61 * 60 - 7 + 5) * 1000);
  EXPECT_EQ(text(), QStringLiteral("61:05"));
  // A call after this one counts from zero again.
  h.set(VoiceCallStatus::notStarted);
  // The step through notStarted has dropped the old timer, so connecting builds a new one.
  h.set(VoiceCallStatus::waitingForResponse);
  h.set(VoiceCallStatus::connected);
  EXPECT_EQ(text(), QStringLiteral("00:00"));
}

TEST(CallHud, HangingUpAsksTheCoreAndWaitsForItsEvent) {
  HudWindow h;
  VqkCallHud hud(*h.session, nullptr);
  h.set(VoiceCallStatus::connected);
  hud.hangUp();
  ASSERT_TRUE(process_until([&] { return h.core.calls_of("sessionCloseVoiceCall").size() == 1; }));
  const std::string sent = h.core.calls_of("sessionCloseVoiceCall")[0].text(0);
  // The session id is recorded as raw bytes in the RFC 4122 layout, so it is turned back into a
  // QUuid before comparing.
  EXPECT_EQ(QUuid::fromRfc4122(QByteArrayView(sent.data(), static_cast<qsizetype>(sent.size()))), h.session->session());
  // Only the peer's event ends it.
  EXPECT_TRUE(hud.shown());
}

// The view over a page: the card with its texts while the call is asked for and runs, its
// button hanging up, and nothing once the call is over.
TEST(CallHud, DrawnOverThePageFollowsTheCall) {
  HudWindow h;
  VqkCallHud hud(*h.session, h.page());
  ASSERT_TRUE(hud.item());
  QQuickWindow* view = h.t->view.get();
  // Looks the title up anew on each poll, so a card that is not shown yet gives false and the wait
  // goes on.
  auto titled = [&](const char* title) {
    QQuickItem* t = shown_item(view, "callTitle");
    return t && t->property("text").toString() == QString::fromUtf8(title);
  };
  EXPECT_FALSE(hud.item()->isVisible());
  h.set(VoiceCallStatus::waitingForResponse);
  ASSERT_TRUE(process_until([&] { return titled("Calling…"); }));
  h.set(VoiceCallStatus::connected);
  ASSERT_TRUE(process_until([&] {
    QQuickItem* s = shown_item(view, "callSubtitle");
    QQuickItem* time = shown_item(view, "callTime");
    return titled("On a voice call") && s && s->property("text").toString() == QStringLiteral("123456789") && time &&
           time->property("text").toString() == QStringLiteral("  ·  00:00");
  }));
  // 24 above the bottom edge, centred.
  const QRectF at = hud.item()->mapRectToItem(h.page(), QRectF(0, 0, hud.item()->width(), hud.item()->height()));
  EXPECT_DOUBLE_EQ(at.bottom(), h.page()->height() - 24);
  EXPECT_DOUBLE_EQ(at.center().x(), h.page()->width() / 2);
  EXPECT_DOUBLE_EQ(at.width(), 320);
  QQuickItem* button = shown_item(view, "callHangUp");
  ASSERT_TRUE(button);
  // Mouse events take window positions, so the button's centre is mapped to the scene first.
  const QPointF c = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, c.toPoint());
  ASSERT_TRUE(process_until([&] { return h.core.calls_of("sessionCloseVoiceCall").size() == 1; }));
  // The click has only sent the request. The test plays the peer's answer here, and that is what
  // hides the card.
  h.set(VoiceCallStatus::notStarted);
  ASSERT_TRUE(process_until([&] { return !hud.item()->isVisible(); }));
}

// A press slid off the button before its release hangs nothing up.
TEST(CallHud, APressSlidOffTheButtonIsCancelled) {
  HudWindow h;
  VqkCallHud hud(*h.session, h.page());
  h.set(VoiceCallStatus::waitingForResponse);
  QQuickWindow* view = h.t->view.get();
  QQuickItem* button = nullptr;
  // The predicate also stores the button, which is valid once the wait has succeeded.
  ASSERT_TRUE(process_until([&] { return (button = shown_item(view, "callHangUp")) != nullptr; }));
  const QPointF c = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
  QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, c.toPoint());
  EXPECT_TRUE(process_until([&] { return button->property("pressed").toBool(); }));
  // 80 pixels above the centre is off the button, with the mouse button still held down.
  QTest::mouseMove(view, (c + QPointF(0, -80)).toPoint());
  EXPECT_TRUE(process_until([&] { return !button->property("pressed").toBool(); }));
  QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, (c + QPointF(0, -80)).toPoint());
  // A call that must not come cannot be waited for, so this leaves a wrong one time to arrive
  // before the check.
  QTest::qWait(50);
  EXPECT_TRUE(h.core.calls_of("sessionCloseVoiceCall").empty());
}

// For a person: the two cards, light and dark.
TEST(CallHudShots, BothCardsLightAndDark) {
  for (const bool dark : {false, true})
    for (const auto status : {VoiceCallStatus::waitingForResponse, VoiceCallStatus::connected}) {
      HudWindow h(dark);
      h.t->view->resize(700, 420);
      h.page()->setSize(QSizeF(700, 420));
      VqkCallHud hud(*h.session, h.page());
      h.set(status);
      // 83 seconds makes the card read 01:23 instead of zero.
      if (status == VoiceCallStatus::connected) h.clock.advance(83'000);
      // This waits in real time, which leaves the view time to draw; the fake clock, and so the
      // shown count, stays put.
      QTest::qWait(450);
      const QString name = QStringLiteral("chat/call-hud-%1-%2")
                               .arg(status == VoiceCallStatus::connected ? "on-call" : "calling", dark ? "dark" : "light");
      ui_core::testing::save_screenshot(h.t->view.get(), name);
    }
}

}  // namespace call_hud_test
}  // namespace ui_remote
