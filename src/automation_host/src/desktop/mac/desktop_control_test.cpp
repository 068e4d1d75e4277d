#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>

#include "automation_host/desktop.hpp"
#include "macos/clock.hpp"
#include "macos/events.hpp"
#include "macos/keyboard_layout.hpp"
#include "testing/testing.hpp"

namespace automation_host {
namespace {

using macos::EventType;
using macos::InputKey;
using macos::InputKeyName;
using macos::MouseButton;

constexpr std::uint64_t kNow = 1'700'000'000'000;

struct Rig {
  macos::RecordingInputSink sink;
  macos::FixedKeyboardLayouts layouts;
  macos::VirtualClock clock;
  macos::SharedInputSimulator input{{}, macos::InputSimulator(sink, layouts, clock)};
  DesktopControl desktop;

  void lease(std::string owner, std::uint64_t expires_ms = kNow + 60'000) {
    desktop.lease = DesktopLease{std::move(owner), "session-9", {}, {}, {}, expires_ms};
    desktop.lease_active = true;
  }
};

TEST(DesktopControl, StateShowsTheLease) {
  Rig r;
  EXPECT_EQ(desktop_control_state(r.desktop), (nlohmann::json{{"supported", true},
                                                              {"active", false},
                                                              {"paused", false},
                                                              {"owner", nullptr},
                                                              {"session_id", nullptr}}));
  r.lease("grant-a");
  EXPECT_EQ(desktop_control_state(r.desktop), (nlohmann::json{{"supported", true},
                                                              {"active", true},
                                                              {"paused", false},
                                                              {"owner", "grant-a"},
                                                              {"session_id", "session-9"}}));
}

TEST(DesktopControl, PauseResumeAndStop) {
  Rig r;
  // Pausing without a lease is allowed and shows.
  ASSERT_TRUE(desktop_control_action(r.desktop, "desktop_pause", kNow));
  auto state = desktop_control_state(r.desktop);
  EXPECT_EQ(state["active"], false);
  EXPECT_EQ(state["paused"], true);

  // Resume needs the local-input monitor, lease or not.
  auto refused = desktop_control_action(r.desktop, "desktop_resume", kNow);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "local-input monitoring stopped; restart Quillon before resuming AI control");
  r.desktop.monitoring = true;
  ASSERT_TRUE(desktop_control_action(r.desktop, "desktop_resume", kNow));
  EXPECT_TRUE(r.desktop.paused.load());  // no lease: nothing changes
  EXPECT_FALSE(r.desktop.resume_at);

  r.lease("grant-a", kNow + 1);
  ASSERT_TRUE(desktop_control_action(r.desktop, "desktop_resume", kNow));
  EXPECT_FALSE(r.desktop.paused.load());
  ASSERT_TRUE(r.desktop.resume_at);
  EXPECT_GT(*r.desktop.resume_at, std::chrono::steady_clock::now() + std::chrono::seconds(29));

  // At the expiry the lease ends and the resume fails.
  auto expired = desktop_control_action(r.desktop, "desktop_resume", kNow + 1);
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().message, "desktop authorization expired");
  EXPECT_EQ(desktop_control_state(r.desktop)["active"], false);
  EXPECT_EQ(desktop_control_state(r.desktop)["owner"], nullptr);

  r.lease("grant-a");
  ASSERT_TRUE(desktop_control_action(r.desktop, "desktop_stop", kNow));
  EXPECT_FALSE(r.desktop.lease);
  EXPECT_FALSE(r.desktop.lease_active.load());
  ASSERT_TRUE(desktop_control_action(r.desktop, "desktop_stop", kNow));  // also without a lease

  auto unknown = desktop_control_action(r.desktop, "desktop_Stop", kNow);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "unknown desktop control action");
}

TEST(DesktopControl, EndingALeaseReleasesKeysThenButtons) {
  Rig r;
  r.desktop.input = &r.input;
  r.input.sim.set_held_flags(0x20000);
  r.lease("grant-a");
  r.desktop.lease->held_keys = {InputKey::of(InputKeyName::Shift)};
  r.desktop.lease->held_buttons = {MouseButton::Left};
  release_desktop_control(r.desktop, std::nullopt);
  EXPECT_FALSE(r.desktop.lease);
  auto posted = r.sink.posted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].type, EventType::KeyUp);
  EXPECT_EQ(posted[0].keycode, r.input.sim.key_to_keycode(InputKey::of(InputKeyName::Shift)));
  EXPECT_EQ(posted[0].flags, 0u);  // the modifiers were cleared first
  EXPECT_EQ(posted[1].type, EventType::LeftMouseUp);
}

TEST(DesktopControl, ReleaseHonoursTheOwner) {
  Rig r;
  r.desktop.input = &r.input;
  r.lease("grant-b");
  r.desktop.lease->held_keys = {InputKey::of(InputKeyName::Shift)};
  release_desktop_control(r.desktop, "grant-a");
  EXPECT_TRUE(r.desktop.lease);
  EXPECT_TRUE(r.desktop.lease_active.load());
  EXPECT_EQ(r.desktop.lease->held_keys.size(), 1u);
  EXPECT_TRUE(r.sink.posted().empty());
  release_desktop_control(r.desktop, "grant-b");
  EXPECT_FALSE(r.desktop.lease);

  // Without a lease nothing happens, the active flag included.
  r.desktop.lease_active = true;
  release_desktop_control(r.desktop, std::nullopt);
  EXPECT_TRUE(r.desktop.lease_active.load());
}

TEST(DesktopControl, StopFromAnotherThreadRunsOnTheMainThread) {
  Rig r;
  macos::ManualMainQueue main(r.clock);
  r.lease("grant-a");
  auto stopped =
      std::async(std::launch::async, [&] { stop_desktop_control(r.desktop, main, "grant-a"); });
  ASSERT_TRUE(
      quillon_testing::wait_until([&] { return main.pending() > 0; }, std::chrono::seconds(5)));
  EXPECT_TRUE(r.desktop.lease);  // not before the main thread ran it
  main.run_ready();
  stopped.get();
  EXPECT_FALSE(r.desktop.lease);
}

}  // namespace
}  // namespace automation_host
