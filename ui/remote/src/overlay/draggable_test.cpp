// The floating boxes of a session window: their stored places (read, written once per
// burst of moves, flushed when the window goes), kept inside the view while dragged, above
// an on-screen keyboard, and the mobile actions bar's default place and scale.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "recording_core.hpp"
#include "ui_core_testing.hpp"
#include "ui_models/session.hpp"
#include "ui_remote/draggable.hpp"
#include "ui_remote/draggable_positions.hpp"
#include "ui_remote/mobile_actions.hpp"
#include "window_fixture.hpp"

namespace ui_remote {
namespace {

using ui_core::testing::RecordingCore;

TEST(DraggablePositionRules, OnlyTwoFiniteNumbersWithinTheLimitAreAPosition) {
  const std::pair<const char*, std::optional<QPointF>> cases[] = {
      {"120.0,48.5", QPointF(120, 48.5)},
      {"-3,7", QPointF(-3, 7)},
      {"100000,-100000", QPointF(100000, -100000)},
      {"1e3,2", QPointF(1000, 2)},
      {"", std::nullopt},
      {"nan,5", std::nullopt},
      {"5,inf", std::nullopt},
      {"1,2,3", std::nullopt},
      {"1", std::nullopt},
      {",", std::nullopt},
      {"1,", std::nullopt},
      {"a,b", std::nullopt},
      {" 1,2", std::nullopt},
      {"100000.5,0", std::nullopt},
      {"0,-1e300", std::nullopt},
  };
  for (const auto& [text, want] : cases)
    EXPECT_EQ(DraggableKeyPosition::parse(QString::fromLatin1(text)), want) << text;
}

TEST(DraggablePositionRules, StoredNumbersAreTheShortestThatReadBackWholeOnesWithPointZero) {
  const std::pair<QPointF, const char*> cases[] = {
      {QPointF(120, 48.5), "120.0,48.5"},
      {QPointF(0, -3), "0.0,-3.0"},
      {QPointF(0.1, 1.0 / 3), "0.1,0.3333333333333333"},
      {QPointF(-99999.25, 12345), "-99999.25,12345.0"},
  };
  for (const auto& [p, want] : cases) {
    EXPECT_EQ(DraggableKeyPosition::format(p), QString::fromLatin1(want));
    EXPECT_EQ(DraggableKeyPosition::parse(DraggableKeyPosition::format(p)), p) << want;
  }
}

// A window over the recording core whose timers the test moves.
struct DraggableWindow {
  RecordingCore core;
  ui_core::FakeTimerFactory timers;
  std::unique_ptr<ui_core::testing::TestWindow> t = std::make_unique<ui_core::testing::TestWindow>("remote", 4, &timers);

