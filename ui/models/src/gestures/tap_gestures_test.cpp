/*
 * Runs scripted touches through the tap, long-press and double-tap recognizers, first one at a
 * time against a recording rival, then together with the other touch recognizers. Each case wires
 * callbacks that write to the script's log and compares the whole log, so the order of callbacks
 * and arena verdicts is part of the expectation. The shared runner compares the log before it
 * advances the clock by the hold limit, so verdicts that fall in that last stretch don't appear in
 * the expected text.
 */
#include "ui_models/tap_gestures.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "gestures/gesture_testing.hpp"

namespace ui_models {
namespace {

using gesture_testing::fmt_point;
using gesture_testing::GestureCase;
using gesture_testing::run_cases;
using gesture_testing::TouchScript;

// Here "R" joins every touch after the recognizer under test, so a sweep goes to the latter.
constexpr bool kRivalLast = true;

// The quick tap moves 10, within the slop, so it reports its down at 10,10 and its up at 20,10. At
// 19 the tap gives up and the rival, alone in the arena, wins at once. In the claimed case no
// tapDown follows at 100 ms, since losing also stops the deadline. A cancel gives "R-1", not
// "R+1": the rival doesn't inherit a cancelled touch.
TEST(TapGestureRecognizer, Rules) {
  const GestureCase cases[] = {
      {"a held tap reports its down at 100 ms, the rest at the lift", "d0 10,10; t99; |; t1; |; u0",
       "| tapDown 10,10 | tapUp 10,10 tap R-1"},
      {"a quick tap reports its down at the lift", "d0 10,10; t50; m0 20,10; u0", "tapDown 10,10 tapUp 20,10 tap R-1"},
      {"a touch moved beyond 18 is no tap", "d0 0,0; m0 19,0; t100; u0", "R+1"},
      {"a touch another recognizer claimed is no tap", "claim; d0 0,0; t200; u0", "R+1"},
      {"a cancelled touch is no tap", "d0 0,0; t200; c0", "tapDown 0,0 R-1"},
  };
  run_cases(
      cases,
      [](TouchScript& s) {
        auto r = std::make_unique<TapGestureRecognizer>(s.input);
        // The callbacks hold a reference to the script's log; run_cases declares the script before
        // the recognizers, so the log outlives them.
        r->onTapDown = [&log = s.log](const TapDownDetails& d) { log.push_back("tapDown " + fmt_point(d.globalPosition)); };
        r->onTapUp = [&log = s.log](const TapUpDetails& d) { log.push_back("tapUp " + fmt_point(d.globalPosition)); };
        r->onTap = [&log = s.log] { log.push_back("tap"); };
        return r;
      },
      [](const char*, TapGestureRecognizer&) {}, kRivalLast);
}

// "R-1" stands before "longPress" because the arena is claimed before the callback runs. The
// logged move is in local coordinates: 30,0 less the offset 5,7 gives 25,-7. In the last two cases
// lpDown has already gone out when the press fails, as it doesn't wait for the arena.
TEST(LongPressGestureRecognizer, Rules) {
  const GestureCase cases[] = {
      {"held 500 ms: down at once, the press at 500 ms, up at the lift", "d0 5,5; t499; |; t1; |; u0",
       "lpDown 5,5 | R-1 longPress | lpUp"},
      {"moves after the press are followed", "d0 0,0; t500; m0 30,0; u0", "lpDown 0,0 R-1 longPress lpMove 25,-7 lpUp"},
      {"moved 19 before 500 ms: nothing more", "d0 0,0; m0 19,0; t500; u0", "lpDown 0,0 R+1"},
      {"lifted before 500 ms: nothing more", "d0 0,0; t100; u0; t500", "lpDown 0,0 R+1"},
  };
  run_cases(
      cases,
      [](TouchScript& s) {
        auto r = std::make_unique<LongPressGestureRecognizer>(s.input);
        r->onLongPressDown = [&log = s.log](const TapDownDetails& d) {
          log.push_back("lpDown " + fmt_point(d.globalPosition));
        };
        r->onLongPress = [&log = s.log] { log.push_back("longPress"); };
        r->onLongPressMoveUpdate = [&log = s.log](const LongPressMoveUpdateDetails& d) {
          log.push_back("lpMove " + fmt_point(d.localPosition));
        };
        r->onLongPressUp = [&log = s.log] { log.push_back("lpUp"); };
        return r;
      },
      [](const char*, LongPressGestureRecognizer&) {}, kRivalLast);
}

// A touch 101 away isn't joined, so the rival is alone in its arena and wins touch 2 at once,
// while touch 1 stays held until the 300 ms run out: "R+2 R+1". In the 30 ms case, 10 + 20 after
// the first down, the old tap is dropped first, then the new one times out: "R+1 R+2". After the
// 300 ms wait the second tap is still held when the log is compared, so no "R+2" is expected.
TEST(DoubleTapGestureRecognizer, Rules) {
  const GestureCase cases[] = {
      {"two taps: the second's down at once, the double tap at its lift",
       "d0 0,0; t50; u0; t100; d1 10,10; t50; u1", "dtDown 10,10 R-1 R-2 doubleTap"},
      {"a second tap after 300 ms is a new first one", "d0 0,0; t50; u0; t300; d1 0,0; u1", "R+1"},
      {"a second touch 101 away is another's", "d0 0,0; t50; u0; t50; d1 101,0; u1; t300", "R+2 R+1"},
      {"a second touch 30 ms after the first down starts over", "d0 0,0; t10; u0; t20; d1 0,0; u1; t300",
       "R+1 R+2"},
      {"a second touch that moves is no double tap", "d0 0,0; t50; u0; t50; d1 0,0; m1 19,0; u1",
       "dtDown 0,0 R+2 R+1"},
  };
  run_cases(
      cases,
      [](TouchScript& s) {
        auto r = std::make_unique<DoubleTapGestureRecognizer>(s.input);
        r->onDoubleTapDown = [&log = s.log](const TapDownDetails& d) {
          log.push_back("dtDown " + fmt_point(d.globalPosition));
        };
        r->onDoubleTap = [&log = s.log] { log.push_back("doubleTap"); };
        return r;
      },
      [](const char*, DoubleTapGestureRecognizer&) {}, kRivalLast);
}

// Only the tap and the custom recognizer: the second finger's arena has the latter alone,
// which wins it at once; the pinch's first finger must not then go to the tap.
TEST(TouchGestures, ASecondFingerTakesThePinchFromTheTap) {
  // The second case waits 150 ms before the second finger, past the tap's 100 ms deadline, so
  // tapDown is already out, but no tapUp or tap may follow. The third expects an empty log: two
  // resting fingers are neither a pinch nor a tap.
  const GestureCase cases[] = {
      {"a pinch whose fingers lift", "d0 100,150; d1 102,150; m0 97,150; m1 2e9,150; t10; u0; u1; t1000",
       "scaleStart scale n2 scale n2 scaleEnd"},
      {"a pinch held past the press deadline", "d0 100,150; t150; d1 160,150; m1 200,150; t10; u1; u0; t1000",
       "tapDown 100,150 scaleStart scale n2 scaleEnd"},
      {"a second finger that never moves", "d0 0,0; t10; d1 50,0; t40; u0; u1; t1000", ""},
  };
  for (const auto& c : cases) {
    TouchScript s;
    // The tap is built first and so joins first; a plain sweep of the first finger's arena would
    // go to it, which is what the cases guard against.
    TapGestureRecognizer tap(s.input);
    CustomTouchGestureRecognizer custom(s.input);
    tap.onTapDown = [&log = s.log](const TapDownDetails& d) { log.push_back("tapDown " + fmt_point(d.globalPosition)); };
    tap.onTapUp = [&log = s.log](const TapUpDetails&) { log.push_back("tapUp"); };
    tap.onTap = [&log = s.log] { log.push_back("tap"); };
    custom.onOneFingerPanStart = [&log = s.log](const DragStartDetails&) { log.push_back("panStart"); };
    custom.onTwoFingerScaleStart = [&log = s.log](const ScaleStartDetails&) { log.push_back("scaleStart"); };
    custom.onTwoFingerScaleUpdate = [&log = s.log](const ScaleUpdateDetails& d) {
      log.push_back(fmt::format("scale n{}", d.pointerCount));
    };
    custom.onTwoFingerScaleEnd = [&log = s.log](const ScaleEndDetails&) { log.push_back("scaleEnd"); };
    s.run(c.script);
    EXPECT_EQ(s.joined(), c.log) << c.name;
    gesture_testing::expect_nothing_left(s, c.name);
  }
}

// The region's six recognizers in its order, each logging its starts and ends; "R" last.
struct Region {
  explicit Region(TouchScript& s) : tap(s.input), doubleTap(s.input), longPress(s.input), hold(s.input),
                                    two(s.input), custom(s.input) {
    auto& log = s.log;
    tap.onTapDown = [&log](const TapDownDetails& d) { log.push_back("tapDown " + fmt_point(d.globalPosition)); };
    tap.onTap = [&log] { log.push_back("tap"); };
    doubleTap.onDoubleTapDown = [&log](const TapDownDetails& d) {
      log.push_back("dtDown " + fmt_point(d.globalPosition));
    };
    doubleTap.onDoubleTap = [&log] { log.push_back("doubleTap"); };
    longPress.onLongPressDown = [&log](const TapDownDetails&) { log.push_back("lpDown"); };
    longPress.onLongPress = [&log] { log.push_back("longPress"); };
    longPress.onLongPressUp = [&log] { log.push_back("lpUp"); };
    hold.onHoldDragStart = [&log](const DragStartDetails&) { log.push_back("hstart"); };
    two.onDoubleFinerTapDown = [&log](const TapDownDetails& d) { log.push_back("2down " + fmt_point(d.globalPosition)); };
    two.onDoubleFinerTap = [&log](const TapDownDetails&) { log.push_back("2tap"); };
    custom.onOneFingerPanStart = [&log](const DragStartDetails&) { log.push_back("panStart"); };
    custom.onOneFingerPanEnd = [&log](const DragEndDetails&) { log.push_back("panEnd"); };
    custom.onTwoFingerScaleStart = [&log](const ScaleStartDetails&) { log.push_back("scaleStart"); };
    custom.onTwoFingerScaleEnd = [&log](const ScaleEndDetails&) { log.push_back("scaleEnd"); };
  }
  // Members are constructed in this declared order, whatever the initializer list says, and that
  // sets the order in which they join each arena and so who wins a sweep. Moving one changes the
  // expected logs.
  TapGestureRecognizer tap;
  DoubleTapGestureRecognizer doubleTap;
  LongPressGestureRecognizer longPress;
  HoldTapMoveGestureRecognizer hold;
  DoubleFinerTapGestureRecognizer two;
  CustomTouchGestureRecognizer custom;
};

// The plain tap is lifted at 50 ms, yet tapDown still comes at 100 ms because the tap waits for
// the held arena. The click follows 50 + 249 + 1 = 300 ms after the lift, when the double tap lets
// go and the sweep reaches the tap. In the double tap lpDown appears twice, since the early lift
// ended the first press; with two fingers down together it appears once, as the long press follows
// one touch. The pan has no tapDown because no time passes before its move.
TEST(TouchGestures, TheRegionsSixRecognizersCompete) {
  const GestureCase cases[] = {
      {"a tap clicks once the double-tap windows closed", "d0 0,0; t50; u0; |; t50; |; t249; |; t1",
       "lpDown | tapDown 0,0 | | tap R-1"},
      {"a double tap", "d0 0,0; t50; u0; t100; d1 5,5; t50; u1; t1000", "lpDown tapDown 0,0 dtDown 5,5 lpDown 2down 5,5 R-1 R-2 doubleTap"},
      {"a long press", "d0 0,0; t499; |; t1; |; u0; t1000", "lpDown tapDown 0,0 | R-1 longPress | lpUp"},
      {"a two-finger tap", "d0 0,0; t10; d1 50,0; t40; u0; u1; t1000", "lpDown 2down 50,0 tapDown 0,0 2tap R-1 R-2"},
      {"a tap, then hold", "d0 0,0; t50; u0; t50; d1 0,0; t300; u1", "lpDown tapDown 0,0 dtDown 0,0 lpDown 2down 0,0 tapDown 0,0 R-2 hstart"},
      {"a pan", "d0 0,0; m0 40,0; u0; t1000", "lpDown R-1 panStart panEnd"},
      {"a pinch", "d0 0,0; d1 100,0; m1 140,0; u0; u1; t1000", "lpDown 2down 100,0 R-1 R-2 scaleStart scaleEnd"},
  };
  run_cases(cases, [](TouchScript& s) { return std::make_unique<Region>(s); }, [](const char*, Region&) {},
            kRivalLast);
}

}  // namespace
}  // namespace ui_models
