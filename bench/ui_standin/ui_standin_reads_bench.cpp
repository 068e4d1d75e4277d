// Reads the UI makes on every screen build, through the bridge against the local option
// read through the same bridge: a session default of a peer (mainGetPeerOptionSync) and a
// translation (translate, of a key in the tables and of one that falls back to itself).
// Each is a sync call answered from what the core holds; a file read per call would show
// as a ratio of about 100.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "common/qt_env.hpp"
#include "common/ratio.hpp"
#include "core_standin/standin.hpp"
#include "corvella_impl.hpp"
#include "testing/testing.hpp"

namespace {

struct ReadsEnv : quillon_bench::StandinApp {
  ReadsEnv() {
    // Every store loaded before the first timed call.
    (void)impl->mainGetLocalOption(QStringLiteral("theme"));
    (void)impl->mainGetPeerOptionSync(QStringLiteral("123456789"), QStringLiteral("view-style"));
    (void)impl->translate(QStringLiteral("Cancel"), QStringLiteral("zh_CN"));
  }
};

ReadsEnv& reads_env() {
  static ReadsEnv* e = new ReadsEnv();
  return *e;
}

void BM_local_option(benchmark::State& st) {
  ReadsEnv& e = reads_env();
  for (auto _ : st) benchmark::DoNotOptimize(e.impl->mainGetLocalOption(QStringLiteral("theme")));
}

void BM_peer_option_sync(benchmark::State& st) {
  ReadsEnv& e = reads_env();
  for (auto _ : st)
    benchmark::DoNotOptimize(
        e.impl->mainGetPeerOptionSync(QStringLiteral("123456789"), QStringLiteral("view-style")));
}

void BM_translate(benchmark::State& st) {
  ReadsEnv& e = reads_env();
  for (auto _ : st)
    benchmark::DoNotOptimize(e.impl->translate(QStringLiteral("Cancel"), QStringLiteral("zh_CN")));
}

void BM_translate_missing(benchmark::State& st) {
  ReadsEnv& e = reads_env();
  for (auto _ : st)
    benchmark::DoNotOptimize(
        e.impl->translate(QStringLiteral("a text no table holds"), QStringLiteral("zh_CN")));
}

// Repetitions in a random interleaving meet the same load on the machine; each side
// counts by its median.
BENCHMARK(BM_local_option)->Repetitions(30)->ReportAggregatesOnly(true);
BENCHMARK(BM_peer_option_sync)->Repetitions(30)->ReportAggregatesOnly(true);
BENCHMARK(BM_translate)->Repetitions(30)->ReportAggregatesOnly(true);
BENCHMARK(BM_translate_missing)->Repetitions(30)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  const char* anchor = "BM_local_option/repeats:30_median";
  quillon_bench::add_ratio("ui_standin_peer_option_sync", "BM_peer_option_sync/repeats:30_median",
                           anchor, quillon_bench::Better::Lower, "target <= 2");
  quillon_bench::add_ratio("ui_standin_translate", "BM_translate/repeats:30_median", anchor,
                           quillon_bench::Better::Lower, "target <= 2");
  quillon_bench::add_ratio("ui_standin_translate_missing", "BM_translate_missing/repeats:30_median",
                           anchor, quillon_bench::Better::Lower, "target <= 2");
  return quillon_bench::run_interleaved(argc, argv);
}
