// Frame encode + decode of one payload against a plain memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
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

BENCHMARK(BM_FrameEncodeDecode)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_Memcpy)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20);

int main(int argc, char** argv) {
  for (const char* n : {"1024", "65536", "1048576"})
    quillon_bench::add_ratio(
        std::string("frame_codec_vs_memcpy_") + n, std::string("BM_FrameEncodeDecode/") + n,
        std::string("BM_Memcpy/") + n, quillon_bench::Better::Higher, "target >= 0.5");
  return quillon_bench::run(argc, argv);
}
