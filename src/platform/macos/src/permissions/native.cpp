// The native functions of this process, exported under plain C names.
#include "macos/native.hpp"

#include <unistd.h>

#include "jvq_common/config/options.hpp"
#include "macos/input_sim.hpp"

namespace macos {

DefaultStandIns& default_stand_ins() {
  static DefaultStandIns* s = [] {
    auto* d = new DefaultStandIns();  // lives as long as the process
    InMemoryDisplays::Display main;
    main.id = 1;
    main.uuid = "37D8832A-2D66-02CA-B9F7-8F30A301B230";
    d->displays.put(main);
    return d;
  }();
  return *s;
}

NativePlatform& native_platform() {
  static NativePlatform p{
      default_stand_ins().permissions,
      default_stand_ins().displays,
      default_stand_ins().screen,
      default_stand_ins().taps,
      default_stand_ins().main_queue,
      default_stand_ins().log,
      system_clock(),
      default_stand_ins().streams,
      default_stand_ins().input,
      default_stand_ins().layouts,
      [](const std::string& key) { return jvq_common::config::get_option(key); },
  };
  return p;
}

PrivacyModeEngine& privacy_mode_engine() {
  static PrivacyModeEngine* engine = [] {
    auto& p = native_platform();
    return new PrivacyModeEngine({p.displays, p.taps, p.permissions, p.main_queue, p.log, p.clock});
  }();
  return *engine;
}

SharedInputSimulator& shared_input_simulator() {
  static SharedInputSimulator* shared = [] {
    auto& p = native_platform();
    return new SharedInputSimulator{{}, InputSimulator(p.input, p.layouts, p.clock)};
  }();
  return *shared;
}

bool check_screen_recording(bool prompt) {
  auto& p = native_platform();
  return check_screen_recording(
      ScreenRecordingDeps{p.permissions, p.displays, p.streams, p.clock, p.get_option, ::getpid()},
      prompt);
}

}  // namespace macos

extern "C" {

bool CanUseNewApiForScreenCaptureCheck(void) {
  return macos::can_use_new_api_for_screen_capture_check(macos::native_platform().permissions);
}

bool IsCanScreenRecording(bool prompt) {
  return macos::is_can_screen_recording(macos::native_platform().permissions, prompt);
}

bool InputMonitoringAuthStatus(bool prompt) {
  auto& p = macos::native_platform();
  return macos::input_monitoring_auth_status(p.permissions, p.log, prompt);
}

float BackingScaleFactor(std::uint32_t display) {
  return macos::backing_scale_factor(macos::native_platform().displays, display);
}

bool MacSetPrivacyMode(bool on) { return macos::privacy_mode_engine().set_privacy_mode(on); }

}  // extern "C"
