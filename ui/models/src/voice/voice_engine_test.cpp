#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSslConfiguration>

#include <atomic>
#include <thread>

#include "api_server/api_server.hpp"
#include "jvq_common/base/log.hpp"
#include "testing/certs.hpp"
#include "testing/testing.hpp"
#include "ui_models/voice.hpp"
#include "voice/voice_testing.hpp"
#include "window_fixture.hpp"

namespace ui_models {
namespace voice_engine_test {

using quillon_testing::ApiReply;
using quillon_testing::ApiRequest;
using quillon_testing::ApiServer;
using ui_core::testing::process_until;

QString u(const char* s) { return QString::fromUtf8(s); }

using voice_testing::TrustedCerts;

VoiceResult<QString> run(VqkVoiceEngine& engine, const VqkVoiceConfig& c, const QByteArray& wav) {
  std::optional<VoiceResult<QString>> got;
  engine.transcribe(c, wav, [&](VoiceResult<QString> r) { got = std::move(r); });
  EXPECT_TRUE(process_until([&] { return got.has_value(); }, std::chrono::seconds(20)));
  return got.value_or(std::unexpected(VqkVoiceError{"no answer"}));
}

VqkVoiceConfig config(const ApiServer& api, const char* path = "/v1/") {
  return VqkVoiceConfig{QString::fromStdString(api.url("localhost")) + QLatin1String(path), "sk-test-4242", true, {}, 0};
}

TEST(VoiceConfig, TheEndpointIsCheckedAndEndsInResponses) {
  const struct {
    const char* endpoint;
    const char* uri;  // null: refused
  } cases[] = {
      {" https://api.example.com/v1/ ", "https://api.example.com/v1/responses"},
      {"https://api.example.com/v1/responses", "https://api.example.com/v1/responses"},
      {"https://api.example.com", "https://api.example.com/responses"},
      {"http://api.example.com/v1", nullptr},
      {"https://user:pw@api.example.com/v1", nullptr},
      {"https://api.example.com/v1?x=1", nullptr},
      {"https://api.example.com/v1#f", nullptr},
      {"https:///x", nullptr},
      {"not a url", nullptr},
  };
  for (const auto& c : cases) {
    const auto uri = VqkVoiceConfig{QString::fromUtf8(c.endpoint), "k", true, {}, 0}.uri();
    if (c.uri) {
      ASSERT_TRUE(uri) << c.endpoint;
      EXPECT_EQ(uri->toString(), QString::fromUtf8(c.uri)) << c.endpoint;
    } else {
      ASSERT_FALSE(uri) << c.endpoint;
      EXPECT_EQ(uri.error().message, u("请填写有效的 HTTPS 服务地址"));
    }
  }
}

TEST(VoiceEngine, TheReplysTextIsFoundOrTheFailureNamed) {
  const struct {
    const char* json;
    const char* text;  // null: the error below
    const char* error;
  } cases[] = {
      {R"({"output_text":"a","output":[{"type":"message","content":[{"type":"output_text","text":"b"}]}]})", "a", ""},
      {R"({"output":[{"type":"message","content":[{"type":"output_text","text":"x"},{"type":"x","text":"n"},)"
       R"({"type":"output_text","text":7}]},{"type":"message","content":[{"type":"output_text","text":"y"}]}]})",
       "x\ny", ""},
      {R"([1])", nullptr, "引擎未完成识别，请重试"},
      {R"({"error":{"m":1},"output_text":"a"})", nullptr, "引擎未完成识别，请重试"},
      {R"({"error":null,"output_text":"a"})", "a", ""},
      {R"({"status":"incomplete","output_text":"a"})", nullptr, "引擎未完成识别，请重试"},
      {R"({"status":"failed"})", nullptr, "引擎未完成识别，请重试"},
      {R"({"output":[{"type":"message","content":"x"}]})", nullptr, "引擎未返回可用文本，请核对模型和接口"},
  };
  for (const auto& c : cases) {
    const QJsonDocument d = QJsonDocument::fromJson(c.json);
    const auto got = VqkVoiceEngine::parseText(d.isObject() ? QJsonValue(d.object()) : QJsonValue(d.array()));
    if (c.text) {
      ASSERT_TRUE(got) << c.json;
      EXPECT_EQ(*got, QString::fromUtf8(c.text));
    } else {
      ASSERT_FALSE(got) << c.json;
      EXPECT_EQ(got.error().message, QString::fromUtf8(c.error)) << c.json;
    }
  }
}

TEST(VoiceEngine, ATranscriptComesBackOverVerifiedTlsAndTheKeyIsNeverLogged) {
  auto sink = std::make_shared<jvq_common::log::MemorySink>();
  jvq_common::log::install_sink(sink, true);
  {
    TrustedCerts tls;
    ApiServer api([](const ApiRequest&) { return ApiReply{200, R"({"output_text":"  你好 world \n"})", {}}; },
                  ApiServer::Tls{tls.certs.cert, tls.certs.key});
    ui_core::QtTimerFactory timers;
    VqkVoiceEngine engine(timers);
    const QByteArray wav(12000, 'w');
    const auto got = run(engine, config(api), wav);
    ASSERT_TRUE(got) << got.error().message.toStdString();
    EXPECT_EQ(*got, u("你好 world"));
    const auto seen = api.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/v1/responses");
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer sk-test-4242");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(seen[0].body)).object();
    EXPECT_EQ(body.keys().size(), 6);
    EXPECT_EQ(body.value("model").toString(), "qwen3.8-omni-flash");
    EXPECT_EQ(body.value("max_output_tokens").toInt(), 4096);
    EXPECT_EQ(body.value("store"), QJsonValue(false));
    const QJsonArray content = body.value("input").toArray().at(0).toObject().value("content").toArray();
    ASSERT_EQ(content.size(), 2);
    EXPECT_EQ(content.at(1).toObject().value("data").toString(),
              QString::fromLatin1("data:audio/wav;base64," + wav.toBase64()));
    // The members in their order.
    EXPECT_EQ(seen[0].body.rfind(R"({"model":"qwen3.8-omni-flash","store":false,"stream":false,)", 0), 0u);
    // A failing answer logs its status, never the key.
    ApiServer denied([](const ApiRequest&) { return ApiReply{401, "{}", {}}; },
                     ApiServer::Tls{tls.certs.cert, tls.certs.key});
    EXPECT_FALSE(run(engine, config(denied), wav));
  }
  EXPECT_TRUE(sink->contains("status 401"));
  EXPECT_FALSE(sink->contains("sk-test-4242"));
  jvq_common::log::install_sink(nullptr, true);
}

TEST(VoiceEngine, StatusesRedirectsLargeRepliesAndUntrustedServersFailWithTheirText) {
  TrustedCerts tls;
  const QByteArray wav(12000, 'w');
  const struct {
    int status;
    std::string body;
    std::vector<quillon_testing::HttpHead> headers;
    const char* error;
  } cases[] = {
      {302, "", {{"Location", "https://localhost:1/elsewhere"}}, "服务地址发生重定向，请填写最终 HTTPS 地址"},
      {401, "{}", {}, "API Key 无效或已失效"},
      {403, "{}", {}, "当前 Key 没有模型权限，请核对地域与工作空间"},
      {404, "{}", {}, "服务地址或模型不可用，请核对 Responses API 地址"},
      {429, "{}", {}, "请求过于频繁或额度不足，请稍后重试"},
      {500, "{}", {}, "语音引擎暂时不可用（500）"},
      {200, std::string(2 << 20, ' '), {}, "引擎响应过长，请重试"},
      {200, "<html>", {}, "无法连接语音引擎，请检查网络和 HTTPS 服务地址"},
  };
  ui_core::QtTimerFactory timers;
  VqkVoiceEngine engine(timers);
  for (const auto& c : cases) {
    ApiServer api([&](const ApiRequest&) { return ApiReply{c.status, c.body, c.headers}; },
                  ApiServer::Tls{tls.certs.cert, tls.certs.key});
    const auto got = run(engine, config(api), wav);
    ASSERT_FALSE(got) << c.status;
    EXPECT_EQ(got.error().message, QString::fromUtf8(c.error)) << c.status;
    EXPECT_EQ(api.requests().size(), 1u) << c.status;
  }
  ApiServer self_signed([](const ApiRequest&) { return ApiReply{200, R"({"output_text":"x"})", {}}; },
                        ApiServer::Tls{tls.certs.self_cert, tls.certs.self_key});
  const auto got = run(engine, config(self_signed), wav);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, u("无法连接语音引擎，请检查网络和 HTTPS 服务地址"));
  EXPECT_TRUE(self_signed.requests().empty());
}

TEST(VoiceEngine, BadKeysAndRecordingsSendNothing) {
  TrustedCerts tls;
  ApiServer api([](const ApiRequest&) { return ApiReply{200, R"({"output_text":"x"})", {}}; },
                ApiServer::Tls{tls.certs.cert, tls.certs.key});
  ui_core::QtTimerFactory timers;
  VqkVoiceEngine engine(timers);
  const struct {
    const char* key;
    qsizetype bytes;
    const char* error;
  } cases[] = {
      {"sk\nx", 12000, "请先填写 API Key"},
      {"  ", 12000, "请先填写 API Key"},
      {"k", 43, "录音为空或过长，请重新录制"},
      {"k", 5'000'001, "录音为空或过长，请重新录制"},
  };
  for (const auto& c : cases) {
    VqkVoiceConfig cfg = config(api);
    cfg.apiKey = QString::fromUtf8(c.key);
    const auto got = run(engine, cfg, QByteArray(c.bytes, 'w'));
    ASSERT_FALSE(got) << c.key;
    EXPECT_EQ(got.error().message, QString::fromUtf8(c.error));
  }
  EXPECT_TRUE(api.requests().empty());
  // An empty transcript is no answer.
  ApiServer empty([](const ApiRequest&) { return ApiReply{200, R"({"output_text":"  "})", {}}; },
                  ApiServer::Tls{tls.certs.cert, tls.certs.key});
  const auto got = run(engine, config(empty), QByteArray(12000, 'w'));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, u("没有听清，请再说一次"));
}

TEST(VoiceEngine, AServerThatDoesNotAnswerTimesOutOnTheMonotonicClock) {
  TrustedCerts tls;
  std::atomic<bool> release{false};
  ApiServer api(
      [&](const ApiRequest&) {
        for (int i = 0; i < 500 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return ApiReply{200, R"({"output_text":"late"})", {}};
      },
      ApiServer::Tls{tls.certs.cert, tls.certs.key});
  ui_core::FakeTimerFactory clock;
  VqkVoiceEngine engine(clock);
  std::optional<VoiceResult<QString>> got;
  engine.transcribe(config(api), QByteArray(12000, 'w'), [&](VoiceResult<QString> r) { got = std::move(r); });
  ASSERT_TRUE(process_until([&] { return api.requests().size() == 1; }));
  clock.jump_wall(kVoiceHeadTimeoutMs);
  clock.advance(kVoiceHeadTimeoutMs - 1);
  EXPECT_FALSE(got);
  clock.advance(1);
  ASSERT_TRUE(got);
  ASSERT_FALSE(*got);
  EXPECT_EQ(got->error().message, u("识别超时，请检查网络后重试"));
  EXPECT_FALSE(engine.busy());
  release = true;
}

}  // namespace voice_engine_test
}  // namespace ui_models
