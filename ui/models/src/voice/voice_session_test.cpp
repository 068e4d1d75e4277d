#include <gtest/gtest.h>

#include <QSslConfiguration>

#include <deque>
#include <map>

#include "api_server/api_server.hpp"
#include "testing/certs.hpp"
#include "testing/testing.hpp"
#include "ui_models/voice.hpp"
#include "voice/voice_testing.hpp"
#include "window_fixture.hpp"

namespace ui_models {
namespace voice_session_test {

using ui_core::testing::process_until;

QString u(const char* s) { return QString::fromUtf8(s); }

// The host's recorder as a script: each method answers from its queue at once, or is held
// until the test answers it.
struct ScriptedChannel : VoiceChannel {
  std::vector<std::string> calls;
  std::map<std::string, std::deque<VoiceChannelReply>> script;
  std::map<std::string, std::vector<std::function<void(VoiceChannelReply)>>> held;
  void invoke(const QString& method, std::function<void(VoiceChannelReply)> done) override {
    const std::string m = method.toStdString();
    calls.push_back(m);
    auto& q = script[m];
    if (q.empty()) return held[m].push_back(std::move(done));
    VoiceChannelReply r = q.front();
    if (q.size() > 1) q.pop_front();
    done(r);
  }
  std::size_t count(const char* m) const { return std::count(calls.begin(), calls.end(), std::string(m)); }
};

VoiceChannelReply ok(QVariant v = {}) { return {VoiceChannelReply::ok, std::move(v), {}}; }

struct Rig {
  ui_core::FakeTimerFactory clock;
  ScriptedChannel ch;
  bool canInput = true;
  std::unique_ptr<VqkVoiceSession> s;
  explicit Rig(VqkVoiceConfig c = {"https://api.example.com/v1", "key", true, "KeyV", kVoiceModControl}) {
    s = std::make_unique<VqkVoiceSession>(ch, clock, std::move(c), [this] { return canInput; });
  }
  bool key(VoiceKeyEvent::Type t, std::uint32_t mods = kVoiceModControl, const char* k = "KeyV") {
    return s->handleKey({t, QString::fromLatin1(k), mods});
  }
};

TEST(VoiceSession, TheHotkeyStartsOnlyWithItsExactModifiers) {
  const struct {
    const char* key;
    std::uint32_t mods;
    bool consumed;
  } cases[] = {
      {"KeyV", kVoiceModControl, true},
      {"KeyV", kVoiceModControl | kVoiceModShift, false},
      {"KeyV", 0, false},
      {"KeyB", kVoiceModControl, false},
      {"KeyV", kVoiceModControl | 0x1, true},  // bits beyond the four are not compared
  };
  for (const auto& c : cases) {
    Rig r;
    EXPECT_EQ(r.key(VoiceKeyEvent::down, c.mods, c.key), c.consumed) << c.key << c.mods;
    EXPECT_EQ(r.s->phase(), c.consumed ? VqkVoicePhase::starting : VqkVoicePhase::idle);
  }
  Rig off;
  off.s->hotkeyEnabled = false;
  EXPECT_FALSE(off.key(VoiceKeyEvent::down));
  Rig suppressed;
  suppressed.s->hotkeySuppressed = true;
  EXPECT_FALSE(suppressed.key(VoiceKeyEvent::down));
}

TEST(VoiceSession, ReleasingBeforeTheHostStartsCancelsAndTellsTheHost) {
  Rig r;
  ASSERT_TRUE(r.key(VoiceKeyEvent::down));
  EXPECT_TRUE(r.key(VoiceKeyEvent::repeat));
  // The key-up is the held key's even with other modifiers now.
  EXPECT_TRUE(r.key(VoiceKeyEvent::up, kVoiceModShift));
  EXPECT_EQ(r.s->phase(), VqkVoicePhase::idle);
  EXPECT_EQ(r.ch.count("cancel"), 1u);
  // The late confirmation of the old start changes nothing.
  r.ch.held["start"].at(0)(ok());
  EXPECT_EQ(r.s->phase(), VqkVoicePhase::idle);
  EXPECT_EQ(r.clock.pending(), 0u);
}

TEST(VoiceSession, StartFailuresEndInTheirMessages) {
  const struct {
    const char* name;
    std::optional<VoiceChannelReply> start;  // none: the host never answers
    const char* error;
  } cases[] = {
      {"time-out", std::nullopt, "麦克风未响应，请检查权限或稍后重试"},
      {"platform", VoiceChannelReply{VoiceChannelReply::platformError, {}, u("denied by host")}, "denied by host"},
      {"platform, no text", VoiceChannelReply{VoiceChannelReply::platformError, {}, {}}, "无法开启麦克风"},
      {"other", VoiceChannelReply{VoiceChannelReply::otherError, {}, {}}, "无法开始录音，请检查麦克风权限"},
  };
  for (const auto& c : cases) {
    Rig r;
    if (c.start) r.ch.script["start"] = {*c.start};
    r.s->start();
    r.clock.advance(kVoiceStartTimeoutMs);
    EXPECT_EQ(r.s->phase(), VqkVoicePhase::error) << c.name;
    EXPECT_EQ(r.s->errorText(), QString::fromUtf8(c.error)) << c.name;
    EXPECT_EQ(r.ch.count("cancel"), c.start ? 0u : 1u) << c.name;
  }
}

TEST(VoiceSession, ChecksBeforeRecordingFailWithoutTheHost) {
  const struct {
    VqkVoiceConfig config;
    bool canInput;
    const char* error;
  } cases[] = {
      {{"https://a.example/v1", "k", true, {}, 0}, false, "当前会话无法输入，或正在语音通话，请稍后再试"},
      {{"", "k", true, {}, 0}, true, "先在“语音引擎”填写服务地址和 API Key"},
      {{"https://a.example/v1", "", true, {}, 0}, true, "先在“语音引擎”填写服务地址和 API Key"},
      {{"https://a.example/v1?q=1", "k", true, {}, 0}, true, "请填写有效的 HTTPS 服务地址"},
      {{"https://u@a.example/v1", "k", true, {}, 0}, true, "请填写有效的 HTTPS 服务地址"},
  };
  for (const auto& c : cases) {
    Rig r(c.config);
    r.canInput = c.canInput;
    r.s->start();
    EXPECT_EQ(r.s->errorText(), QString::fromUtf8(c.error)) << c.error;
    EXPECT_EQ(r.s->phase(), VqkVoicePhase::error);
    EXPECT_TRUE(r.ch.calls.empty());
  }
  Rig disabled({"https://a.example/v1", "k", false, {}, 0});
  disabled.s->start();
  EXPECT_EQ(disabled.s->phase(), VqkVoicePhase::idle);
}

TEST(VoiceSession, LevelsShowTheLoudnessAndAFailedPollCancels) {
  Rig r;
  r.ch.script["start"] = {ok()};
  r.s->start();
  ASSERT_EQ(r.s->phase(), VqkVoicePhase::recording);
  const struct {
    QVariant db;
    double level;
  } cases[] = {{-55.0, 0.0}, {-10.0, 1.0}, {-32.5, 0.5}, {0.0, 1.0}, {QVariant(), 0.0}, {QVariant(u("loud")), 0.0}};
  for (const auto& c : cases) {
    r.ch.script["level"] = {ok(c.db)};
    r.clock.advance(kVoiceLevelMs);
    EXPECT_DOUBLE_EQ(r.s->level(), c.level) << c.db.toString().toStdString();
  }
  // A slow host gets no second poll while one is out.
  r.ch.script["level"].clear();
  const auto before = r.ch.count("level");
  r.clock.advance(kVoiceLevelMs * 3);
  EXPECT_EQ(r.ch.count("level"), before + 1);
  r.ch.held["level"].back()({VoiceChannelReply::otherError, {}, {}});
  EXPECT_EQ(r.s->phase(), VqkVoicePhase::idle);
  EXPECT_EQ(r.ch.count("cancel"), 1u);
}

TEST(VoiceSession, QuietShortOrMissingRecordingsFailWithoutARequest) {
  const struct {
    double peakDb;
    QVariant wav;
  } cases[] = {
      {-20, QByteArray(10 * 1024, 'w')},
      {-56, QByteArray(20000, 'w')},
      {-20, QVariant()},
  };
  for (const auto& c : cases) {
    Rig r;
    r.ch.script["start"] = {ok()};
    r.ch.script["level"] = {ok(c.peakDb)};
    r.ch.script["stop"] = {ok(c.wav)};
    r.s->start();
    r.clock.advance(kVoiceLevelMs);
    r.s->releaseRecording();
    EXPECT_EQ(r.s->phase(), VqkVoicePhase::error);
    EXPECT_EQ(r.s->errorText(), u("没有听清，请靠近麦克风再说一次"));
    EXPECT_FALSE(r.s->engine().busy());
  }
}

TEST(VoiceSession, TwoMinutesEndTheRecordingAndTheTranscriptBecomesTheResult) {
  voice_testing::TrustedCerts tls;
  const auto& certs = tls.certs;
  quillon_testing::ApiServer api(
      [](const quillon_testing::ApiRequest&) {
        return quillon_testing::ApiReply{200, R"({"output_text":" hello there "})", {}};
      },
      quillon_testing::ApiServer::Tls{certs.cert, certs.key});
  Rig r({QString::fromStdString(api.url("localhost")), "key", true, "KeyV", kVoiceModControl});
  std::vector<VqkVoicePhase> seen;
  QObject::connect(&VqkVoiceActivity::instance(), &VqkVoiceActivity::changed,
                   [&] { seen.push_back(VqkVoiceActivity::instance().phase()); });
  r.ch.script["start"] = {ok()};
  r.ch.script["level"] = {ok(-20.0)};
  r.ch.script["stop"] = {ok(QByteArray(20000, 'w'))};
  ASSERT_TRUE(r.key(VoiceKeyEvent::down));
  r.clock.advance((kVoiceMaxSeconds - 1) * kVoiceTickMs);
  EXPECT_EQ(r.s->phase(), VqkVoicePhase::recording);
  EXPECT_EQ(r.s->elapsedSeconds(), kVoiceMaxSeconds - 1);
  r.clock.advance(kVoiceTickMs);
  ASSERT_TRUE(process_until([&] { return r.s->phase() == VqkVoicePhase::ready || r.s->phase() == VqkVoicePhase::error; },
                            std::chrono::seconds(20)));
  EXPECT_EQ(r.s->resultText(), "hello there") << r.s->errorText().toStdString();
  EXPECT_EQ(api.requests().size(), 1u);
  EXPECT_EQ(seen.front(), VqkVoicePhase::starting);
  EXPECT_EQ(seen.back(), VqkVoicePhase::ready);
  // The key-up of the held key after the automatic finish is still consumed and does nothing.
  EXPECT_TRUE(r.key(VoiceKeyEvent::up));
  EXPECT_EQ(r.s->phase(), VqkVoicePhase::ready);
  // In `ready` a press only marks the key as held.
  EXPECT_TRUE(r.key(VoiceKeyEvent::down));
  EXPECT_EQ(r.s->phase(), VqkVoicePhase::ready);
  r.s->dispose();
}

}  // namespace voice_session_test
}  // namespace ui_models
