// The frame hand-over on the UI's side against one copy of the frame. Ours: for each rgba
// item of a session with a loopback peer showing a 1920x1080 display, the session's frame
// source (what its views draw from) asks the size, reads the bytes in place, copies them
// into its display's image and gives the frame back (the peer sends as fast as frames
// come back and does not redraw a frame it already drew, so the wait for the next item is
// not timed). Anchor: memcpy of the same 8,294,400 bytes into a buffer already touched.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QImage>
#include <QUuid>

#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "bridge/frame_view.hpp"
#include "common/qt_env.hpp"
#include "common/ratio.hpp"
#include "core_standin/standin.hpp"
#include "corvella_impl.hpp"
#include "testing/testing.hpp"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr std::size_t kFrameBytes = std::size_t{kWidth} * kHeight * 4;

core_standin::Scenario frame_scenario() {
  auto parsed =
      core_standin::parse_scenario(R"({"peers": [{"id": "100200300", "static_frames": true,
      "frame_interval_ms": 0, "displays": [{"x": 0, "y": 0, "width": 1920, "height": 1080}]}]})");
  if (!parsed) throw std::runtime_error(parsed.error().message);
  return std::move(*parsed);
}

struct FrameEnv : quillon_bench::StandinApp {
  QUuid id = QUuid::createUuid();
  std::unique_ptr<bridge::FrameSource> source;
  std::unique_ptr<bridge::BridgeStream<bridge::EventToUI>> stream;
  // Set by the item's handler: the time its hand-over took, and whether it drew.
  std::chrono::nanoseconds last{0};
  bool taken = false, drawn = false;

  FrameEnv() : StandinApp(frame_scenario()) {
    source = std::make_unique<bridge::FrameSource>(*impl, id);
    source->setReported(0, QSize(kWidth, kHeight));
    (void)impl->sessionAddSync(id, QStringLiteral("100200300"), false, false, false, false, false,
                               QString(), false, QString(), false, std::nullopt);
    stream = std::make_unique<bridge::BridgeStream<bridge::EventToUI>>(
        impl->sessionStart(id, QStringLiteral("100200300")));
    stream->listen(
        [this](bridge::EventToUI e) {
          if (!std::holds_alternative<bridge::EventToUI::Rgba>(e.v)) return;
          const std::uint64_t before = source->frames(0);
          auto t0 = std::chrono::steady_clock::now();
          source->onItem(e);
          last = std::chrono::steady_clock::now() - t0;
          drawn = source->frames(0) == before + 1;
          taken = true;
        },
        [](std::exception_ptr) {}, [] {});
  }
};

FrameEnv& frame_env() {
  static FrameEnv* e = new FrameEnv();
  return *e;
}

void BM_frame_handover(benchmark::State& st) {
  FrameEnv& e = frame_env();
  for (auto _ : st) {
    e.taken = false;
    while (!e.taken) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!e.drawn) {
      st.SkipWithError("a frame was not drawn");
      break;
    }
    st.SetIterationTime(std::chrono::duration<double>(e.last).count());
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * kFrameBytes));
}

void BM_memcpy_frame(benchmark::State& st) {
  static std::vector<std::uint8_t> src(kFrameBytes, 0x5a), dst(kFrameBytes, 0);
  for (auto _ : st) {
    auto t0 = std::chrono::steady_clock::now();
    std::memcpy(dst.data(), src.data(), kFrameBytes);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
    st.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * kFrameBytes));
}

// Each repetition is twenty frames; the repetitions of the two run in a random
// interleaving, so that both meet the same load on the machine (both are bound by memory
// bandwidth, which other processes share), and each side counts by its median.
BENCHMARK(BM_frame_handover)
    ->UseManualTime()
    ->Iterations(20)
    ->Repetitions(60)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_memcpy_frame)
    ->UseManualTime()
    ->Iterations(20)
    ->Repetitions(60)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  quillon_bench::add_ratio("ui_frame_handover",
                           "BM_frame_handover/iterations:20/repeats:60/manual_time_median",
                           "BM_memcpy_frame/iterations:20/repeats:60/manual_time_median",
                           quillon_bench::Better::Lower, "target <= 1.5");
  return quillon_bench::run_interleaved(argc, argv);
}
