// Privacy-mode ownership and the implementation slot, and the release of held keys,
// over recording stand-ins of the native switch and the input simulator.
#include "ipc_test_support.hpp"
#include "testing/testing.hpp"

namespace ipc::testing {
namespace {

using namespace std::chrono_literals;

using quillon_testing::err;

TEST(PrivacyMode, OneOwnerAtATimeAndConnectionZeroMayAlwaysTurnItOff) {
  auto native = std::make_shared<RecordingSwitch>();
  MacPrivacyMode pm(kPrivacyModeImplMacos, native);
  EXPECT_FALSE(pm.is_async());
  EXPECT_EQ(pm.get_impl_key(), "privacy_mode_impl_macos");

  EXPECT_TRUE(pm.turn_on_privacy(5).value_or(false));
  EXPECT_TRUE(pm.turn_on_privacy(5).value_or(false));
  EXPECT_EQ(native->calls, std::vector<bool>{true}) << "the owner asking again calls nothing";
  EXPECT_EQ(pm.pre_conn_id(), 5);

  EXPECT_EQ(err(pm.turn_on_privacy(7)), "Privacy occupied by another one.");
  EXPECT_EQ(err(pm.check_on_conn_id(7)), "Privacy occupied by another one.");
  EXPECT_TRUE(pm.check_on_conn_id(5).value_or(false));
  EXPECT_EQ(err(pm.turn_off_privacy(7, std::nullopt)),
            "Failed to turn off privacy mode that belongs to someone else.");
  EXPECT_EQ(err(pm.check_off_conn_id(7)),
            "Failed to turn off privacy mode that belongs to someone else.");
  EXPECT_EQ(native->calls.size(), 1u) << "refusals never reach the switch";

  EXPECT_TRUE(pm.turn_off_privacy(0, std::nullopt));
  EXPECT_EQ(pm.pre_conn_id(), 0);
  EXPECT_EQ(pm.check_on_conn_id(7).value_or(true), false);

  // Nobody owns it: turning off still calls the switch.
  EXPECT_TRUE(pm.turn_off_privacy(7, std::nullopt));
  EXPECT_EQ(native->calls, (std::vector<bool>{true, false, false}));
}

TEST(PrivacyMode, NativeFailuresKeepTheOwner) {
  auto native = std::make_shared<RecordingSwitch>();
  MacPrivacyMode pm(kPrivacyModeImplMacos, native);
  native->ok = false;
  EXPECT_EQ(err(pm.turn_on_privacy(5)), "Failed to turn on privacy mode");
  EXPECT_EQ(pm.pre_conn_id(), 0);
  native->ok = true;
  ASSERT_TRUE(pm.turn_on_privacy(5));
  native->ok = false;
  EXPECT_EQ(err(pm.turn_off_privacy(5, std::nullopt)), "Failed to turn off privacy mode");
  EXPECT_EQ(pm.pre_conn_id(), 5);
  native->ok = true;
  pm.clear_privacy();
  EXPECT_EQ(pm.pre_conn_id(), 0);
}

TEST(PrivacyModeSlot, SwitchingReleasesTheOldImplementationOnlyForAnotherKnownKey) {
  auto native = std::make_shared<RecordingSwitch>();
  PrivacyModeCreators creators;
  register_mac_privacy_mode(creators, native);
  int other_created = 0;
  creators.add("other", [&](const std::string& key) {
    ++other_created;
    return std::make_unique<MacPrivacyMode>(key, native);
  });
  PrivacyModeSlot slot(creators);

  slot.with_current([](PrivacyMode* p) {
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->get_impl_key(), "privacy_mode_impl_macos") << "created on first use";
    EXPECT_TRUE(p->turn_on_privacy(3));
  });
  slot.switch_privacy_mode_impl("privacy_mode_impl_macos");
  slot.switch_privacy_mode_impl("no-such-key");
  slot.with_current([](PrivacyMode* p) { EXPECT_EQ(p->pre_conn_id(), 3) << "still on"; });
  EXPECT_EQ(native->calls, std::vector<bool>{true});

  slot.switch_privacy_mode_impl("other");
  EXPECT_EQ(other_created, 1);
  EXPECT_EQ(native->calls, (std::vector<bool>{true, false})) << "the old one was released";
  slot.with_current([](PrivacyMode* p) {
    EXPECT_EQ(p->get_impl_key(), "other");
    EXPECT_EQ(p->pre_conn_id(), 0);
  });

  auto [had, result] = slot.turn_off_current_privacy(0, std::nullopt);
  EXPECT_TRUE(had);
  EXPECT_TRUE(result && *result);

