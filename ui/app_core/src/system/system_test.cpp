// Permissions, installation and devices through the real bridge: answers from the
// scenario, prompts and install requests recorded (nothing installed), and the device
// rows the settings pages read.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>


#include "jvq_common/config/local_config.hpp"
#include "loopback/probe_testing.hpp"

namespace app_core::system {
namespace {

namespace loopback = core_standin::loopback;
using core_standin::parse_scenario;

using loopback::testing::LoopbackCore;
using nlohmann::json;

// The order of the members matters: the core in lc is there before the window and the bridge are
// built on it, and since members are destroyed in reverse, it also outlives them.
struct SystemCore {
  explicit SystemCore(const std::string& scenario) : lc(scenario) {}
  template <class T>
  T await(QFuture<T> f) {
    return loopback::testing::await_result(std::move(f));
  }
  // The dereference relies on SystemPart::on_control answering the command "system"; another name
  // could give an empty optional.
  json record() { return *lc.core->control("system", json::object()); }
  LoopbackCore lc;
  bridge::BridgeWindow window;
  bridge::CorvellaImpl impl{window};
};

TEST(SystemPart, PermissionsFollowTheScenarioAndPromptsAreRecorded) {
  struct Case {
    const char* scenario;
    bool screen, access, input;
  };
  // The first row checks that no flags means all granted, the second that one denial leaves the
  // others alone, the third that two denials hold together.
  const Case cases[] = {
      {"{}", true, true, true},
      {R"({"flags": {"permissions": {"screen_recording": false}}})", false, true, true},
      {R"({"flags": {"permissions": {"accessibility": false, "input_monitoring": false}}})", true,
       false, false},
  };
  // Each row gets a fresh core, whose constructor sets the process's permissions anew. No row has
  // "permission_grant_after_ms", so settle_grants returns at once and a prompt cannot change an
  // answer.
  for (const auto& k : cases) {
    SystemCore c(k.scenario);
    EXPECT_EQ(c.impl.mainIsCanScreenRecording(false), k.screen) << k.scenario;
    EXPECT_EQ(c.impl.mainIsProcessTrusted(false), k.access) << k.scenario;
    EXPECT_EQ(c.impl.mainIsCanInputMonitoring(false), k.input) << k.scenario;
    // Taken after the checks without a prompt, so the differences below count only the prompted
    // ones. Comparing differences also keeps counts from earlier rows, held by the process-wide
    // layer, out of the result.
    const json before = c.record();
    // A prompt answers at once with the same state; the system's prompt is recorded.
    EXPECT_EQ(c.impl.mainIsCanScreenRecording(true), k.screen);
    EXPECT_EQ(c.impl.mainIsProcessTrusted(true), k.access);
    EXPECT_EQ(c.impl.mainIsCanInputMonitoring(true), k.input);
    const json after = c.record();
    // A permission already granted must not prompt: one that is denied adds exactly one prompt, a
    // granted one adds none.
    EXPECT_EQ(
        after["accessibility_prompts"].get<int>() - before["accessibility_prompts"].get<int>(),
        k.access ? 0 : 1);
    EXPECT_EQ(
        after["screen_capture_requests"].get<int>() - before["screen_capture_requests"].get<int>(),
        k.screen ? 0 : 1);
    // A denied Input Monitoring opens its pane of the system settings.
    EXPECT_EQ(after["opened_urls"].size() - before["opened_urls"].size(), k.input ? 0u : 1u);
  }
}

// A scenario can grant what was asked for with the prompt, a while later, as a user
// would in the system's settings; a check without the prompt grants nothing.
TEST(SystemPart, APromptedPermissionIsGrantedAfterTheScenariosDelay) {
  // Both permissions start denied, but only screen recording is asked for with the prompt, so
  // accessibility shows that grants are kept apart.
  SystemCore c(R"({"flags": {"permissions": {"screen_recording": false, "accessibility": false},
                             "permission_grant_after_ms": 50}})");
  EXPECT_FALSE(c.impl.mainIsProcessTrusted(false));
  // This prompt sets the deadline 50 ms ahead and still answers with the old state, because the
  // deadline has not passed.
  EXPECT_FALSE(c.impl.mainIsCanScreenRecording(true));
  EXPECT_FALSE(c.impl.mainIsCanScreenRecording(false));  // not yet
  // Polling up to a generous limit, rather than sleeping once for the delay, lets a slow machine
  // pass while a grant that never comes still ends the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  bool granted = false;
  while (!granted && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The checks themselves apply the grant when it is due, so the loop has to keep asking;
    // waiting alone would change nothing.
    granted = c.impl.mainIsCanScreenRecording(false);
  }
  EXPECT_TRUE(granted);
  // Accessibility was checked only without the prompt, so it never got a deadline, and the screen
  // recording grant must not spill over to it.
  EXPECT_FALSE(c.impl.mainIsProcessTrusted(false)) << "never asked for with the prompt";
}

