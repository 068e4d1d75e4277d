// The "cursors" scenario: the loopback peer cycles its cursor shapes, sending each shape
// once and naming it afterwards, and keeps only the last two for a shape request.
#include <gtest/gtest.h>

#include "loopback/probe_testing.hpp"

namespace core_standin::loopback {
namespace {

using testing::LoopbackCore;
using testing::Probe;

TEST(LoopbackCursors, ShapesCycleOnceSentThenNamedAndTheLastTwoAreKept) {
  LoopbackCore lc(R"({"peers": [{"id": "c", "cursors": 3, "cursor_interval_ms": 200,
                     "displays": [{"width": 320, "height": 180}]}]})");
  Probe p("c");
  p.open();
  auto shapes = [&] {
    std::vector<bridge::EventToUI::Cursor> out;
    for (const auto& item : p.items)
      if (const auto* c = std::get_if<bridge::EventToUI::Cursor>(&item.v)) out.push_back(*c);
    return out;
  };
  auto named = [&](const std::string& id) {
    for (const auto& e : p.events)
      if (e.value("name", "") == "cursor_id" && e.value("id", "") == id) return true;
    return false;
  };
  // The arrow first, then shapes 1, 2 and 0 once each; a second round only names them.
  ASSERT_TRUE(p.wait([&] { return shapes().size() >= 4 && named("loopback-shape-1"); }))
      << shapes().size() << " shapes";
  const auto seen = shapes();
  EXPECT_EQ(seen[0].id, "loopback-arrow");
  EXPECT_EQ(seen[1].id, "loopback-shape-1");
  EXPECT_EQ(seen[2].id, "loopback-shape-2");
  EXPECT_EQ(seen[3].id, "loopback-shape-0");
  EXPECT_EQ(seen[2].width, 20);
  EXPECT_EQ(seen[2].colors.size(), 20u * 20 * 4);
  EXPECT_EQ(shapes().size(), 4u) << "a shape was sent twice";

  // Of three shapes only the two shown last (0, then 1 named again) are kept; the next
  // step is an interval away.
  EXPECT_TRUE(p.await(p.impl.sessionGetCursorShape(p.id, "loopback-shape-0")));
  EXPECT_TRUE(p.await(p.impl.sessionGetCursorShape(p.id, "loopback-shape-1")));
  EXPECT_FALSE(p.await(p.impl.sessionGetCursorShape(p.id, "loopback-shape-2")));
  EXPECT_TRUE(p.await(p.impl.sessionGetCursorShape(p.id, "loopback-arrow")));
}

TEST(LoopbackCursors, CountsAndIntervalsOutsideTheirRangesAreRefused) {
  for (const char* peer : {R"({"id": "c", "cursors": 0})", R"({"id": "c", "cursors": 9})",
                           R"({"id": "c", "cursors": 2, "cursor_interval_ms": 5})",
                           R"({"id": "c", "cursors": 2, "cursor_interval_ms": 60001})"}) {
    auto s = parse_scenario(std::string(R"({"peers": [)") + peer + "]}");
    EXPECT_FALSE(s) << peer;
  }
}

}  // namespace
}  // namespace core_standin::loopback
