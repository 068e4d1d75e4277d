#include <gtest/gtest.h>

#include "recording_core.hpp"
#include "ui_models/audio_input.hpp"
#include "window_fixture.hpp"

namespace ui_models {
namespace audio_input_test {

using ui_abi::Value;
using ui_core::testing::process_until;

template <class T>
T await(QFuture<T> f) {
  EXPECT_TRUE(process_until([&] { return f.isFinished(); }));
  return f.result();
}

struct Rig {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  explicit Rig(bool loopback) {
    core.answers["mainAudioSupportLoopback"] = Value{loopback};
    t = std::make_unique<ui_core::testing::TestWindow>("main", 0, &clock);
  }
  AudioInput input() { return AudioInput(*t->w); }
};

TEST(AudioInput, DevicesAndTheCurrentOneWithAndWithoutTheSystemSound) {
  const struct {
    bool loopback, isVoiceCall;
    const char* stored;
    std::vector<QString> devices;
    const char* current;
  } cases[] = {
      {true, false, "", {"System Sound", "Mic A", "Mic B"}, "System Sound"},
      {false, false, "", {"Mic A", "Mic B"}, ""},
      {true, false, "Mic B", {"System Sound", "Mic A", "Mic B"}, "Mic B"},
      {false, true, "Mic A", {"Mic A", "Mic B"}, "Mic A"},
  };
  for (const auto& c : cases) {
    Rig r(c.loopback);
    r.core.answers["mainGetSoundInputs"] = Value{ui_abi::Array{Value{std::string("Mic A")}, Value{std::string("Mic B")}}};
    r.core.answers[c.isVoiceCall ? "getVoiceCallInputDevice" : "mainGetOption:audio-input"] =
        Value{std::string(c.stored)};
    AudioInput in = r.input();
    const AudioDevicesInfo info = await(in.getDevicesInfo(false, c.isVoiceCall));
    EXPECT_EQ(std::vector<QString>(info.devices.begin(), info.devices.end()), c.devices) << c.stored;
    EXPECT_EQ(info.current, QString::fromUtf8(c.current)) << c.stored;
  }
}

TEST(AudioInput, ChoosingTheDefaultStoresTheEmptyValue) {
  const struct {
    bool loopback, isVoiceCall;
    const char* chosen;
    const char* op;
    const char* stored;
  } cases[] = {
      {true, false, "System Sound", "mainSetOption", ""},
      {true, true, "System Sound", "setVoiceCallInputDevice", ""},
      {false, false, "System Sound", "mainSetOption", "System Sound"},
      {false, true, "Mic A", "setVoiceCallInputDevice", "Mic A"},
  };
  for (const auto& c : cases) {
    Rig r(c.loopback);
    AudioInput in = r.input();
    QFuture<void> f = in.setDevice(QString::fromUtf8(c.chosen), true, c.isVoiceCall);
    ASSERT_TRUE(process_until([&] { return f.isFinished(); }));
    const auto calls = r.core.calls_of(c.op);
    ASSERT_EQ(calls.size(), 1u) << c.op;
    const auto& args = calls[0].args;
    if (c.isVoiceCall) {
      EXPECT_EQ(std::get<bool>(args.at(0)), true);
      EXPECT_EQ(calls[0].text(1), c.stored);
    } else {
      EXPECT_EQ(calls[0].text(0), "audio-input");
      EXPECT_EQ(calls[0].text(1), c.stored);
    }
  }
}

TEST(AudioInput, ADeviceListThatIsNotTextsReadsAsNone) {
  Rig r(true);
  r.core.answers["mainGetSoundInputs"] = Value{ui_abi::Array{Value{std::string("Mic")}, Value{std::int64_t{3}}}};
  AudioInput in = r.input();
  EXPECT_TRUE(await(in.getDevicesInfo(false, false)).devices.isEmpty());
  r.core.failures["mainGetSoundInputs"] = "no sound system";
  EXPECT_TRUE(await(in.getDevicesInfo(false, false)).devices.isEmpty());
}

TEST(CallHud, ACardOnlyWhileCallingOrConnected) {
  Rig r(false);
  r.core.answers["mainGetLocalOption:lang"] = Value{std::string("en")};
  const struct {
    VoiceCallStatus status;
    const char* title;  // null: no card
    const char* subtitle;
    bool timer;
    std::uint32_t accent;
  } cases[] = {
      {VoiceCallStatus::notStarted, nullptr, "", false, 0},
      {VoiceCallStatus::waitingForResponse, "Calling…", "Waiting for answer", false, 0xFF007AFF},
      {VoiceCallStatus::connected, "On a voice call", "123456789", true, 0xFF34C759},
      {VoiceCallStatus::incoming, nullptr, "", false, 0},
  };
  for (const auto& c : cases) {
    const auto card = callHudCard(*r.t->w, c.status, "123456789");
    ASSERT_EQ(card.has_value(), c.title != nullptr) << static_cast<int>(c.status);
    if (!card) continue;
    EXPECT_EQ(card->title, QString::fromUtf8(c.title));
    EXPECT_EQ(card->subtitle, QString::fromUtf8(c.subtitle));
    EXPECT_EQ(card->showTimer, c.timer);
    EXPECT_EQ(card->accent, c.accent);
  }
}

TEST(CallTimer, CountsOnTheMonotonicClockPastAnHour) {
  const struct {
    std::int64_t ms;
    const char* text;
  } cases[] = {{0, "00:00"}, {7'900, "00:07"}, {90'000, "01:30"}, {3'665'000, "61:05"}, {4'503'000, "75:03"}};
  for (const auto& c : cases) EXPECT_EQ(callTimerText(c.ms), c.text) << c.ms;
  ui_core::FakeTimerFactory clock;
  CallTimer timer(clock);
  int redraws = 0;
  QObject::connect(&timer, &CallTimer::changed, [&] { ++redraws; });
  clock.advance(7'000);
  EXPECT_EQ(redraws, 7);
  // A wall-clock change neither stops nor moves it.
  clock.jump_wall(-3'600'000);
  clock.advance(1'000);
  EXPECT_EQ(timer.text(), "00:08");
}

}  // namespace audio_input_test
}  // namespace ui_models