TEST(SystemPart, InstallationIsAnsweredFromTheScenarioAndOnlyRecorded) {
  {
    // The inner scope ends this core before the next one is built. Without flags, all three
    // answers have to be false.
    SystemCore c("{}");
    EXPECT_FALSE(c.impl.mainIsInstalled());
    EXPECT_FALSE(c.impl.mainIsInstalledDaemon(false));
    EXPECT_FALSE(c.await(c.impl.mainCheckSuperUserPermission()));
  }
  SystemCore c(R"({"flags": {"installed": true, "daemon_installed": false, "super_user": true}})");
  EXPECT_TRUE(c.impl.mainIsInstalled());
  EXPECT_TRUE(c.await(c.impl.mainCheckSuperUserPermission()));
  // Asks with the prompt and still gets false: the request is counted, which the record confirms
  // further down, but does not alter the state.
  EXPECT_FALSE(c.impl.mainIsInstalledDaemon(true));
  // This scenario has no "install_options", so the built-in defaults are what gets parsed here.
  const auto options = json::parse(c.impl.installInstallOptions().toStdString());
  for (const char* k : {"STARTMENUSHORTCUTS", "DESKTOPSHORTCUTS", "PRINTER"})
    EXPECT_TRUE(options[k].is_string()) << k;
  const std::string path = c.impl.installInstallPath().toStdString();
  EXPECT_EQ(path, "/Applications/Quillon.app");
  // The leading space in the options is deliberate input: the record must return the text exactly
  // as sent, not trimmed.
  c.await(c.impl.installInstallMe(" startmenu desktopicon printer", QString::fromStdString(path)));
  c.await(c.impl.installRunWithoutInstall());
  c.await(c.impl.mainStartService());
  const json r = c.record();
  // nlohmann reads the inner braces as an object, because each entry is a pair that starts with a
  // string; the expected value is an array with one object.
  EXPECT_EQ(r["installs"],
            json::array({{{"options", " startmenu desktopicon printer"}, {"path", path}}}));
  EXPECT_EQ(r["run_without_install"], 1);
  // One, although the daemon was asked about in both cores: the first question had no prompt, and
  // each part keeps its own record.
  EXPECT_EQ(r["daemon_install_requests"], 1);
  EXPECT_EQ(r["service_starts"], 1);
  // Looks at the disk itself, since a correct record alone would not show that nothing was
  // installed.
  EXPECT_FALSE(std::filesystem::exists(path));
  // What this desktop has not: the answers that hide the matching cards.
  EXPECT_FALSE(c.await(c.impl.mainSupportRemoveWallpaper()));
  // Without a "wayland_token" flag even "get" answers with an empty text.
  EXPECT_EQ(c.await(c.impl.mainHandleWaylandScreencastRestoreToken("get")), "");
  EXPECT_EQ(c.await(c.impl.mainGetMouseTime()), 0.0);
  EXPECT_FALSE(c.impl.mainIsShareRdp());
  // The set is asynchronous and the read after it is not, so the set is awaited to make sure the
  // read sees the new value.
  c.await(c.impl.mainSetShareRdp(true));
  EXPECT_TRUE(c.impl.mainIsShareRdp());
}

