// A resolution asked of a loopback peer that takes its time to switch: the window is
// refitted 3 s after the request when the peer's display has the new size by then, and left
// alone when the peer has not switched yet. The page's own clock is the test's.
#include <gtest/gtest.h>

#include "core_standin/standin.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"
#include "ui_core/desktop_tab.hpp"
#include "ui_models/session.hpp"
#include "ui_remote/remote_page.hpp"
#include "ui_remote/resolutions_menu.hpp"
#include "ui_core_testing.hpp"
#include "window_fixture.hpp"

namespace ui_remote {
namespace {

using namespace std::chrono_literals;
using ui_core::testing::process_until;

TEST(ResolutionsLoopback, TheWindowIsRefitted3sAfterTheRequestOnlyWhenThePeerHasSwitched) {
  struct Case {
    const char* name;
    int delay_ms;  // the peer's
    int refits;
  } cases[] = {{"switched in time", 50, 1}, {"switched late", 1500, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quillon_testing::TempDir home;
    quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
    ui_core::testing::gui_app();
    quillon_testing::reset_process_state_for_tests();
    auto scenario = core_standin::parse_scenario(
        R"({"peers": [{"id": "slow", "resolution_delay_ms": )" + std::to_string(c.delay_ms) +
        R"(, "displays": [{"width": 1280, "height": 720}]}]})");
    ASSERT_TRUE(scenario);
    core_standin::StandinCore core(std::move(*scenario));
    core.install();
    ui_core::FakeTimerFactory clock;
    auto t = std::make_unique<ui_core::testing::TestWindow>("remote", 6, &clock);
    ASSERT_TRUE(t->show());
    t->w->set_tabs(std::make_unique<ui_core::DesktopTabController>(ui_core::DesktopTabType::remoteScreen, clock));
    t->w->tabs()->add(ui_core::TabInfo{"slow", "slow", {}, {}, true, {}, {}, {}});
    auto* area = qvariant_cast<QQuickItem*>(t->view->property("page"));
    auto page = std::make_unique<RemotePage>(*t->w, QJsonObject{{"id", "slow"}, {"display", 0}}, PageOptions(area));
    ui_models::FFI& ffi = page->ffi();
    ASSERT_TRUE(process_until([&] { return ffi.ffiModel()->pi.displays.size() == 1; }, 10s));
    // The sizes it offers, largest first, each once (the menu shows one entry per size).
    ASSERT_TRUE(process_until([&] { return !ffi.ffiModel()->pi.resolutions.empty(); }, 5s));
    EXPECT_EQ(ffi.ffiModel()->pi.resolutions,
              (std::vector<ui_models::Resolution>{{1920, 1080}, {1280, 720}, {1024, 768}}));
    int refits = 0;
    WindowRefit refit;
    refit.canBeAdjusted = [] { return QtFuture::makeReadyFuture(true); };
    refit.isWindowMaximized = [] { return std::optional<bool>(false); };
    refit.doAdjustWindow = [&refits] { ++refits; };
    ResolutionsMenu menu("slow", ffi, refit);
    auto asked = [&] {
      for (const auto& e : core.calls().entries())
        if (e.op.find("change_resolution") != std::string::npos) return true;
      return false;
    };
    const std::size_t timers = clock.pending();
    menu.changeResolution(1024, 768);
    // The peer took the request: the refit waits.
    ASSERT_TRUE(process_until([&] { return asked() && clock.pending() > timers; }, 5s));
    if (c.refits) {
      ASSERT_TRUE(process_until([&] { return ffi.ffiModel()->pi.displays[0].width == 1024; }, 5s));
    }
    EXPECT_EQ(refits, 0);
    clock.advance(ResolutionsMenu::kRefitDelayMs);
    EXPECT_EQ(refits, c.refits);
    auto closed = page->close();
    process_until([&] { return closed.isFinished(); });
    page.reset();
    t.reset();
  }
}

}  // namespace
}  // namespace ui_remote
