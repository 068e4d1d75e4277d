#include "macos/privacy_mode.hpp"

#include <gtest/gtest.h>

#include "macos/ipc_bridge.hpp"
#include "macos/native.hpp"

#include <thread>

namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;
using macos::InMemoryDisplays;

const std::string kUuid1 = "11111111-0000-0000-0000-000000000001";
const std::string kUuid2 = "22222222-0000-0000-0000-000000000002";

InMemoryDisplays::Display display(macos::DisplayId id, std::optional<std::string> uuid,
                                  std::uint32_t capacity = 256) {
  InMemoryDisplays::Display d;
  d.id = id;
  d.uuid = std::move(uuid);
  d.capacity = capacity;
  return d;
}

struct PrivacyRig {
  macos::VirtualClock clock;
  macos::ManualMainQueue main{clock};
  InMemoryDisplays displays;
  macos::RecordingEventTaps taps;
  macos::ConfiguredPermissions perms;
  macos::RecordingSystemLog log;
  std::unique_ptr<macos::PrivacyModeEngine> engine;

  explicit PrivacyRig(bool two_displays = true) {
    displays.put(display(1, kUuid1));
    if (two_displays) displays.put(display(2, kUuid2));
  }
  macos::PrivacyModeEngine& make() {
    engine = std::make_unique<macos::PrivacyModeEngine>(
        macos::PrivacyModeEngine::Deps{displays, taps, perms, main, log, clock});
    return *engine;
  }
};

}  // namespace

TEST(PrivacyMode, OnBlacksOutAndBlocksInputOffRestores) {
  PrivacyRig r;
  auto& e = r.make();
  ASSERT_TRUE(e.set_privacy_mode(true));
  EXPECT_TRUE(r.displays.is_dark(1));
  EXPECT_TRUE(r.displays.is_dark(2));
  EXPECT_TRUE(r.taps.installed());
  EXPECT_TRUE(r.taps.enabled());
  EXPECT_EQ(r.taps.mask(), 0x0E400CFEu);
  EXPECT_TRUE(r.displays.callback_registered());
  auto st = e.state();
  EXPECT_TRUE(st.active);
  ASSERT_EQ(st.saved_gamma.size(), 2u);
  EXPECT_EQ(st.saved_gamma.at(kUuid1).size(), 3u * 256);
  EXPECT_FLOAT_EQ(st.saved_gamma.at(kUuid1)[255], 1.0f);

  // Asking for the current state changes nothing.
  r.displays.reset_gamma(1);
  EXPECT_TRUE(e.set_privacy_mode(true));
  EXPECT_FALSE(r.displays.is_dark(1));
  EXPECT_TRUE(r.log.lines().empty());

  ASSERT_TRUE(e.set_privacy_mode(false));
  auto d2 = r.displays.display(2);
  EXPECT_FLOAT_EQ(d2->red[128], 128.0f / 255.0f);
  EXPECT_EQ(r.displays.color_sync_restores(), 1);
  EXPECT_FALSE(r.taps.installed());
  EXPECT_FALSE(r.displays.callback_registered());
  st = e.state();
  EXPECT_FALSE(st.active);
  EXPECT_TRUE(st.saved_gamma.empty());
  EXPECT_TRUE(e.set_privacy_mode(false));
  EXPECT_EQ(r.displays.color_sync_restores(), 1);
}

// A display that went away while privacy mode was on is skipped when turning it off:
// the others get their tables back and the turn-off still succeeds.
TEST(PrivacyMode, OffSkipsADisplayThatIsGone) {
  PrivacyRig r;
  auto& e = r.make();
  ASSERT_TRUE(e.set_privacy_mode(true));
  r.displays.remove(2);
  EXPECT_TRUE(e.set_privacy_mode(false));
  EXPECT_FALSE(r.displays.is_dark(1));
  EXPECT_EQ(r.log.lines(),
            (Lines{"Display 2 removed during privacy mode",
                   "Starting blackout monitor: after display removal",
                   "Display with UUID " + kUuid2 + " no longer online, skipping gamma restore"}));
  EXPECT_FALSE(e.state().active);
  EXPECT_TRUE(e.state().saved_gamma.empty());
}

