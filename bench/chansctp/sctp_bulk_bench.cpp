// Bulk transfer over a lossless, delay-free in-memory link: the wall time the stack
// needs to move 8 MiB, ours against usrsctp.
#include <benchmark/benchmark.h>

#include "common/ratio.hpp"
#include "transfer.hpp"

namespace {

constexpr std::size_t kBytes = 8 << 20;

void BM_BulkOurs(benchmark::State& state) {
  std::uint64_t seed = 1;
  for (auto _ : state)
    if (!sctp_bench::ours(kBytes, sctp_bench::link({}, 0), true, seed++).ok)
      state.SkipWithError("transfer failed");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_BulkOurs)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_BulkUsrsctp(benchmark::State& state) {
  std::uint64_t seed = 1;
  for (auto _ : state)
    if (!sctp_bench::usrsctp(kBytes, sctp_bench::link({}, 0), seed++).ok)
      state.SkipWithError("transfer failed");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_BulkUsrsctp)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

int main(int argc, char** argv) {
  quillon_bench::add_ratio("sctp_bulk_lossless", "BM_BulkOurs/min_time:2.000",
                           "BM_BulkUsrsctp/min_time:2.000", quillon_bench::Better::Higher,
                           "8 MiB one way, wall time, in-memory link without delay or loss");
  return quillon_bench::run(argc, argv);
}
