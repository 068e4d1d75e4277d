// The bridge's cost over the stand-in core. Async: a call answered from the core's
// runtime and completed on the window's thread, against the same hop by hand (a runtime
// post that queues a call to the window's thread). Sync: mainGetLocalOption through the
// symbol, the reply and its release, against the core's handler called directly.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <boost/asio/post.hpp>

#include "common/ratio.hpp"
#include "core_standin/standin.hpp"
#include "corvella_impl.hpp"

namespace {

struct Env {
  int argc = 1;
  char name[16] = "ui_standin";
  char* argv[2] = {name, nullptr};
  QCoreApplication app{argc, argv};
  core_standin::StandinCore core{core_standin::Scenario{}};
  bridge::BridgeWindow window;
  std::unique_ptr<bridge::CorvellaImpl> impl;
  QObject receiver;
  Env() {
    core.install();
    impl = std::make_unique<bridge::CorvellaImpl>(window);
  }
};

Env& env() {
  static Env* e = new Env();
  return *e;
}

void BM_async_bridge(benchmark::State& st) {
  Env& e = env();
  for (auto _ : st) {
    QFuture<QString> f = e.impl->mainGetOption(QStringLiteral("key"));
    while (!f.isFinished()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    benchmark::DoNotOptimize(f.result());
  }
}

void BM_async_by_hand(benchmark::State& st) {
  Env& e = env();
  for (auto _ : st) {
    bool done = false;
    QString result;
    boost::asio::post(e.core.runtime().executor(), [&e, &done, &result] {
      QString answer = QStringLiteral("");
      QMetaObject::invokeMethod(
          &e.receiver, [&done, &result, answer] { result = answer, done = true; },
          Qt::QueuedConnection);
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    benchmark::DoNotOptimize(result);
  }
}

void BM_sync_bridge(benchmark::State& st) {
  Env& e = env();
  for (auto _ : st) benchmark::DoNotOptimize(e.impl->mainGetLocalOption(QStringLiteral("key")));
}

void BM_sync_core_direct(benchmark::State& st) {
  Env& e = env();
  for (auto _ : st) {
    core_abi::Call call{ui_abi::Op::mainGetLocalOption};
    call.args.push_back(core_abi::Arg{std::string("key")});
    benchmark::DoNotOptimize(e.core.on_sync(std::move(call)));
  }
}

BENCHMARK(BM_async_bridge);
BENCHMARK(BM_async_by_hand);
BENCHMARK(BM_sync_bridge);
BENCHMARK(BM_sync_core_direct);

}  // namespace

int main(int argc, char** argv) {
  quillon_bench::add_ratio("ui_standin_async_round_trip", "BM_async_bridge", "BM_async_by_hand",
                           quillon_bench::Better::Lower, "target <= 2");
  quillon_bench::add_ratio("ui_standin_sync_get_local_option", "BM_sync_bridge",
                           "BM_sync_core_direct", quillon_bench::Better::Lower, "target <= 3");
  return quillon_bench::run(argc, argv);
}