TEST(SystemPart, DevicesTheSettingsRead) {
  // The second display starts at x 1440, right where the first one ends, and 200 above its top,
  // which checks that a negative coordinate passes both the flag check and the answer.
  SystemCore c(R"({"flags": {"displays": [{"x": 0, "y": 0, "w": 1440, "h": 900},
                                         {"x": 1440, "y": -200, "w": 1920, "h": 1080}],
                             "sound_inputs": ["Mic A", "USB <b>Headset</b>"]}})");
  const bridge::TextList inputs = c.await(c.impl.mainGetSoundInputs());
  ASSERT_EQ(inputs.size(), 2u);
  // The name contains markup on purpose: it must arrive unchanged, neither escaped nor stripped.
  EXPECT_EQ(inputs.at(1), "USB <b>Headset</b>");
  const auto displays = json::parse(c.impl.mainGetDisplays().toStdString());
  ASSERT_EQ(displays.size(), 2u);
  EXPECT_EQ(displays[1], json({{"x", 1440}, {"y", -200}, {"w", 1920}, {"h", 1080}}));
  // The first display of the list is the main one, and its position is left out, so x or y in the
  // answer would fail the comparison.
  EXPECT_EQ(json::parse(c.impl.mainGetMainDisplay().toStdString()),
            json({{"w", 1440}, {"h", 900}}));
  EXPECT_FALSE(c.impl.mainHasGpuTextureRender());
  EXPECT_FALSE(c.impl.mainCurrentIsWayland());
  const auto a = c.impl.getNextTextureKey(), b = c.impl.getNextTextureKey();
  // Only the difference matters to a caller, so the test does not fix the key values themselves.
  EXPECT_NE(a, b);
  EXPECT_FALSE(c.impl.mainGetUseTextureRender());
  // Changed through the config and not through the bridge, to show that the answer is read afresh
  // each time and not remembered from the first question.
  ASSERT_TRUE(jvq_common::config::set(jvq_common::config::local_keys::kUseTextureRender, true));
  EXPECT_TRUE(c.impl.mainGetUseTextureRender());
  const auto impls = json::parse(c.impl.mainSupportedPrivacyModeImpls().toStdString());
  ASSERT_EQ(impls.size(), 1u);
  // The entry is a pair whose first element is the key; it has to match the default, or the UI
  // would have a default that is not in its list.
  EXPECT_EQ(impls[0][0], c.impl.mainDefaultPrivacyModeImpl().toStdString());
  const auto hw = json::parse(c.impl.mainSupportedHwdecodings().toStdString());
  EXPECT_EQ(hw, json({{"h264", false}, {"h265", false}}));
  EXPECT_EQ(c.impl.mainGetPrinterNames(), "[]");
  // The voice-call device of each side on its own.
  c.await(c.impl.setVoiceCallInputDevice(true, "Mic A"));
  EXPECT_EQ(c.await(c.impl.getVoiceCallInputDevice(true)), "Mic A");
  // The other side was never set and must answer empty instead of sharing the first side's device.
  EXPECT_EQ(c.await(c.impl.getVoiceCallInputDevice(false)), "");
  // System keys: applied in the order received.
  c.await(c.impl.hostStopSystemKeyPropagate(false));
  c.await(c.impl.hostStopSystemKeyPropagate(true));
  // Two calls with opposite values were awaited one after the other, and the record keeps the
  // last, so true here shows the order was kept.
  EXPECT_EQ(c.record()["devices"]["key_propagation_stopped"], true);
}

TEST(SystemPart, TheSettingsCardsOfAMachineWithHardwareCodecsWallpaperAndAWaylandSelection) {
  SystemCore c(R"({"flags": {"hwcodec": true, "remove_wallpaper": true, "wayland_token": "tok-<1>"}})");
  EXPECT_TRUE(c.impl.mainHasHwcodec());
  // One flag drives both codecs, so they switch together, here to true and in the previous test to
  // false.
  EXPECT_EQ(json::parse(c.impl.mainSupportedHwdecodings().toStdString()), (json{{"h264", true}, {"h265", true}}));
  EXPECT_TRUE(c.await(c.impl.mainSupportRemoveWallpaper()));
  c.await(c.impl.mainTestWallpaper());
  c.await(c.impl.mainTestWallpaper());
  // Counts requests, not distinct states, so two identical calls give 2.
  EXPECT_EQ(c.record()["wallpaper_tests"], 2);
  EXPECT_EQ(c.await(c.impl.mainHandleWaylandScreencastRestoreToken("get")), "tok-<1>");
  EXPECT_EQ(c.await(c.impl.mainHandleWaylandScreencastRestoreToken("clear")), "");
  // The empty answer to "clear" alone would not prove that the token is gone; asking again does.
  EXPECT_EQ(c.await(c.impl.mainHandleWaylandScreencastRestoreToken("get")), "");
}

TEST(SystemPart, AScenarioWithBadSystemFlagsIsRefused) {
  // Each text breaks a single rule and is otherwise valid, so a refusal points to that rule. Among
  // them are an unknown permission name, a display without "h", a fractional height, and a delay
  // of 3600001, one above the limit.
  for (const char* bad : {
           R"({"flags": {"installed": "yes"}})",
           R"({"flags": {"permissions": {"camera": true}}})",
           R"({"flags": {"permissions": {"accessibility": 1}}})",
           R"({"flags": {"permissions": []}})",
           R"({"flags": {"displays": {}}})",
           R"({"flags": {"sound_inputs": "Mic"}})",
           R"({"flags": {"sound_inputs": ["Mic", 3]}})",
           R"({"flags": {"displays": [{"x": 0, "y": 0, "w": 10}]}})",
           R"({"flags": {"displays": [{"x": 0, "y": 0, "w": 10, "h": 1.5}]}})",
           R"({"flags": {"permission_grant_after_ms": -1}})",
           R"({"flags": {"permission_grant_after_ms": 1.5}})",
           R"({"flags": {"permission_grant_after_ms": "100"}})",
           R"({"flags": {"permission_grant_after_ms": 3600001}})",
           R"({"flags": {"hwcodec": "yes"}})",
           R"({"flags": {"remove_wallpaper": 1}})",
           R"({"flags": {"wayland_token": true}})",
       })
    EXPECT_FALSE(parse_scenario(bad)) << bad;
}

}  // namespace
}  // namespace app_core::system
