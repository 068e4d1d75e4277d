/*
 * Drives the gesture arena directly with short op strings, then the touch dispatcher with scripted
 * touches, and lastly checks the conversion of doubles to int and of Qt touch events to touch
 * points. The arena cases compare one log string, so they fix the order in which members hear the
 * outcome as well as the outcome itself. The dispatcher cases compare routed events and look at
 * the touch, arena and router counts to see what a touch leaves behind. Time moves only when a
 * script advances the fake timers.
 */
#include "ui_models/gesture_arena.hpp"

#include <gtest/gtest.h>

#include <QPointingDevice>
#include <QTouchEvent>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>

#include "gestures/gesture_testing.hpp"
#include "ui_core_testing.hpp"

namespace ui_models {
namespace {

using gesture_testing::RecordingMember;
using gesture_testing::TouchScript;

// Logs each verdict as the member's letter with "+" or "-". The members of one case share the log
// by reference, so it must outlive them, and it keeps the order in which the arena told them.
class ArenaLogMember : public GestureArenaMember {
 public:
  ArenaLogMember(char name, std::string& log) : name_(name), log_(log) {}
  void acceptGesture(int) override { log_ += std::string(log_.empty() ? "" : " ") + name_ + "+"; }
  void rejectGesture(int) override { log_ += std::string(log_.empty() ? "" : " ") + name_ + "-"; }

 private:
  char name_;
  std::string& log_;
};

struct ArenaCase {
  const char* name;
  // The ops act on arena 1. A "|" is copied into the log, so a verdict's side of the bar tells
  // whether it came before or after that step.
  const char* ops;  // +A join, hA hold, rA release, aA accept, jA reject, close, sweep, abandon, t<ms>, |
  const char* log;
  bool remains;
};

// In "+A +B aB | close" the early accept is only noted: the bar is logged first, then closing
// tells A no and B yes. In "+A +B close hB sweep | rB" the sweep waits for the hold, and at the
// release the first to join wins. A hold that runs out, after 1999 + 1 ms, rejects both instead.
TEST(GestureArena, DecidesByMembersHoldsAndSweeps) {
  const ArenaCase cases[] = {
      {"a lone member wins at close", "+A close", "A+", false},
      {"two members wait for the up, then the first wins", "+A +B close | sweep", "| A+ B-", false},
      {"an accept while open wins at close", "+A +B aB | close", "| A- B+", false},
      {"an accept once closed wins at once", "+A +B close aB", "A- B+", false},
      {"all rejecting drops the arena", "+A +B jA jB close", "A- B-", false},
      {"the last one left wins", "+A +B +C close jA jC", "A- C- B+", false},
      {"a held arena is swept at the release", "+A +B close hB sweep | rB", "| A+ B-", false},
      {"a hold leaves with its member", "+A +B +C close hB sweep | jB", "| B- A+ C-", false},
      {"one member's release keeps another's hold", "+A +B +C close hA hB sweep rA | rB", "| A+ B- C-", false},
      {"a release before the up sweeps nothing", "+A +B close hB rB", "", true},
      {"a hold never released ends 2 s after the up", "+A +B close hB sweep t1999 | t1", "| A- B-", false},
      {"a cancelled touch rejects everyone", "+A +B close abandon", "A- B-", false},
  };
  for (const auto& c : cases) {
    ui_core::FakeTimerFactory timers;
    GestureArena arena(timers);
    std::string log;
    std::map<char, std::unique_ptr<ArenaLogMember>> members;
    std::map<char, GestureArenaEntry> entries;
    std::stringstream ops(c.ops);
    for (std::string op; ops >> op;) {
      // Whole words are matched before first letters; otherwise "abandon" would be read as an
      // accept by a member b, and entries.at would throw.
      if (op == "close") arena.close(1);
      else if (op == "sweep") arena.sweep(1);
      else if (op == "abandon") arena.abandon(1);
      else if (op == "|") log += std::string(log.empty() ? "" : " ") + "|";
      else if (op[0] == 't') timers.advance(std::stoi(op.substr(1)));
      else if (op[0] == '+') {
        members[op[1]] = std::make_unique<ArenaLogMember>(op[1], log);
        entries[op[1]] = arena.add(1, *members[op[1]]);
      } else if (op[0] == 'h') entries.at(op[1]).hold();
      else if (op[0] == 'r') entries.at(op[1]).release();
      else if (op[0] == 'a') entries.at(op[1]).resolve(GestureDisposition::accepted);
      else if (op[0] == 'j') entries.at(op[1]).resolve(GestureDisposition::rejected);
      else FAIL() << op;
    }
    EXPECT_EQ(log, c.log) << c.name;
    EXPECT_EQ(arena.contains(1), c.remains) << c.name;
    // An undecided arena would still take the accepts below and log a winner, so finality is
    // checked on decided ones alone.
    if (c.remains) continue;
    // Every decision is final: nothing more is said to anyone.
    for (auto& [name, e] : entries) e.resolve(GestureDisposition::accepted);
    timers.advance(5000);
    EXPECT_EQ(log, c.log) << c.name << " (after the decision)";
  }
}

// Follows one touch's events as the recognizers get them.
class RouteLog : public GestureRecognizer {
 public:
  RouteLog(TouchGestureDispatcher& d, std::vector<std::string>& log) : GestureRecognizer(d), log_(log) {}
  void addAllowedPointer(const PointerEvent& down) override {
    dispatcher_.arena().add(down.pointer, *this);
    dispatcher_.router().addRoute(down.pointer, static_cast<const GestureRecognizer*>(this),
                                  [this](const PointerEvent& e) {
                                    // Indexed by the phase's numeric value, so the names must keep
                                    // the order of TouchPhase's values.
                                    static constexpr const char* kPhase[] = {"down", "move", "up", "cancel"};
                                    log_.push_back(fmt::format("{}#{} {} d{}", kPhase[static_cast<int>(e.phase)],
                                                               e.pointer, gesture_testing::fmt_point(e.position),
                                                               gesture_testing::fmt_point(e.delta)));
                                  });
  }
  void rejectGesture(int) override {}

