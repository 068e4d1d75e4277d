// 1 MiB frames one way over a pair of our WebRTC streams on loopback, against a pair of
// @roamhq/wrtc peers moving the same 60001-byte fragments (tests/webrtc_peers/bench.js).
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "common/ratio.hpp"
#include "jvq_common/transport/runtime.hpp"
#include "jvq_webrtc/webrtc_stream.hpp"
#include "testing/testing.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kFrame = 1 << 20;
constexpr std::size_t kFrames = 16;

std::filesystem::path peers_dir() {
  return std::filesystem::path(QUILLON_SOURCE_DIR) / "tests" / "webrtc_peers";
}

struct OurPair {
  jvq_common::Runtime rt{jvq_common::Runtime::Options{2, 2, "rtc-bench"}};
  std::unique_ptr<jvq_webrtc::RtcStream> offer, answer;
  bool ok = false;

  OurPair() {
    jvq_webrtc::set_gather_addresses({"127.0.0.1"});
    const std::string ice = "stun:127.0.0.1:9";
    auto o = rt.block_on(
        jvq_webrtc::webrtc_stream_setup("", jvq_common::WebRtcPolicy{ice}, 0, false, false));
    if (!o) return;
    offer = o->keep();
    auto a = rt.block_on(jvq_webrtc::webrtc_stream_setup(
        offer->local_endpoint(), jvq_common::WebRtcPolicy{ice}, 0, false, false));
    if (!a) return;
    answer = a->keep();
    if (!rt.block_on(offer->set_remote_description(answer->local_endpoint()))) return;
    // The gate waits without a limit: it is awaited beside the trickle, and a pair that
    // does not connect in time is closed, which ends the waits.
    std::atomic<bool> settled{false};
    std::thread gates([&] {
      ok = rt.block_on(offer->wait_send_gate()) && rt.block_on(answer->wait_send_gate());
      settled = true;
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!settled && std::chrono::steady_clock::now() < end) {
      for (auto [from, to] :
           {std::pair{offer.get(), answer.get()}, std::pair{answer.get(), offer.get()}})
        for (auto c = from->next_local_candidate(); c.candidate; c = from->next_local_candidate())
          (void)rt.block_on(to->add_remote_candidate(*c.candidate));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!settled) {
      offer->close_async();
      answer->close_async();
    }
    gates.join();
  }
  ~OurPair() {
    if (offer) offer->close_async();
    if (answer) answer->close_async();
  }
};

OurPair& pair() {
  static OurPair* p = new OurPair();
  return *p;
}

void BM_OurFrames(benchmark::State& state) {
  auto& p = pair();
  if (!p.ok) {
    state.SkipWithError("our pair did not connect");
    return;
  }
  Bytes frame(kFrame, 7);
  for (auto _ : state) {
    std::thread reader([&] {
      for (std::size_t i = 0; i < kFrames; ++i)
        if (!p.rt.block_on(p.answer->recv_reassemble())) return;
    });
    for (std::size_t i = 0; i < kFrames; ++i)
      if (!p.rt.block_on(p.offer->send_gated(jvq_common::ByteBuf(frame))))
        state.SkipWithError("send failed");
    reader.join();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrame * kFrames));
}
// Each repetition is one transfer; the repetitions of both sides run in a random
// interleaving (run_interleaved), so that both meet the same load, and each side counts by
// its median.
constexpr int kRepeats = 9;
BENCHMARK(BM_OurFrames)
    ->Iterations(1)
    ->Repetitions(kRepeats)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_WrtcFragments(benchmark::State& state) {
  if (!quillon_testing::have_program("node") ||
      !std::filesystem::exists(peers_dir() / "node_modules" / "@roamhq")) {
    state.SkipWithError("node or the npm peers missing (scripts/install-deps)");
    return;
  }
  // The same bytes as the frames carry: 60001-byte fragments of 1 MiB frames.
  const std::size_t fragments_per_frame = (kFrame + 59999) / 60000;
  const std::size_t bytes = kFrames * fragments_per_frame * 60001;
  for (auto _ : state) {
    auto r = quillon_testing::run_command(
        {"node", (peers_dir() / "bench.js").string(), std::to_string(bytes)},
        std::chrono::seconds(120));
    auto j = nlohmann::json::parse(r.out, nullptr, false);
    if (r.exit_code != 0 || j.is_discarded() || !j.contains("ms")) {
      state.SkipWithError("the wrtc pair failed");
      return;
    }
    state.SetIterationTime(j["ms"].get<double>() / 1000.0);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrame * kFrames));
}
BENCHMARK(BM_WrtcFragments)
    ->Iterations(1)
    ->Repetitions(kRepeats)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  quillon_bench::add_ratio(
      "webrtc_1mib_frames", "BM_OurFrames/iterations:1/repeats:9/real_time_median",
      "BM_WrtcFragments/iterations:1/repeats:9/manual_time_median", quillon_bench::Better::Higher,
      "16 frames of 1 MiB one way on loopback, ours against a @roamhq/wrtc pair, medians");
  return quillon_bench::run_interleaved(argc, argv);
}