  std::vector<std::string> writes() const {
    std::vector<std::string> out;
    for (const auto& c : core.calls_of("setLocalUiOption")) out.push_back(c.text(0) + "=" + c.text(1));
    return out;
  }
};

TEST(DraggablePositions, LoadReadsTheThreeKeysInOrderAndBadTextsLeaveThemUnset) {
  DraggableWindow d;
  d.core.answers["getLocalUiOption:draggablePositionChat"] = ui_abi::Value{std::string("nan,5")};
  d.core.answers["getLocalUiOption:draggablePositionMobile"] = ui_abi::Value{std::string("120.0,48.5")};
  d.core.answers["getLocalUiOption:draggablePositionIOS"] = ui_abi::Value{std::string("1,2,3")};
  DraggablePositions& p = DraggablePositions::of(*d.t->w);
  EXPECT_EQ(&p, &DraggablePositions::of(*d.t->w)) << "one per window";
  EXPECT_TRUE(p.chat.isInvalid() && p.mobileActions.isInvalid() && p.iosChat.isInvalid()) << "unset at first use";
  d.core.seen.clear();
  p.load(*d.t->w);
  std::vector<std::string> read;
  for (const auto& c : d.core.calls_of("getLocalUiOption")) read.push_back(c.text(0));
  EXPECT_EQ(read, (std::vector<std::string>{"draggablePositionChat", "draggablePositionMobile", "draggablePositionIOS"}));
  EXPECT_TRUE(p.chat.isInvalid());
  EXPECT_EQ(p.mobileActions.position(), QPointF(120, 48.5));
  EXPECT_TRUE(p.iosChat.isInvalid());
  EXPECT_EQ(p.chat.position(), QPointF(DraggableKeyPosition::kUnset, DraggableKeyPosition::kUnset));
}

TEST(DraggablePositions, TenMovesWithinHalfASecondWriteOnceAndAPendingWriteIsMadeWhenTheWindowCloses) {
  DraggableWindow d;
  DraggablePositions& p = DraggablePositions::of(*d.t->w);
  p.load(*d.t->w);
  for (int i = 0; i < 10; ++i) {
    p.chat.update(QPointF(100 + i, 48.5));
    d.timers.advance(40);
  }
  EXPECT_TRUE(d.writes().empty());
  d.timers.advance(499 - 40);
  EXPECT_TRUE(d.writes().empty()) << "500 ms after the last move, not before";
  d.timers.advance(1);
  EXPECT_EQ(d.writes(), (std::vector<std::string>{"draggablePositionChat=109.0,48.5"}));
  d.timers.advance(5000);
  EXPECT_EQ(d.writes().size(), 1u);
  // Ignored: not finite or beyond the limit.
  p.chat.update(QPointF(std::numeric_limits<double>::quiet_NaN(), 1));
  p.chat.update(QPointF(1, 200000));
  EXPECT_EQ(p.chat.position(), QPointF(109, 48.5));
  EXPECT_FALSE(p.chat.storePending());
  // A move whose write is still waiting when the window goes is written then.
  p.mobileActions.update(QPointF(120, 48.5));
  d.t.reset();
  EXPECT_EQ(d.writes(), (std::vector<std::string>{"draggablePositionChat=109.0,48.5", "draggablePositionMobile=120.0,48.5"}));
}

TEST(DraggablePositionRules, TryAdjustPullsTheBoxIntoTheRootKeeping28PxFreeAtTheBottom) {
  struct Case {
    QPointF from;
    double scale;
    QPointF to;
  };
  // A 200 × 45 box in an 800 × 600 root.
  const Case cases[] = {
      {{900, 700}, 1, {600, 527}},  {{900, 700}, 2, {400, 482}},  {{-5, -9}, 1, {0, 0}},
      {{10, 20}, 1, {10, 20}},      {{600, 527}, 1, {600, 527}},  {{601, 528}, 1, {600, 527}},
  };
  for (const Case& c : cases) {
    ui_core::FakeTimerFactory timers;
    int writes = 0;
    DraggableKeyPosition p(QStringLiteral("k"));
    p.load(PositionStore{[](const QString&) { return QString(); }, [&](const QString&, const QString&) { ++writes; }},
           timers);
    p.update(c.from);
    timers.advance(500);
    p.tryAdjust(200, 45, c.scale, QSizeF(800, 600));
    EXPECT_EQ(p.position(), c.to) << c.from.x() << "," << c.from.y();
    timers.advance(500);
    EXPECT_EQ(writes, c.to == c.from ? 1 : 2) << "only a position that moved is stored again";
  }
}

TEST(Draggable, DragsStopAtTheViewsEdgesAndTheKeyboardPushesTheBoxUpAndBack) {
  ui_core::FakeTimerFactory timers;
  DraggableKeyPosition pos(QStringLiteral("draggablePositionChat"));
  pos.load(PositionStore{}, timers);
  pos.update(QPointF(500, 100));
  // The chat window: 250 × 350, both checks on, in an 800 × 600 view.
  Draggable box(pos, 250, 350, true, true);
  std::vector<QPointF> told;
  box.onMoved = [&](QPointF p) { told.push_back(p); };
  box.build(800, 600, 800, 600);
  box.pan(100, 0);
  EXPECT_EQ(pos.position(), QPointF(550, 100)) << "its right side on the right edge";
  box.pan(0, -500);
  EXPECT_EQ(pos.position(), QPointF(550, 0)) << "stopped at the top";
  box.pan(-1000, 1000);
  EXPECT_EQ(pos.position(), QPointF(0, 250));
  EXPECT_EQ(told, (std::vector<QPointF>{{550, 100}, {550, 0}, {0, 250}}));
  // The next layout pulls the box into the root, keeping 28 px free at the bottom.
  box.build(800, 600, 800, 600);
  EXPECT_EQ(pos.position(), QPointF(0, 600 - 28 - 350));
  // A keyboard of 300 comes: the place is remembered; while it stays and the box reaches
  // under it, the box moves above it; when it goes, the box goes back.
  pos.update(QPointF(0, 250));
  Draggable keyboard(pos, 250, 350, true, false);
  keyboard.build(800, 600, 800, 600, 300);
  EXPECT_EQ(pos.position(), QPointF(0, 250)) << "the first frame with a keyboard only remembers";
  keyboard.build(800, 600, 800, 600, 300);
  EXPECT_EQ(pos.position(), QPointF(0, 600 - (300 + 350)));
  keyboard.build(800, 600, 800, 600, 0);
  EXPECT_EQ(pos.position(), QPointF(0, 250));
  // Without the checks a build moves nothing.
  pos.update(QPointF(900, 900));
  Draggable bar(pos, 200, 45, false, false);
  bar.build(800, 600, 800, 600, 300);
  EXPECT_EQ(pos.position(), QPointF(900, 900));
}

TEST(MobileActionsEntry, UnsetItSitsCentredNearTheBottomScaledByTwiceTheCanvasAtLeast085) {
  struct Case {
    const char* stored;
    double canvas;
    double scale;
    QPointF at;
  };
  const Case cases[] = {
      {"", 0.5, 1, {(800 - 200) / 2.0, 600 - 125}},
      {"", 0.3, 0.85, {(800 - 170) / 2.0, 600 - 125 * 0.85}},
      {"", 1, 2, {(800 - 400) / 2.0, 600 - 250}},
      {"nan,5", 0.5, 1, {300, 475}},
      {"120.0,48.5", 0.5, 1, {120, 48.5}},
      {"790.0,590.0", 0.5, 1, {600, 600 - 28 - 45}},
  };
  for (const Case& c : cases) {
    DraggableWindow d;
    d.core.answers["getLocalUiOption:draggablePositionMobile"] = ui_abi::Value{std::string(c.stored)};
    DraggablePositions::of(*d.t->w).load(*d.t->w);
    ui_models::FFI ffi(*d.t->w);
    ffi.canvasModel()->scale = c.canvas;
    int hidden = 0;
    auto entry = makeMobileActionsOverlayEntry([&] { ++hidden; }, ffi);
    entry->rebuild(800, 600);
    EXPECT_DOUBLE_EQ(entry->scale(), c.scale) << c.stored << " " << c.canvas;
    EXPECT_EQ(DraggablePositions::of(*d.t->w).mobileActions.position(), c.at) << c.stored << " " << c.canvas;
    EXPECT_DOUBLE_EQ(entry->draggable().width(), 200 * c.scale);
    EXPECT_DOUBLE_EQ(entry->draggable().height(), 45 * c.scale);
    entry->hide();
    EXPECT_EQ(hidden, 1);
  }
}

}  // namespace
}  // namespace ui_remote
