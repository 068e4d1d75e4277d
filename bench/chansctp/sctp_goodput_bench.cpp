// Goodput over a 10 ms one-way delay with 1 % and 5 % loss: the simulated time to move
// 8 MiB, ours (low-latency mode, and the standard mode for reference) against usrsctp,
// with the user data each sent on the wire per payload byte.
#include <benchmark/benchmark.h>

#include "common/ratio.hpp"
#include "transfer.hpp"

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kBytes = 8 << 20;

// Also reports wire_per_payload: the user data the sender put on the wire (resends
// included) over the payload moved.
template <class F>
void simulated(benchmark::State& state, F run) {
  std::uint64_t seed = 1;
  std::uint64_t wire = 0;
  for (auto _ : state) {
    auto out = run(seed++);
    if (!out.ok) {
      state.SkipWithError("transfer failed");
      break;
    }
    state.SetIterationTime(out.simulated_seconds);
    wire += out.wire_data_bytes;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
  if (state.iterations() > 0)
    state.counters["wire_per_payload"] =
        static_cast<double>(wire) / static_cast<double>(state.iterations() * kBytes);
}

double loss_of(const benchmark::State& state) {
  return static_cast<double>(state.range(0)) / 100.0;
}

void BM_GoodputOurs(benchmark::State& state) {
  const double loss = loss_of(state);
  simulated(state, [&](std::uint64_t seed) {
    return sctp_bench::ours(kBytes, sctp_bench::link(10ms, loss), true, seed);
  });
}
BENCHMARK(BM_GoodputOurs)
    ->Arg(1)
    ->Arg(5)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_GoodputOursStandard(benchmark::State& state) {
  const double loss = loss_of(state);
  simulated(state, [&](std::uint64_t seed) {
    return sctp_bench::ours(kBytes, sctp_bench::link(10ms, loss), false, seed);
  });
}
BENCHMARK(BM_GoodputOursStandard)
    ->Arg(1)
    ->Arg(5)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_GoodputUsrsctp(benchmark::State& state) {
  const double loss = loss_of(state);
  simulated(state, [&](std::uint64_t seed) {
    return sctp_bench::usrsctp(kBytes, sctp_bench::link(10ms, loss), seed);
  });
}
BENCHMARK(BM_GoodputUsrsctp)
    ->Arg(1)
    ->Arg(5)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  for (int loss : {1, 5}) {
    const std::string a = "/" + std::to_string(loss);
    const std::string suffix = a + "/iterations:3/manual_time";
    quillon_bench::add_ratio("sctp_goodput_10ms_loss" + std::to_string(loss) + "pct_lowlatency",
                             "BM_GoodputOurs" + suffix, "BM_GoodputUsrsctp" + suffix,
                             quillon_bench::Better::Higher,
                             "8 MiB, simulated time, 10 ms each way");
    quillon_bench::add_ratio("sctp_goodput_10ms_loss" + std::to_string(loss) + "pct_standard",
                             "BM_GoodputOursStandard" + suffix, "BM_GoodputUsrsctp" + suffix,
                             quillon_bench::Better::Higher,
                             "reference: our standard congestion-controlled mode");
  }
  return quillon_bench::run(argc, argv);
}
