// Frame encode + decode of one payload against a plain memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/ratio.hpp"
#include "jvq_common/transport/bytes_codec.hpp"

using namespace jvq_common;

static void BM_FrameEncodeDecode(benchmark::State& state) {
  std::vector<std::uint8_t> payload(state.range(0), 0xab);
  FrameCodec codec;
  ByteBuf wire;
  for (auto _ : state) {
    wire.clear();
    (void)frame_encode(payload, wire);
    auto frame = codec.decode(wire);
    benchmark::DoNotOptimize(frame->value().data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

static void BM_Memcpy(benchmark::State& state) {
  std::vector<std::uint8_t> src(state.range(0), 0xab), dst(state.range(0));
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Short repetitions of both in a random interleaving, so that each side meets the same
// load on the machine (whose speed drifts within seconds); each side counts by its median.
static void sizes_and_runs(benchmark::internal::Benchmark* b) {
  b->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20)->MinTime(0.1)->Repetitions(20);
  b->ReportAggregatesOnly(true);
}
BENCHMARK(BM_FrameEncodeDecode)->Apply(sizes_and_runs);
BENCHMARK(BM_Memcpy)->Apply(sizes_and_runs);

int main(int argc, char** argv) {
  const std::string runs = "/min_time:0.100/repeats:20_median";
  for (auto [n, target] : {std::pair{"1024", "target >= 0.6"}, std::pair{"65536", "target >= 0.95"},
                           std::pair{"1048576", "target >= 0.95"}})
    quillon_bench::add_ratio(
        std::string("frame_codec_vs_memcpy_") + n, std::string("BM_FrameEncodeDecode/") + n + runs,
        std::string("BM_Memcpy/") + n + runs, quillon_bench::Better::Higher, target);
  return quillon_bench::run_interleaved(argc, argv);
}
