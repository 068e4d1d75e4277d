// One voice-input request of a 1 MiB WAV through VqkVoiceEngine (checks, Base64 and JSON
// body, verified TLS, bounded reply reading, reply parsing) to a loopback HTTPS API server,
// against a bare QNetworkAccessManager POST of the same request bytes to the same server:
// the body the engine sent, as the server received it, so both move the same bytes and the
// ratio is the engine's own cost.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>

#include <filesystem>
#include <memory>
#include <mutex>

#include "api_server/api_server.hpp"
#include "common/ratio.hpp"
#include "testing/certs.hpp"
#include "ui_models/voice.hpp"

namespace {

constexpr qsizetype kWavBytes = 1 << 20;

struct Stack {
  quillon_testing::TestCerts certs;
  std::unique_ptr<quillon_testing::ApiServer> api;
  QByteArray wav;
  QNetworkAccessManager nam;
  ui_core::QtTimerFactory timers;
  ui_models::VqkVoiceEngine engine{timers};
  ui_models::VqkVoiceConfig config;
  std::mutex body_mutex;
  std::string last_body;  // the last request body the server read
  Stack() {
    const auto dir = std::filesystem::temp_directory_path() / "quillon-voice-bench-certs";
    std::filesystem::create_directories(dir);
    certs = quillon_testing::kept_test_certs(dir);
    QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
    trusting.addCaCertificates(QString::fromStdString(certs.ca.string()));
    QSslConfiguration::setDefaultConfiguration(trusting);
    api = std::make_unique<quillon_testing::ApiServer>(
        [this](const quillon_testing::ApiRequest& r) {
          {
            std::lock_guard lock(body_mutex);
            last_body = r.body;
          }
          return quillon_testing::ApiReply{200, R"({"output_text":"the words"})", {}};
        },
        quillon_testing::ApiServer::Tls{certs.cert, certs.key});
    wav = QByteArray(kWavBytes, 'w');
    wav.replace(0, 4, "RIFF");
    config = {QString::fromStdString(api->url("localhost")) + "/v1", "sk-bench", true, {}, 0};
  }
};

Stack& stack() {
  static Stack s;
  return s;
}

// Runs the loop until `done` or 30 s.
template <class F>
bool wait(F done) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < 30'000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  return done();
}

void BM_voice_engine_1mib(benchmark::State& st) {
  Stack& s = stack();
  for (auto _ : st) {
    std::optional<ui_models::VoiceResult<QString>> got;
    s.engine.transcribe(s.config, s.wav, [&](ui_models::VoiceResult<QString> r) { got = std::move(r); });
    if (!wait([&] { return got.has_value(); })) return st.SkipWithError("no answer");
    if (!*got) return st.SkipWithError(got->error().message.toStdString().c_str());
  }
}

// The body the engine sends for the bench's WAV, as the server read it.
QByteArray engine_body(Stack& s) {
  std::optional<ui_models::VoiceResult<QString>> got;
  s.engine.transcribe(s.config, s.wav, [&](ui_models::VoiceResult<QString> r) { got = std::move(r); });
  if (!wait([&] { return got.has_value(); }) || !*got) return {};
  std::lock_guard lock(s.body_mutex);
  return QByteArray::fromStdString(s.last_body);
}

void BM_bare_post_1mib(benchmark::State& st) {
  Stack& s = stack();
  const QByteArray body = engine_body(s);
  if (body.size() <= s.wav.size()) return st.SkipWithError("no engine body to replay");
  QNetworkRequest req(QUrl(QString::fromStdString(s.api->url("localhost")) + "/v1/responses"));
  req.setRawHeader("Authorization", "Bearer sk-bench");
  req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
  for (auto _ : st) {
    QNetworkReply* reply = s.nam.post(req, body);
    if (!wait([&] { return reply->isFinished(); }) || reply->error() != QNetworkReply::NoError) {
      reply->deleteLater();
      return st.SkipWithError("the post failed");
    }
    benchmark::DoNotOptimize(reply->readAll());
    reply->deleteLater();
  }
}

}  // namespace

BENCHMARK(BM_voice_engine_1mib)->Unit(benchmark::kMillisecond)->Repetitions(10);
BENCHMARK(BM_bare_post_1mib)->Unit(benchmark::kMillisecond)->Repetitions(10);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  quillon_bench::add_ratio("voice_input_1mib", "BM_voice_engine_1mib/repeats:10_median",
                           "BM_bare_post_1mib/repeats:10_median", quillon_bench::Better::Lower,
                           "a 1 MiB WAV transcribed through the voice engine over loopback TLS, vs a bare POST of the same request body");
  return quillon_bench::run_interleaved(argc, argv);
}