TEST(PrivacyMode, ActivationOutcomes) {
  struct Row {
    const char* name;
    std::function<void(PrivacyRig&)> set;
    bool result;
    bool active;
    Lines log;
    int color_sync;
    std::vector<bool> dark;  // displays 1 and 2
  } rows[] = {
      {"accessibility not granted",
       [](PrivacyRig& r) { r.perms.configure([](auto& c) { c.accessibility = false; }); },
       false,
       false,
       {"MacSetPrivacyMode: accessibility not granted, skip input blocking EventTap."},
       0,
       {false, false}},
      {"tap cannot be created",
       [](PrivacyRig& r) { r.taps.fail_creation = true; },
       false,
       false,
       {"MacSetPrivacyMode: Failed to create CGEventTap; input blocking not enabled."},
       0,
       {false, false}},
      {"display without UUID",
       [](PrivacyRig& r) { r.displays.update(2, [](auto& d) { d.uuid.reset(); }); },
       false,
       false,
       {"MacSetPrivacyMode: Failed to get UUID for display 2, privacy mode requires all displays"},
       0,
       {false, false}},
      {"UUID too long for its buffer",
       [](PrivacyRig& r) { r.displays.update(2, [](auto& d) { d.uuid = std::string(128, 'A'); }); },
       false,
       false,
       {"MacSetPrivacyMode: Failed to get UUID for display 2, privacy mode requires all displays"},
       0,
       {false, false}},
      {"tables cannot be read: that display stays lit",
       [](PrivacyRig& r) { r.displays.update(2, [](auto& d) { d.get_error = 1001; }); },
       true,
       true,
       {"MacSetPrivacyMode: Failed to get gamma table for display 2 (UUID: " + kUuid2 + ")"},
       0,
       {true, false}},
      {"blackout fails: rollback with fallback",
       [](PrivacyRig& r) { r.displays.update(2, [](auto& d) { d.set_error = 1000; }); },
       false,
       false,
       {"MacSetPrivacyMode: Failed to blackout display (ID: 2, UUID: " + kUuid2 + ", error: 1000)",
        "MacSetPrivacyMode: Failed to blackout all displays (1/2 succeeded)",
        "Failed to restore gamma for display (ID: 2, UUID: " + kUuid2 + ", error: 1000)",
        "Some displays failed to restore gamma during cleanup, using "
        "CGDisplayRestoreColorSyncSettings as fallback"},
       1,
       {false, false}},
      {"zero capacity everywhere: on, nothing darkened",
       [](PrivacyRig& r) {
         r.displays.update(1, [](auto& d) { d.capacity = 0; });
         r.displays.update(2, [](auto& d) { d.capacity = 0; });
       },
       true,
       true,
       {"MacSetPrivacyMode: Display 1 (UUID: " + kUuid1 +
            ") has zero gamma table capacity, not supported",
        "MacSetPrivacyMode: Display 2 (UUID: " + kUuid2 +
            ") has zero gamma table capacity, not supported"},
       0,
       {false, false}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    PrivacyRig r;
    auto& e = r.make();
    row.set(r);
    EXPECT_EQ(e.set_privacy_mode(true), row.result);
    EXPECT_EQ(e.state().active, row.active);
    EXPECT_EQ(r.taps.installed(), row.active);
    EXPECT_EQ(r.displays.callback_registered(), row.active);
    EXPECT_EQ(r.log.lines(), row.log);
    EXPECT_EQ(r.displays.color_sync_restores(), row.color_sync);
    EXPECT_EQ(r.displays.is_dark(1), row.dark[0]);
    EXPECT_EQ(r.displays.is_dark(2), row.dark[1]);
    if (!row.active) {
      EXPECT_TRUE(e.state().saved_gamma.empty());
    }
  }
}

TEST(PrivacyMode, NoDisplayOnlyBlocksInput) {
  PrivacyRig r(false);
  r.displays.remove(1);
  auto& e = r.make();
  EXPECT_TRUE(e.set_privacy_mode(true));
  EXPECT_TRUE(r.taps.installed());
  EXPECT_TRUE(e.state().active);
}

TEST(PrivacyMode, TapLetsOwnEventsThroughAndSwallowsHardware) {
  PrivacyRig r;
  auto& e = r.make();
  ASSERT_TRUE(e.set_privacy_mode(true));
  macos::MacEvent own = macos::keyboard_event({macos::SourceState::HIDSystem, 0}, 0, true);
  own.set_field(macos::kEventSourceUserData, 100);
  macos::MacEvent hardware = macos::keyboard_event({macos::SourceState::HIDSystem, 0}, 0, true);
  macos::MacEvent session = macos::mouse_event({macos::SourceState::CombinedSession, 0},
                                               macos::EventType::MouseMoved, {1, 1}, 0);
  auto key = static_cast<std::uint32_t>(macos::EventType::KeyDown);
  EXPECT_EQ(r.taps.deliver(key, &own), &own);
  EXPECT_EQ(r.taps.deliver(key, &hardware), nullptr);
  EXPECT_EQ(r.taps.deliver(5, &session), &session);
  EXPECT_EQ(r.taps.deliver(key, nullptr), nullptr);

  r.taps.disable_by_system();
  EXPECT_EQ(r.taps.deliver(0xFFFFFFFE, &hardware), &hardware);
  EXPECT_TRUE(r.taps.enabled());
  r.taps.disable_by_system();
  r.taps.deliver(0xFFFFFFFF, nullptr);
  EXPECT_TRUE(r.taps.enabled());
  EXPECT_EQ(r.log.lines(), (Lines{"EventTap was disabled by timeout, re-enabling",
                                  "EventTap was disabled by user input, re-enabling"}));
}

TEST(PrivacyMode, NewDisplayIsBlackedOutAndMonitored) {
  PrivacyRig r;
  auto& e = r.make();
  ASSERT_TRUE(e.set_privacy_mode(true));
  r.displays.add(display(3, "33333333-0000-0000-0000-000000000003"));
  EXPECT_TRUE(r.displays.is_dark(3));
  EXPECT_EQ(e.state().saved_gamma.size(), 3u);
  EXPECT_TRUE(e.state().monitor_scheduled);
  EXPECT_EQ(r.log.lines(), (Lines{"Display 3 added during privacy mode, applying blackout",
                                  "Starting blackout monitor: after new display added"}));
  r.log.clear();

  // The system puts the tables back: the next tick blacks everything out again.
  r.displays.reset_gamma(1);
  r.clock.advance(200ms);
  EXPECT_EQ(r.main.run_ready(), 1u);
  EXPECT_TRUE(r.displays.is_dark(1));
  EXPECT_EQ(r.log.lines(), Lines{"Gamma was restored by system, reapplying blackout"});

  // A mode change moves the period's start without a second tick chain.
  r.clock.advance(2000ms);
  r.displays.change_mode(1);
  EXPECT_EQ(r.main.pending(), 1u);
  r.log.clear();
  r.main.run_for(10s, 200ms);
  EXPECT_EQ(r.log.lines(), Lines{"Blackout monitoring period ended"});
  EXPECT_FALSE(e.state().monitor_scheduled);
  EXPECT_GE(r.clock.sleeps().size(), 25u);  // 5000 ms after the mode change

  r.displays.remove(3);
  EXPECT_EQ(r.log.lines().back(), "Starting blackout monitor: after display removal");
}

TEST(PrivacyMode, ReaddedDisplayKeepsItsFirstSavedTables) {
  PrivacyRig r;
  auto& e = r.make();
  ASSERT_TRUE(e.set_privacy_mode(true));
  auto before = e.state().saved_gamma.at(kUuid2);
  r.displays.remove(2);
  auto back = display(7, kUuid2);
  back.red = back.green = back.blue = std::vector<float>(256, 0.5f);
  r.displays.add(back);
  EXPECT_TRUE(r.displays.is_dark(7));
  EXPECT_EQ(e.state().saved_gamma.at(kUuid2), before);
  ASSERT_TRUE(e.set_privacy_mode(false));
  EXPECT_FLOAT_EQ(r.displays.display(7)->red[255], 1.0f);  // the original tables
}

TEST(PrivacyMode, FailingNewDisplaysEndPrivacyModeOnce) {
  struct Row {
    const char* name;
    InMemoryDisplays::Display d;
    std::function<void(PrivacyRig&)> set;
    Lines log;
  } rows[] = {
      {"no UUID",
       display(3, std::nullopt),
       [](PrivacyRig&) {},
       {"Display 3 added during privacy mode, applying blackout",
        "Failed to get UUID for newly added display 3, exiting privacy mode",
        "Privacy mode shutdown requested: Failed to get UUID for newly added display"}},
      {"zero capacity",
       display(3, "U3", 0),
       [](PrivacyRig&) {},
       {"Display 3 added during privacy mode, applying blackout",
        "DisplayReconfigurationCallback: Display 3 (UUID: U3) has zero gamma table capacity, "
        "exiting privacy mode",
        "Privacy mode shutdown requested: Newly added display has zero gamma table capacity"}},
      {"unreadable tables",
       [] {
         auto d = display(3, "U3");
         d.get_error = 1001;
         return d;
       }(),
       [](PrivacyRig&) {},
       {"Display 3 added during privacy mode, applying blackout",
        "DisplayReconfigurationCallback: Failed to get gamma table for display 3 (UUID: U3), "
        "exiting privacy mode",
        "Privacy mode shutdown requested: Failed to get gamma table for newly added display"}},
      {"blackout fails",
       [] {
         auto d = display(3, "U3");
         d.set_error = 1000;
         return d;
       }(),
       [](PrivacyRig&) {},
       {"Display 3 added during privacy mode, applying blackout",
        "ApplyBlackoutToDisplay: Failed to set gamma for display 3 (error 1000)",
        "DisplayReconfigurationCallback: Failed to blackout display 3 (UUID: U3), exiting privacy "
        "mode",
        "Privacy mode shutdown requested: Failed to blackout newly added display"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    PrivacyRig r;
    auto& e = r.make();
    ASSERT_TRUE(e.set_privacy_mode(true));
    r.displays.add(row.d);
    EXPECT_EQ(r.log.lines(), row.log);
    // A second failure adds no second request.
    r.displays.add(display(4, std::nullopt));
    EXPECT_EQ(r.log.count(r.log.lines().back()), 1u);
    EXPECT_EQ(r.main.pending(), 1u);
    r.log.clear();
    r.main.run_ready();
    ASSERT_FALSE(r.log.lines().empty());
    EXPECT_EQ(r.log.lines().front(), "Executing deferred privacy mode shutdown");
    EXPECT_FALSE(e.state().active);
    EXPECT_FALSE(e.state().shutdown_requested);
    EXPECT_FALSE(r.taps.installed());
    EXPECT_FALSE(r.displays.is_dark(1));
    // The caller's next request finds the mode off.
    EXPECT_TRUE(e.set_privacy_mode(false));
  }
}

TEST(PrivacyMode, CallsFromOtherThreadsRunOnTheMainThreadWithoutDeadlock) {
  macos::ThreadMainQueue main;
  InMemoryDisplays displays;
  displays.put(display(1, kUuid1));
  macos::RecordingEventTaps taps;
  macos::ConfiguredPermissions perms;
  macos::RecordingSystemLog log;
  macos::PrivacyModeEngine e({displays, taps, perms, main, log, macos::system_clock()});

  std::atomic<bool> done{false};
  std::thread plug([&] {
    for (macos::DisplayId id = 10; !done; id = id == 20 ? 10 : id + 1) {
      displays.add(display(id, "U" + std::to_string(id)));
      displays.remove(id);
    }
  });
  // A display that vanishes mid-activation may fail a turn-on; what matters is that
  // every call returns and the state stays whole.
  int succeeded = 0;
  for (int i = 0; i < 200; ++i) {
    bool on = i % 2 == 0;
    std::thread caller([&] { succeeded += e.set_privacy_mode(on) ? 1 : 0; });
    caller.join();
  }
  EXPECT_GT(succeeded, 0);
  done = true;
  plug.join();
  EXPECT_TRUE(e.set_privacy_mode(false));
  EXPECT_FALSE(taps.installed());
}

// The IPC layer reaches the process's privacy mode and input simulator through the
// registration, as the host agent's handler does.
TEST(PrivacyMode, ReachedThroughTheIpcRegistryAndKeyRelease) {
  macos::register_platform_with_ipc();
  EXPECT_EQ(macos::default_privacy_mode_impl_key(), "privacy_mode_impl_macos");
  auto impl = ipc::privacy_mode_creators().create(macos::default_privacy_mode_impl_key());
  ASSERT_NE(impl, nullptr);
  auto& stand_ins = macos::default_stand_ins();
  auto on = impl->turn_on_privacy(7);
  ASSERT_TRUE(on && *on);
  EXPECT_TRUE(stand_ins.displays.is_dark(1));
  EXPECT_TRUE(stand_ins.taps.installed());
  // Releasing the implementation turns privacy mode off.
  impl.reset();
  EXPECT_FALSE(stand_ins.displays.is_dark(1));
  EXPECT_FALSE(stand_ins.taps.installed());

  // Keys left down are released at exit through the simulator, marked as ours; a key
  // without a macOS code posts nothing.
  stand_ins.input.clear();
  ipc::HeldKeys keys(std::make_shared<macos::InputSimKeyRelease>(stand_ins.main_queue,
                                                                 macos::shared_input_simulator()));
  keys.record_key_down(ipc::HeldKey::of_value(27), true);  // Return
  keys.record_key_down(ipc::HeldKey::raw(0, 55), true);    // raw: no tap location here
  keys.fix_key_down_timeout_at_exit();
  auto posted = stand_ins.input.posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].type, macos::EventType::KeyUp);
  EXPECT_EQ(posted[0].keycode, 36);
  EXPECT_EQ(posted[0].field(macos::kEventSourceUserData), 100);
  EXPECT_EQ(keys.size(), 0u);
}

// A raw key held at exit goes out as a key-up of its own code at the location the input
// handling set, from its source; a raw kind without macOS codes posts nothing.
TEST(PrivacyMode, RawKeyHeldAtExitIsReleasedAtTheSetTapLocation) {
  auto& stand_ins = macos::default_stand_ins();
  macos::RawEventSource raw(stand_ins.input);
  raw.set(macos::EventSource{macos::SourceState::HIDSystem, 0x100}, macos::TapLocation::Session);
  stand_ins.input.clear();
  ipc::HeldKeys keys(std::make_shared<macos::InputSimKeyRelease>(
      stand_ins.main_queue, macos::shared_input_simulator(), raw));
  keys.record_key_down(ipc::HeldKey::raw(0, 55), true);  // Command
  keys.record_key_down(ipc::HeldKey::raw(2, 30), true);  // a Linux key code
  keys.fix_key_down_timeout_at_exit();
  auto posted = stand_ins.input.posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].type, macos::EventType::KeyUp);
  EXPECT_EQ(posted[0].keycode, 55);
  EXPECT_EQ(stand_ins.input.posted_locations(),
            std::vector<macos::TapLocation>{macos::TapLocation::Session});
  EXPECT_EQ(keys.size(), 0u);
}