  PrivacyModeCreators none;
  PrivacyModeSlot empty(none);
  auto [had_none, no_result] = empty.turn_off_current_privacy(0, std::nullopt);
  EXPECT_FALSE(had_none);
  EXPECT_FALSE(no_result);

  // A use before the platform registered its implementation does not keep the slot
  // empty for good.
  register_mac_privacy_mode(none, native);
  auto [had_later, later_result] = empty.turn_off_current_privacy(0, std::nullopt);
  EXPECT_TRUE(had_later);
  EXPECT_TRUE(later_result && *later_result);
}

class HeldKeysTest : public ::testing::Test {
 protected:
  std::shared_ptr<jvq_common::log::MemorySink> logs =
      std::make_shared<jvq_common::log::MemorySink>();
  std::shared_ptr<RecordingRelease> release = [] {
    auto r = std::make_shared<RecordingRelease>();
    r->defer = true;
    return r;
  }();
  HeldKeys::Clock::time_point now = HeldKeys::Clock::now();
  HeldKeys keys{release, [this] { return now; }};

  void SetUp() override { jvq_common::log::install_sink(logs, true); }
  void TearDown() override { jvq_common::log::install_sink(nullptr, true); }
};

TEST_F(HeldKeysTest, StaleKeysAreReleasedOnTheMainQueueByKind) {
  keys.record_key_down(HeldKey::of_value(27), true);             // Return
  keys.record_key_down(HeldKey::of_value(10096), true);          // 'a'
  keys.record_key_down(HeldKey::of_value(5000), true);           // no control key
  keys.record_key_down(HeldKey::of_value(9999 + 0xD800), true);  // a surrogate
  keys.record_key_down(HeldKey::raw(1, 55), true);
  now += 1ms;
  keys.record_key_down(HeldKey::of_value(45), true);  // Alt, one millisecond younger
  now += 359999ms;
  keys.fix_key_down_timeout(false);
  EXPECT_EQ(keys.size(), 1u);
  EXPECT_TRUE(keys.contains(HeldKey::of_value(45))) << "359999 ms is not yet stale";
  EXPECT_TRUE(release->released.empty()) << "releases run on the main queue";
  release->drain();
  EXPECT_EQ(release->released,
            (std::vector<std::string>{"raw 1/55", "Return", "Layout('a')", "Layout('\\0')"}));
  EXPECT_TRUE(logs->contains("Fixed Return timeout"));
  EXPECT_TRUE(logs->contains("Fixed Layout('a') timeout"));
  EXPECT_EQ(logs->entries().size(), 3u) << "raw keys and unknown numbers log nothing";

  // A key whose instant lies ahead of the clock stays.
  keys.record_key_down(HeldKey::of_value(1), true);
  now -= 1h;
  keys.fix_key_down_timeout(false);
  EXPECT_EQ(keys.size(), 2u);
}

TEST_F(HeldKeysTest, AtExitEveryKeyIsReleasedOnceAndBeforeReturning) {
  keys.record_key_down(HeldKey::of_value(29), true);  // Shift
  keys.record_key_down(HeldKey::of_value(2), true);   // Backspace
  keys.fix_key_down_timeout_at_exit();
  EXPECT_EQ(keys.size(), 0u);
  EXPECT_EQ(release->waited, 2) << "the process ends right after: no release may stay queued";
  EXPECT_EQ(release->released, (std::vector<std::string>{"Backspace", "Shift"}));
  EXPECT_TRUE(logs->contains("fix_key_down_timeout_at_exit"));

  keys.record_key_down(HeldKey::of_value(29), true);
  logs->clear();
  keys.fix_key_down_timeout_at_exit();
  EXPECT_EQ(keys.size(), 1u);
  EXPECT_TRUE(logs->entries().empty());
}

TEST(HeldKeyNames, ControlNumbersAndDebugNames) {
  EXPECT_EQ(control_key(1), InputKey::plain(InputKey::Name::Alt));
  EXPECT_EQ(control_key(45), InputKey::plain(InputKey::Name::Alt));
  EXPECT_EQ(control_key(75), InputKey::plain(InputKey::Name::RightAlt));
  EXPECT_EQ(control_key(31), InputKey::plain(InputKey::Name::Tab));
  EXPECT_EQ(control_key(0), std::nullopt);
  EXPECT_EQ(control_key(76), std::nullopt);
  EXPECT_EQ(input_key_debug_name(InputKey::layout_key(U'\'')), "Layout('\\'')");
  EXPECT_EQ(input_key_debug_name(InputKey::raw_key(300)), "Raw(300)");
  EXPECT_EQ(input_key_debug_name(InputKey::plain(InputKey::Name::NumpadEnter)), "NumpadEnter");
}

}  // namespace
}  // namespace ipc::testing
