#include "macos/permissions.hpp"

#include <gtest/gtest.h>

#include "macos/native.hpp"

namespace {

using Lines = std::vector<std::string>;

struct PermissionsRig {
  macos::ConfiguredPermissions perms;
  macos::InMemoryDisplays displays;
  macos::FeedableDisplayStreams streams;
  macos::VirtualClock clock;
  macos::ScreenRecordingDeps deps{perms, displays, streams, clock, {}, 4242};
};

}  // namespace

TEST(Permissions, ScreenRecordingCheck) {
  using W = macos::WindowInfo;
  struct Row {
    const char* name;
    std::optional<int> os;
    bool preflight;
    std::vector<W> windows;
    bool want;
  } rows[] = {
      {"new API granted", 14, true, {}, true},
      {"new API denied", 11, false, {}, false},
      {"no OS version: window probe", std::nullopt, true, {}, false},
      {"10.x: another app's named window", 10, false, {W{"Inbox", 7}}, true},
      {"10.x: own window, nameless window and the Dock",
       10,
       false,
       {W{"Mine", 4242}, W{std::nullopt, 7}, W{"Dock", 8}},
       false},
      {"10.x: unknown application", 10, false, {W{"X", 99}}, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    PermissionsRig rig;
    rig.perms.configure([&](auto& c) {
      c.os_major = r.os;
      c.screen_capture = r.preflight;
      c.windows = r.windows;
      c.executables = {{7, "Mail"}, {8, "Dock"}, {4242, "Quillon"}};
    });
    EXPECT_EQ(macos::check_screen_recording(rig.deps, false), r.want);
    EXPECT_EQ(rig.perms.record().screen_capture_requests, 0);
    EXPECT_TRUE(rig.streams.created().empty());
  }
}

TEST(Permissions, ScreenRecordingPrompts) {
  // New API: the request follows a failed preflight.
  PermissionsRig rig;
  rig.perms.configure([](auto& c) { c.screen_capture = false; });
  EXPECT_FALSE(macos::check_screen_recording(rig.deps, true));
  EXPECT_EQ(rig.perms.record().screen_capture_requests, 1);

  // 10.x: a capture of the main display at its scaled pixel size is started and released.
  for (auto [scale, w, h] : {std::tuple{2.0, 2880u, 1800u},
                             {1.0, 1440u, 900u},
                             {1.5, 2160u, 1350u},
                             {0.5, 1440u, 900u}}) {
    PermissionsRig r;
    macos::InMemoryDisplays::Display main;
    main.id = 5;
    main.width = 1440;
    main.height = 900;
    main.backing_scale = scale;
    r.displays.put(main);
    r.perms.configure([](auto& c) { c.os_major = 10; });
    EXPECT_FALSE(macos::check_screen_recording(r.deps, true));
    auto made = r.streams.created();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].display, 5u);
    EXPECT_EQ(made[0].width, w) << scale;
    EXPECT_EQ(made[0].height, h) << scale;
    EXPECT_EQ(r.streams.live_streams(), 0);
  }
  // A capture that cannot start is of no interest.
  PermissionsRig r;
  r.perms.configure([](auto& c) { c.os_major = 10; });
  r.streams.start_result = 1003;
  EXPECT_FALSE(macos::check_screen_recording(r.deps, true));
}

TEST(Permissions, InputMonitoring) {
  struct Row {
    const char* name;
    double appkit;
    int status;
    bool prompt;
    bool want;
    Lines log;
    int requests;
    std::vector<std::string> urls;
  } rows[] = {
      {"before the permission existed", 1893.9, macos::kHidAccessDenied, true, true, {}, 0, {}},
      {"granted",
       2487,
       macos::kHidAccessGranted,
       true,
       true,
       {"IOHIDCheckAccess = 0, kIOHIDAccessTypeGranted = 0"},
       0,
       {}},
      {"unknown with prompt requests access",
       2487,
       macos::kHidAccessUnknown,
       true,
       false,
       {"IOHIDCheckAccess = 2, kIOHIDAccessTypeGranted = 0", "IOHIDRequestAccess result = 0"},
       1,
       {}},
      {"denied with prompt opens the settings page",
       1894,
       macos::kHidAccessDenied,
       true,
       false,
       {"IOHIDCheckAccess = 1, kIOHIDAccessTypeGranted = 0"},
       0,
       {"x-apple.systempreferences:com.apple.preference.security?Privacy_ListenEvent"}},
      {"denied without prompt",
       2487,
       macos::kHidAccessDenied,
       false,
       false,
       {"IOHIDCheckAccess = 1, kIOHIDAccessTypeGranted = 0"},
       0,
       {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    macos::ConfiguredPermissions p;
    p.configure([&](auto& c) {
      c.appkit = r.appkit;
      c.hid_access = r.status;
    });
    macos::RecordingSystemLog log;
    EXPECT_EQ(macos::input_monitoring_auth_status(p, log, r.prompt), r.want);
    EXPECT_EQ(log.lines(), r.log);
    EXPECT_EQ(p.record().hid_requests, r.requests);
    EXPECT_EQ(p.record().opened_urls, r.urls);
  }
}

TEST(Permissions, AccessibilityVersionAndScale) {
  macos::ConfiguredPermissions p;
  p.configure([](auto& c) { c.accessibility = false; });
  EXPECT_FALSE(macos::check_accessibility_trusted(p, true));
  EXPECT_EQ(p.record().accessibility_prompts, 1);
  EXPECT_FALSE(macos::check_accessibility_trusted(p, false));
  EXPECT_EQ(p.record().accessibility_prompts, 1);

  for (auto [os, want] : {std::pair{std::optional<int>(10), false},
                          {std::optional<int>(11), true},
                          {std::optional<int>(), false}}) {
    p.configure([&](auto& c) { c.os_major = os; });
    EXPECT_EQ(macos::can_use_new_api_for_screen_capture_check(p), want);
  }

  macos::InMemoryDisplays displays;
  macos::InMemoryDisplays::Display d;
  d.id = 3;
  d.backing_scale = 2.0;
  displays.put(d);
  EXPECT_EQ(macos::backing_scale_factor(displays, 3), 2.0f);
  EXPECT_EQ(macos::backing_scale_factor(displays, 99), 1.0f);
  EXPECT_EQ(macos::capture_scale_factor(displays, 3), 2.0);
  displays.update(3, [](auto& x) { x.backing_scale = 0.5; });
  EXPECT_EQ(macos::capture_scale_factor(displays, 3), 1.0);
}

TEST(Permissions, ExportedFunctionsUseTheProcessPlatform) {
  EXPECT_TRUE(CanUseNewApiForScreenCaptureCheck());
  EXPECT_TRUE(IsCanScreenRecording(false));
  EXPECT_TRUE(InputMonitoringAuthStatus(false));
  EXPECT_EQ(BackingScaleFactor(1), 1.0f);
  EXPECT_EQ(BackingScaleFactor(12345), 1.0f);
  // The process main queue runs on its own thread; the call is carried there.
  EXPECT_TRUE(MacSetPrivacyMode(true));
  EXPECT_TRUE(macos::default_stand_ins().displays.is_dark(1));
  EXPECT_TRUE(macos::default_stand_ins().taps.installed());
  EXPECT_TRUE(MacSetPrivacyMode(false));
  EXPECT_FALSE(macos::default_stand_ins().displays.is_dark(1));
}
