// Another display of the peer in the same tab: what is switched, recorded and dropped.
#include <gtest/gtest.h>

#include "session/session_testing.hpp"
#include "ui_core/shared_state.hpp"
#include "ui_models/monitor.hpp"

namespace ui_models {
namespace {

using namespace session_testing;

// The display list of the session's last switch.
std::vector<std::int32_t> last_switch(const Session& s) {
  const auto calls = s.core.calls_of("sessionSwitchDisplay");
  if (calls.empty()) return {};
  for (const core_abi::Arg& a : calls.back().args)
    if (const auto* v = std::get_if<std::vector<std::int32_t>>(&a)) return *v;
  return {};
}

TEST(OpenMonitor, TheSameTabSwitchesToTheDisplayAndRecordsOnlyTheUsersChoice) {
  constexpr const char* kThreeDisplays =
      R"({"name":"peer_info","version":"1.3.0","platform":"Linux","displays":"[{\"width\":4,\"height\":2},{\"width\":4,\"height\":2},{\"width\":4,\"height\":2}]"})";
  struct Case {
    int current, display;
    bool record;
    std::vector<std::int32_t> shown;  // empty: nothing switched
    bool image_dropped;
  };
  const Case cases[] = {
      {0, 2, true, {2}, false},
      {0, -1, true, {0, 1, 2}, false},
      {-1, 1, true, {1}, true},
      {-1, -1, false, {0, 1, 2}, false},
      {1, 0, false, {0}, false},
      {0, 3, true, {}, false},
      {0, -2, true, {}, false},
  };
  for (const Case& c : cases) {
    Session s;
    s.startPictured(kThreeDisplays);
    ASSERT_TRUE(s.ffi->imageModel()->hasImage());
    auto state = ui_core::CurrentDisplayState.init(s.t->w->registry(), "peer");
    state->set(c.current);
    FfiModel& m = *s.ffi->ffiModel();
    m.pi.currentDisplay = c.current;
    m.pendingMonitorRestore = 1;
    const std::size_t before = s.count("sessionSwitchDisplay");
    openMonitorInTheSameTab(c.display, *s.ffi, m.pi, c.record);
    const std::string at = std::to_string(c.current) + "->" + std::to_string(c.display);
    const bool switched = !c.shown.empty();
    EXPECT_EQ(s.count("sessionSwitchDisplay"), before + (switched ? 1 : 0)) << at;
    if (switched) {
      EXPECT_EQ(last_switch(s), c.shown) << at;
    }
    EXPECT_EQ(m.pi.currentDisplay, switched ? c.display : c.current) << at;
    EXPECT_EQ(state->value(), switched ? c.display : c.current) << at;
    const bool recorded = switched && c.record;
    EXPECT_EQ(m.selectedMonitor, recorded ? std::optional<int>(c.display) : std::nullopt) << at;
    EXPECT_EQ(m.pendingMonitorRestore, recorded ? std::nullopt : std::optional<int>(1)) << at;
    EXPECT_EQ(s.ffi->imageModel()->hasImage(), !c.image_dropped) << at;
  }
}

}  // namespace
}  // namespace ui_models
