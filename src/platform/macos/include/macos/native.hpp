#pragma once
// The process-wide native layer: one set of platform stand-ins per process, the
// privacy-mode engine over them, and the exported C functions.
#include <cstdint>
#include <functional>
#include <string>

#include "macos/capture.hpp"
#include "macos/clock.hpp"
#include "macos/displays.hpp"
#include "macos/events.hpp"
#include "macos/keyboard_layout.hpp"
#include "macos/main_queue.hpp"
#include "macos/permissions.hpp"
#include "macos/privacy_mode.hpp"
#include "macos/screen.hpp"
#include "macos/system_log.hpp"

namespace macos {

struct NativePlatform {
  PermissionSystem& permissions;
  DisplaySystem& displays;
  ScreenSource& screen;
  EventTapSystem& taps;
  MainQueue& main_queue;
  SystemLog& log;
  Clock& clock;
  DisplayStreamFactory& streams;
  InputHost& input;
  KeyboardLayouts& layouts;
  std::function<std::string(const std::string&)> get_option;
};

// This machine's stand-ins, created on first use: permissions from their default
// configuration, one in-memory 1920x1080 display showing the test picture, recording
// event taps and input sink, a main queue on a thread of its own, the system log on
// standard error.
struct DefaultStandIns {
  ConfiguredPermissions permissions;
  InMemoryDisplays displays;
  TestPictureScreen screen{displays};
  RecordingEventTaps taps;
  ThreadMainQueue main_queue;
  StderrSystemLog log;
  FeedableDisplayStreams streams;
  RecordingInputSink input;
  FixedKeyboardLayouts layouts;
};
DefaultStandIns& default_stand_ins();

NativePlatform& native_platform();
PrivacyModeEngine& privacy_mode_engine();

// The Screen Recording check of this process.
bool check_screen_recording(bool prompt);

}  // namespace macos

extern "C" {
bool CanUseNewApiForScreenCaptureCheck(void);
bool IsCanScreenRecording(bool prompt);
bool InputMonitoringAuthStatus(bool prompt);
float BackingScaleFactor(std::uint32_t display);
bool MacSetPrivacyMode(bool on);
}
