#include "ui_models/touch_gestures.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <span>

#include "gestures/gesture_testing.hpp"

namespace ui_models {
namespace {

using gesture_testing::fmt_point;
using gesture_testing::GestureCase;
using gesture_testing::run_cases;
using gesture_testing::RecordingMember;
using gesture_testing::TouchScript;

void log_hold_tap_move(HoldTapMoveGestureRecognizer& r, std::vector<std::string>& log, const char* prefix) {
  r.onHoldDragStart = [&log, prefix](const DragStartDetails& d) {
    log.push_back(std::string(prefix) + "start" + (d.kind == PointerKind::touch ? "" : "?"));
  };
  r.onHoldDragUpdate = [&log, prefix](const DragUpdateDetails& d) {
    log.push_back(std::string(prefix) + "update d" + fmt_point(d.delta) + " @" + fmt_point(d.localPosition));
  };
  r.onHoldDragEnd = [&log, prefix](const DragEndDetails&) { log.push_back(std::string(prefix) + "end"); };
}

void log_double_finer_tap(DoubleFinerTapGestureRecognizer& r, std::vector<std::string>& log, const char* prefix) {
  r.onDoubleFinerTapDown = [&log, prefix](const TapDownDetails& d) {
    log.push_back(std::string(prefix) + "down " + fmt_point(d.globalPosition));
  };
  r.onDoubleFinerTap = [&log, prefix](const TapDownDetails& d) {
    log.push_back(std::string(prefix) + "tap" + (d.kind == PointerKind::touch ? "" : "?"));
  };
}

void log_custom(CustomTouchGestureRecognizer& r, std::vector<std::string>& log) {
  r.onOneFingerPanStart = [&log](const DragStartDetails& d) { log.push_back("panStart " + fmt_point(d.localPosition)); };
  r.onOneFingerPanUpdate = [&log](const DragUpdateDetails& d) { log.push_back("pan d" + fmt_point(d.delta)); };
  r.onOneFingerPanEnd = [&log](const DragEndDetails& d) { log.push_back("panEnd v" + fmt_point(d.velocity)); };
  r.onOneFingerPanCancel = [&log] { log.push_back("panCancel"); };
  r.onTwoFingerScaleStart = [&log](const ScaleStartDetails&) { log.push_back("scaleStart"); };
  r.onTwoFingerScaleUpdate = [&log](const ScaleUpdateDetails& d) {
    log.push_back(fmt::format("scale {:g} n{}", d.scale, d.pointerCount));
  };
  r.onTwoFingerScaleEnd = [&log](const ScaleEndDetails&) { log.push_back("scaleEnd"); };
  r.onThreeFingerVerticalDragUpdate = [&log](const DragUpdateDetails& d) {
    log.push_back("three d" + fmt_point(d.delta));
  };
}

TEST(HoldTapMoveGestureRecognizer, Rules) {
  const GestureCase cases[] = {
      {"a second touch 101 away is not followed", "d0 0,0; t50; u0; t50; d1 101,0; t300; u1", "R+2 R+1"},
      {"one at exactly 100 is, and its arena waits 2 s for the first tap's",
       "d0 0,0; t50; u0; t50; d1 60,80; t299; |; t1; |; u1; t1649; |; t1", "| R-2 start | end | R-1"},
      {"a second touch 30 ms after the first down starts over",
       "d0 0,0; t10; u0; t20; d1 0,0; t300; u1; t50; d2 0,0; t300; |; u2", "R+1 R-3 start | end"},
      {"a first tap and nothing for 300 ms resets", "d0 0,0; t50; u0; t299; |; t1; |; d1 0,0; t300; u1",
       "| R+1 |"},
      {"a second touch held still for 300 ms starts the drag",
       "d0 0,0; t50; u0; t50; d1 5,5; m1 15,15; t299; |; t1; |; u1", "| R-2 start | end"},
      {"a second touch moved 19 starts once, then every move beyond 18 updates",
       "d0 0,0; t50; u0; t50; d1 0,0; m1 10,0; |; m1 19,0; m1 30,0; m1 5,0; m1 0,25; u1",
       "| R-2 start update d9,0 @14,-7 update d11,0 @25,-7 update d-5,25 @-5,18 end"},
      {"the first finger moving 19 before it lifts is no tap", "d0 0,0; m0 19,0; u0; t50; d1 0,0; t300; u1",
       "R+1"},
  };
  run_cases(cases, [](TouchScript& s) {
    auto r = std::make_unique<HoldTapMoveGestureRecognizer>(s.input);
    log_hold_tap_move(*r, s.log, "");
    return r;
  });
}

TEST(DoubleFinerTapGestureRecognizer, Rules) {
  const GestureCase cases[] = {
      {"two fingers down and up: down for the second at its touch, the tap at 300 ms",
       "d0 0,0; t10; d1 50,0; |; t40; u0; u1; t249; |; t1", "down 50,0 | | tap R-1 R-2"},
      {"three fingers lifted: no tap", "d0 0,0; d1 50,0; d2 100,0; u0; u1; u2; t300",
       "down 50,0 down 100,0 R+1 R+2 R+3"},
      {"one finger: no tap", "d0 0,0; u0; t300", "R+1"},
      {"a finger moved 19 no longer counts", "d0 0,0; d1 50,0; m1 69,0; u0; u1; t300", "down 50,0 R+2 R+1"},
      {"fingers lifted after the window: no tap", "d0 0,0; d1 50,0; t300; u0; u1", "down 50,0 R+1 R+2"},
      {"a cancelled finger no longer counts", "d0 0,0; d1 50,0; c1; u0; t300", "down 50,0 R-2 R+1"},
  };
  run_cases(cases, [](TouchScript& s) {
    auto r = std::make_unique<DoubleFinerTapGestureRecognizer>(s.input);
    log_double_finer_tap(*r, s.log, "");
    return r;
  });
}

TEST(CustomTouchGestureRecognizer, Rules) {
  const char* pan = "d0 0,0; t10; m0 20,0; t10; m0 40,0; t10; m0 50,0; u0";
  const std::string after_pan_100 = std::string(pan) + "; t100; d1 0,0; m1 40,0; m1 45,0; u1";
  const std::string after_pan_200 = std::string(pan) + "; t200; d1 0,0; m1 40,0; u1";
  const GestureCase cases[] = {
      {"a one-finger pan wins the touch beyond 36", pan, "R-1 panStart 35,-7 pan d20,0 pan d10,0 panEnd v1666.67,0"},
      {"a new touch within 200 ms of a pan's end goes on panning", after_pan_100.c_str(),
       "R-1 panStart 35,-7 pan d20,0 pan d10,0 panEnd v1666.67,0 R-2 pan d40,0 pan d5,0 panEnd v0,0"},
      {"after 200 ms it starts a new pan", after_pan_200.c_str(),
       "R-1 panStart 35,-7 pan d20,0 pan d10,0 panEnd v1666.67,0 R-2 panStart 35,-7 pan d40,0 panEnd v0,0"},
      {"two fingers reduced to one scale on until 200 ms without an update",
       "d0 0,0; d1 100,0; m1 140,0; u1; m0 10,0; t100; m0 20,0; t199; |; t1; |; m0 30,0; u0",
       "R-1 R-2 scaleStart scale 1.4 n2 scale 1.4 n1 scale 1.4 n1 | panStart 15,-7 | pan d10,0 panEnd v0,0"},
      {"one finger joined by a second scales at once",
       "d0 0,0; m0 40,0; d1 140,0; m1 160,0; u0; u1",
       "R-1 panStart 35,-7 pan d40,0 R-2 scaleStart scale 1.2 n2 scaleEnd"},
      {"three fingers at once drag without a start",
       "d0 0,0; d1 50,0; d2 100,0; m0 0,40; m1 50,40; m2 100,40; m0 0,44; u0; u1; u2",
       "R-1 R-2 R-3 three d0,13.3333 three d0,1.33333"},
      {"three fingers to two scale after 200 ms",
       "d0 0,0; d1 50,0; d2 100,0; m0 0,40; m1 50,40; m2 100,40; u2; m0 0,50; t200; m0 0,60; u0; u1",
       "R-1 R-2 R-3 three d0,13.3333 three d0,5 scaleStart scale 1.07703 n2 scaleEnd"},
      {"the arena taking a finger from a pan cancels it", "d0 0,0; m0 40,0; claim; d1 200,0; m0 50,0; u0; u1",
       "R-1 panStart 35,-7 pan d40,0 panCancel R+2 panStart 45,-7 pan d10,0 panEnd v0,0"},
  };
  run_cases(
      cases,
      [](TouchScript& s) {
        auto r = std::make_unique<CustomTouchGestureRecognizer>(s.input);
        log_custom(*r, s.log);
        return r;
      },
      [](const char* name, CustomTouchGestureRecognizer& r) { EXPECT_EQ(r.state(), GestureState::none) << name; });
}

TEST(CustomTouchGestureRecognizer, APinchStepOf1e12StaysFiniteAndClamps) {
  TouchScript s;
  CustomTouchGestureRecognizer r(s.input);
  std::vector<double> scales;
  std::vector<QPointF> ends;
  r.onTwoFingerScaleUpdate = [&](const ScaleUpdateDetails& d) { scales.push_back(d.scale); };
  r.onTwoFingerScaleEnd = [&](const ScaleEndDetails& d) { ends.push_back(d.velocity); };
  s.run("d0 0,0; d1 100,0; m1 110,0; t10; m1 1e12,0; t10; m1 100,0; t10; m1 1e12,0; u1; u0");
  ASSERT_EQ(scales.size(), 4u);
  EXPECT_DOUBLE_EQ(scales[0], 1.1);
  EXPECT_TRUE(std::isfinite(scales[1]));
  EXPECT_EQ(truncate_clamped((scales[1] - scales[0]) * 1000), std::numeric_limits<int>::max());
  EXPECT_DOUBLE_EQ(scales[2], 1);
  EXPECT_EQ(truncate_clamped((scales[2] - scales[1]) * 1000), std::numeric_limits<int>::min());
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_TRUE(std::isfinite(ends[0].x()));
  EXPECT_LE(std::hypot(ends[0].x(), ends[0].y()), ScaleGestureRecognizer::kMaxFlingVelocity + 1e-6);

  // Fingers whose sum overflows give no update until they are measurable again.
  scales.clear();
  std::vector<QPointF> focals;
  r.onTwoFingerScaleUpdate = [&](const ScaleUpdateDetails& d) {
    scales.push_back(d.scale);
    focals.push_back(d.focalPoint);
    focals.push_back(d.focalPointDelta);
  };
  s.run("d0 0,0; d1 100,0; m1 120,0; m0 1.7e308,0; m1 1.7e308,0; m1 -1.7e308,0; m0 0,0; m1 120,0; u0; u1");
  ASSERT_EQ(scales.size(), 4u) << ::testing::PrintToString(scales);
  for (double v : scales) EXPECT_TRUE(std::isfinite(v)) << v;
  for (const auto& p : focals) EXPECT_TRUE(std::isfinite(p.x()) && std::isfinite(p.y()));
}

// The three recognizers and the toolkit's tap in one region, in their order there.
TEST(TouchGestures, CompeteInOneArena) {
  const GestureCase cases[] = {
      {"a quick tap goes to the tap once the hold-tap-move window closed", "d0 0,0; t50; u0; t299; |; t1",
       "| R+1"},
      {"a two-finger tap takes both touches from the tap at 300 ms",
       "d0 0,0; t10; d1 50,0; t40; u0; u1; t249; |; t1", "2down 50,0 | 2tap R-1 R-2"},
      {"tap, then hold and move; the first tap's arena ends 2 s after its up",
       "d0 0,0; t50; u0; t50; d1 0,0; t300; m1 0,30; u1; |; t1649; |; t1",
       "2down 0,0 R-2 hstart hupdate d0,30 @-5,23 hend | | R-1"},
      {"a one-finger pan beats the taps", "d0 0,0; m0 40,0; u0; t1000",
       "R-1 panStart 35,-7 pan d40,0 panEnd v0,0"},
  };
  struct Region {
    explicit Region(TouchScript& s) : hold(s.input), two(s.input), custom(s.input) {
      log_hold_tap_move(hold, s.log, "h");
      log_double_finer_tap(two, s.log, "2");
      log_custom(custom, s.log);
    }
    HoldTapMoveGestureRecognizer hold;
    DoubleFinerTapGestureRecognizer two;
    CustomTouchGestureRecognizer custom;
  };
  run_cases(cases, [](TouchScript& s) { return std::make_unique<Region>(s); });
}

TEST(TouchGestures, UnsetCallbacksTakeNoTouches) {
  TouchScript s;
  RecordingMember tap(s);
  HoldTapMoveGestureRecognizer hold(s.input);
  DoubleFinerTapGestureRecognizer two(s.input);
  s.run("d0 0,0; u0");
  EXPECT_EQ(s.joined(), "R+1") << "the tap alone in the arena wins at once";
}

}  // namespace
}  // namespace ui_models