 private:
  std::vector<std::string>& log_;
};

// Downs 0 to 10 land at x = 0, 50 and so on to 500; the eleventh finds ten places taken, and its
// move and lift are ignored too. The lift of touch 0 frees a place for touch 11. The route log
// joined ahead of the recorder, so the sweep favours it and the recorder logs "R-1": device touch
// 0 is pointer 1.
TEST(TouchGestureDispatcher, TouchesBeyondTenAreIgnoredUntilOneLifts) {
  TouchScript s;
  std::vector<std::string> routed;
  RouteLog route(s.input, routed);
  RecordingMember member(s);
  std::string script;
  for (int i = 0; i < 11; ++i) script += "d" + std::to_string(i) + " " + std::to_string(i * 50) + ",0;";
  s.run(script + "m10 600,0; u10");
  EXPECT_EQ(s.input.touches(), kMaxTouchPoints);
  EXPECT_EQ(s.input.arena().size(), kMaxTouchPoints);
  s.log.clear();
  s.run("u0; d11 0,0");
  EXPECT_EQ(s.input.touches(), kMaxTouchPoints);
  EXPECT_EQ(s.input.arena().size(), kMaxTouchPoints) << "touch 0's arena swept, touch 11's joined";
  EXPECT_EQ(s.joined(), "R-1");
  EXPECT_EQ(routed.size(), 12u) << "ten downs, touch 0's up and touch 11's down; nothing of touch 10";
  for (const auto& r : routed) EXPECT_EQ(r.find(" 500,0"), std::string::npos) << r;
}

// The NaN down uses up no pointer number, so touch 2 becomes pointer 1. The infinite move leaves
// no trace: the next delta is 15 - 10 = 5, counted from the last finite position. The lift at NaN
// arrives as a cancel at 15,10, which still frees the touch, its arena and its route.
TEST(TouchGestureDispatcher, NonFinitePositionsAreDroppedAndALiftAtOneCancels) {
  TouchScript s;
  RouteLog route(s.input, s.log);
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  s.point(TouchPhase::down, 1, {nan, 0});
  s.run("d2 10,10");
  s.point(TouchPhase::move, 2, {inf, 10});
  s.run("m2 15,10");
  s.point(TouchPhase::up, 2, {10, nan});
  EXPECT_EQ(s.joined(), "down#1 10,10 d0,0 move#1 15,10 d5,0 cancel#1 15,10 d0,0");
  EXPECT_EQ(s.input.touches(), 0u);
  EXPECT_EQ(s.input.arena().size(), 0u);
  EXPECT_EQ(s.input.router().size(), 0u);
}

// Device id 0 goes down twice and gets pointers 1 and 2, so decisions about the two touches can't
// be confused. cancelAll ends the second at its last position.
TEST(TouchGestureDispatcher, AReusedDeviceIdIsANewPointer) {
  TouchScript s;
  RouteLog route(s.input, s.log);
  s.run("d0 1,1; u0; d0 2,2; m0 3,2");
  EXPECT_EQ(s.joined(), "down#1 1,1 d0,0 up#1 1,1 d0,0 down#2 2,2 d0,0 move#2 3,2 d1,0");
  s.log.clear();
  s.input.cancelAll();
  EXPECT_EQ(s.joined(), "cancel#2 3,2 d0,0");
  EXPECT_EQ(s.input.touches(), 0u);
}

// Converting an out-of-range double to int is undefined in C++, so 1e12 must become the largest
// int before the cast. In range, the fraction is cut toward zero: -12.5 gives -12, not -13.
TEST(TruncateClamped, ClampsBeforeTruncatingAndRefusesNonFinite) {
  constexpr int lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
  const struct {
    double in;
    std::optional<int> out;
  } cases[] = {
      {0.9, 0},       {-0.9, 0},      {12.5, 12},     {-12.5, -12},   {1e12, hi},
      {-1e12, lo},    {2147483647.9, hi}, {-2147483648.9, lo}, {std::nan(""), std::nullopt},
      {std::numeric_limits<double>::infinity(), std::nullopt},
      {-std::numeric_limits<double>::infinity(), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(truncate_clamped(c.in), c.out) << c.in;
}

TEST(TouchPointsFromQt, StatesKindAndTheTenPointCap) {
  ui_core::testing::gui_app();
  QPointingDevice screen("touchscreen", 1, QInputDevice::DeviceType::TouchScreen,
                         QPointingDevice::PointerType::Finger, QInputDevice::Capability::Position, 20, 0);
  // The stationary point yields nothing, so four points give three. The position expected is the
  // first pair, 10,20, not the global 110,120.
  QList<QEventPoint> points{QEventPoint(7, QEventPoint::State::Pressed, {10, 20}, {110, 120}),
                            QEventPoint(8, QEventPoint::State::Updated, {30, 40}, {130, 140}),
                            QEventPoint(9, QEventPoint::State::Stationary, {1, 1}, {1, 1}),
                            QEventPoint(10, QEventPoint::State::Released, {50, 60}, {150, 160})};
  const QTouchEvent touch(QEvent::TouchUpdate, &screen, Qt::NoModifier, points);
  const auto out = touch_points_from_qt(touch);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].phase, TouchPhase::down);
  EXPECT_EQ(out[0].id, 7);
  EXPECT_EQ(out[0].position, QPointF(10, 20));
  EXPECT_EQ(out[0].kind, PointerKind::touch);
  EXPECT_EQ(out[0].buttons, kPrimaryButton);
  EXPECT_EQ(out[1].phase, TouchPhase::move);
  EXPECT_EQ(out[2].phase, TouchPhase::up);
  EXPECT_EQ(out[2].buttons, 0);

  QPointingDevice pen("pen", 2, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Eraser,
                      QInputDevice::Capability::Position, 1, 0);
  QList<QEventPoint> many;
  for (int i = 0; i < 12; ++i) many.append(QEventPoint(i, QEventPoint::State::Updated, {0, 0}, {0, 0}));
  // The event type outranks the point states: these points say Updated, yet each comes out as a
  // cancel. The twelve are cut to the cap.
  const QTouchEvent cancel(QEvent::TouchCancel, &pen, Qt::NoModifier, many);
  const auto cancelled = touch_points_from_qt(cancel);
  ASSERT_EQ(cancelled.size(), kMaxTouchPoints);
  for (const auto& p : cancelled) {
    EXPECT_EQ(p.phase, TouchPhase::cancel);
    EXPECT_EQ(p.kind, PointerKind::invertedStylus);
  }
}

}  // namespace
}  // namespace ui_models
