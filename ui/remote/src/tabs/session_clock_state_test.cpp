// The window's session clock over a recording core and a fake clock: one timer however
// many badges start it, the core read at once and every second, and answers it cannot
// read leaving the last durations in place.
#include <gtest/gtest.h>

#include "recording_core.hpp"
#include "ui_core/window_context.hpp"
#include "ui_remote/session_clock_state.hpp"
#include "window_fixture.hpp"

namespace ui_remote {
namespace {

using ui_abi::Value;

TEST(ParseConnectedPeers, WholeSecondsFromNumbersOnly) {
  struct Case {
    const char* text;
    std::optional<QHash<QString, std::int64_t>> want;
  };
  using Map = QHash<QString, std::int64_t>;
  const Case cases[] = {
      {R"({"a": 12.7, "b": 3})", Map{{"a", 12}, {"b", 3}}},
      {R"({})", Map{}},
      {R"({"a": 0, "b": 3599})", Map{{"a", 0}, {"b", 3599}}},
      // Entries that are not whole seconds from 0 up go; the rest stay.
      {R"({"neg": -1, "text": "5", "null": null, "big": 1e300, "obj": {}, "ok": 7})", Map{{"ok", 7}}},
      {R"({"tiny": -0.5})", Map{}},
      // Not an object, not JSON: nothing.
      {R"([1, 2])", std::nullopt},
      {R"(12)", std::nullopt},
      {R"({"a": 1)", std::nullopt},
      {"", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseConnectedPeers(QString::fromUtf8(c.text)), c.want) << c.text;
}

struct ClockWindow {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory clock;
  ui_core::testing::TestWindow t{"remote", 2, &clock};
  std::size_t reads() const { return core.calls_of("mainGetCommonSync").size(); }
  void answer(const char* text) {
    core.answers["mainGetCommonSync:vqk-connected-peers"] = Value{std::string(text)};
  }
};

TEST(SessionClockState, OneTimerPerWindowReadingAtOnceThenEverySecond) {
  ClockWindow w;
  w.answer(R"({"peer": 5})");
  SessionClockState& clock = SessionClockState::of(*w.t.w);
  EXPECT_EQ(&clock, &SessionClockState::of(*w.t.w));
  int told = 0;
  QObject::connect(&clock, &SessionClockState::changed, [&] { ++told; });
  const std::size_t before = w.clock.pending();
  EXPECT_FALSE(clock.started());
  for (int i = 0; i < 5; ++i) clock.ensureStarted();
  EXPECT_TRUE(clock.started());
  // One immediate read and one periodic timer, whatever the number of callers.
  EXPECT_EQ(w.clock.pending() - before, 2u);
  const std::size_t reads0 = w.reads();
  w.clock.advance(0);
  EXPECT_EQ(w.reads() - reads0, 1u);
  EXPECT_EQ(clock.secsOf("peer"), 5);
  EXPECT_EQ(told, 1);
  // A later badge neither reads again nor moves the ticks.
  w.clock.advance(500);
  clock.ensureStarted();
  w.clock.advance(0);
  EXPECT_EQ(w.reads() - reads0, 1u);
  w.clock.advance(500);
  EXPECT_EQ(w.reads() - reads0, 2u);
  // Every tick tells the readers, even when nothing changed.
  w.clock.advance(2000);
  EXPECT_EQ(w.reads() - reads0, 4u);
  EXPECT_EQ(told, 4);
  ASSERT_EQ(w.core.calls_of("mainGetCommonSync").back().text(0), "vqk-connected-peers");
  w.answer(R"({"peer": 6, "other": 1.9})");
  w.clock.advance(1000);
  EXPECT_EQ(clock.secs(), (QHash<QString, std::int64_t>{{"peer", 6}, {"other", 1}}));
  EXPECT_EQ(clock.secsOf("gone"), std::nullopt);
}

TEST(SessionClockState, AnUnreadableAnswerKeepsTheLastMap) {
  ClockWindow w;
  w.answer(R"({"peer": 40})");
  SessionClockState& clock = SessionClockState::of(*w.t.w);
  clock.ensureStarted();
  w.clock.advance(0);
  int told = 0;
  QObject::connect(&clock, &SessionClockState::changed, [&] { ++told; });
  for (const char* bad : {"not json", "[40]", "", "{\"peer\": 4"}) {
    w.answer(bad);
    w.clock.advance(1000);
    EXPECT_EQ(clock.secs(), (QHash<QString, std::int64_t>{{"peer", 40}})) << bad;
  }
  EXPECT_EQ(told, 0);
  // A readable answer again replaces it, dropping peers that left.
  w.answer(R"({"next": 2})");
  w.clock.advance(1000);
  EXPECT_EQ(clock.secs(), (QHash<QString, std::int64_t>{{"next", 2}}));
  EXPECT_EQ(told, 1);
}

}  // namespace
}  // namespace ui_remote
