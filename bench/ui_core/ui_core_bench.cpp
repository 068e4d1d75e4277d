// The window's event dispatch: 10 000 global-stream items decoded and handed to one named
// handler, against decoding the same texts with QJsonDocument::fromJson alone.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QString>
#include <QStringList>

#include "bridge/call.hpp"
#include "common/ratio.hpp"
#include "ui_core/event_loop.hpp"
#include "ui_core/platform_ffi.hpp"

namespace {

constexpr int kEvents = 10000;

struct Env {
  int argc = 1;
  char name[16] = "ui_core";
  char* argv[2] = {name, nullptr};
  QCoreApplication app{argc, argv};
  bridge::BridgeWindow window;
  ui_core::PlatformFFI ffi{window, 0};
  QStringList texts;
  std::uint64_t seen = 0;
  Env() {
    for (int i = 0; i < kEvents; ++i)
      texts << QStringLiteral(R"({"name":"show_toast","text":"Copied %1","type":"info","id":"%2"})")
                   .arg(i)
                   .arg(123456789 + i);
    ffi.registerEventHandler(QStringLiteral("show_toast"), QStringLiteral("bench"),
                             [this](const QJsonObject& e) {
                               seen += static_cast<std::uint64_t>(e.size());
                               return ui_core::ready_future();
                             });
  }
};

Env& env() {
  static Env* e = new Env();
  return *e;
}

void BM_dispatch(benchmark::State& st) {
  Env& e = env();
  for (auto _ : st) {
    for (const QString& t : e.texts) e.ffi.dispatch_text(t);
    benchmark::DoNotOptimize(e.seen);
  }
}

void BM_from_json(benchmark::State& st) {
  Env& e = env();
  for (auto _ : st) {
    for (const QString& t : e.texts) {
      QJsonDocument d = QJsonDocument::fromJson(t.toUtf8());
      benchmark::DoNotOptimize(d);
    }
  }
}

BENCHMARK(BM_dispatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_from_json)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  quillon_bench::add_ratio("ui_core_dispatch_10000", "BM_dispatch", "BM_from_json",
                           quillon_bench::Better::Lower, "target <= 1.5");
  return quillon_bench::run(argc, argv);
}
