// The link badge of a remote-desktop tab: its text and colour by round-trip time, FEC and
// stream type, and live over the peer's link stats and the window's session clock.
#include <gtest/gtest.h>

#include "recording_core.hpp"
#include "ui_core/shared_state.hpp"
#include "ui_core/window_context.hpp"
#include "ui_remote/link_stats_badge.hpp"
#include "ui_remote/session_clock_state.hpp"
#include "window_fixture.hpp"

namespace ui_remote {
namespace {

using ui_abi::Value;

TEST(LinkBadgeText, LabelTimeAndColour) {
  struct Case {
    const char* delay;
    bool fec;
    const char* stream;
    bool shown;
    const char* text;
    RttColour colour;
  };
  const Case cases[] = {
      {"29", false, "UDP", true, "UDP 29ms", RttColour::green},
      {"30", false, "UDP", true, "UDP 30ms", RttColour::orange},
      {"79", false, "UDP", true, "UDP 79ms", RttColour::orange},
      {"80", false, "UDP", true, "UDP 80ms", RttColour::red},
      {"0", false, "", true, "0ms", RttColour::green},
      {"1200", false, "Relay", true, "Relay 1200ms", RttColour::red},
      // FEC names the link whatever the stream type.
      {"45", true, "UDP", true, "FEC 45ms", RttColour::orange},
      {"", true, "", true, "FEC", RttColour::grey},
      // A delay that is not an integer: grey, no "ms".
      {"12.5", false, "UDP", true, "UDP", RttColour::grey},
      {"abc", false, "UDP", true, "UDP", RttColour::grey},
      {"", false, "TCP", true, "TCP", RttColour::grey},
      // Nothing to name and no time: nothing at all.
      {"", false, "", false, "", RttColour::grey},
      {"fast", false, "", false, "", RttColour::grey},
  };
  for (const Case& c : cases) {
    const LinkBadgeText t = linkBadgeText(c.delay, c.fec, c.stream);
    EXPECT_EQ(t.shown, c.shown) << c.delay << " " << c.stream;
    EXPECT_EQ(t.text, QString::fromUtf8(c.text)) << c.delay << " " << c.stream;
    EXPECT_EQ(t.colour, c.colour) << c.delay << " " << c.stream;
  }
  // Four distinct colours.
  EXPECT_NE(rttColourValue(RttColour::green), rttColourValue(RttColour::orange));
  EXPECT_NE(rttColourValue(RttColour::orange), rttColourValue(RttColour::red));
  EXPECT_NE(rttColourValue(RttColour::grey), rttColourValue(RttColour::green));
}

TEST(LinkStatsBadge, FollowsTheLinkStatsAndTheClock) {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory clock;
  ui_core::testing::TestWindow t{"remote", 2, &clock};
  core.answers["mainGetCommonSync:vqk-connected-peers"] = Value{std::string(R"({"p": 3725})")};
  LinkStatsBadge badge(*t.w, "p", "");
  int told = 0;
  QObject::connect(&badge, &LinkStatsBadge::changed, [&] { ++told; });
  EXPECT_TRUE(SessionClockState::of(*t.w).started());
  EXPECT_FALSE(badge.shown());
  clock.advance(0);
  // Known seconds, but nothing to name: no connected time either.
  EXPECT_FALSE(badge.shown());
  EXPECT_TRUE(badge.connectedTime().isEmpty());

  auto stats = ui_core::LinkStatsState::find(t.w->registry(), "p");
  stats->delay.set("31");
  EXPECT_TRUE(badge.shown());
  EXPECT_EQ(badge.text(), "31ms");
  EXPECT_EQ(badge.rttColour(), RttColour::orange);
  EXPECT_EQ(badge.connectedTime(), "01:02:05");
  stats->fec.set(true);
  EXPECT_EQ(badge.text(), "FEC 31ms");
  stats->fec.set(false);
  badge.setStreamType("UDP");
  EXPECT_EQ(badge.text(), "UDP 31ms");

  core.answers["mainGetCommonSync:vqk-connected-peers"] = Value{std::string(R"({"p": 3726})")};
  const int before = told;
  clock.advance(1000);
  EXPECT_GT(told, before);
  EXPECT_EQ(badge.connectedTime(), "01:02:06");
  // The peer left the clock's map: no time, the rest stays.
  core.answers["mainGetCommonSync:vqk-connected-peers"] = Value{std::string(R"({"q": 1})")};
  clock.advance(1000);
  EXPECT_TRUE(badge.connectedTime().isEmpty());
  EXPECT_EQ(badge.text(), "UDP 31ms");
  EXPECT_EQ(badge.toolTip(), QStringLiteral("传输往返延迟（RTT）· 已连接时长"));
}

}  // namespace
}  // namespace ui_remote
