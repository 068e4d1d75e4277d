// Bulk transfer over KCP on loopback UDP: the wall time to move 8 MiB one way through
// our KCP connection stream (frames of 64 KiB, endpoint, I/O loop and all), against a
// kcp-go dialer and listener with the same settings, measured in the same run.
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include <filesystem>
#include <thread>

#include "common/ratio.hpp"
#include "kcp_stream/kcp_connect.hpp"
#include "testing/asio_run.hpp"
#include "testing/testing.hpp"

#ifndef QUILLON_KCP_PEER
#define QUILLON_KCP_PEER ""
#endif

namespace {

namespace asio = boost::asio;
using udp = asio::ip::udp;
constexpr std::size_t kBytes = 8 << 20;
constexpr std::size_t kFrame = 64 << 10;

struct Rig {
  asio::io_context io;
  std::optional<jvq_common::ConnStream> client, server;

  Rig() {
    auto a = std::make_shared<udp::socket>(asio::make_strand(io),
                                           udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    auto b = std::make_shared<udp::socket>(asio::make_strand(io),
                                           udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    a->connect(b->local_endpoint());
    b->connect(a->local_endpoint());
    auto accept = [](Rig& rig, kcp_stream::SharedUdpSocket s) -> asio::awaitable<void> {
      auto r = co_await kcp_stream::kcp_accept(s, 5000);
      if (r) rig.server.emplace(std::move(*r));
    };
    asio::co_spawn(io, accept(*this, b), asio::detached);
    auto c = quillon_testing::run_async(io, kcp_stream::kcp_connect("UDP", a, 5000, {}, nullptr));
    if (c) client.emplace(std::move(c->first));
    for (int i = 0; i < 100 && !server; ++i) io.run_one_for(std::chrono::milliseconds(10));
    if (!server) client.reset();
  }

  // One way, then a one-byte answer once everything arrived (as the anchor does).
  asio::awaitable<bool> transfer() {
    std::vector<std::uint8_t> frame(kFrame, 0x5a);
    auto receiver = [](jvq_common::ConnStream& s) -> asio::awaitable<bool> {
      std::size_t got = 0;
      while (got < kBytes) {
        auto f = co_await jvq_common::stream_poll_next(s);
        if (!f || !*f) co_return false;
        got += (*f)->size();
      }
      const std::uint8_t one = 1;
      co_return static_cast<bool>(co_await jvq_common::stream_send_bytes(s, std::span(&one, 1)));
    };
    // The answer comes only after all bytes arrived.
    asio::co_spawn(co_await asio::this_coro::executor, receiver(*server), asio::detached);
    for (std::size_t sent = 0; sent < kBytes; sent += kFrame)
      if (!co_await jvq_common::stream_send_bytes(*client, frame)) co_return false;
    auto answer = co_await jvq_common::stream_poll_next(*client);
    co_return answer&&* answer;
  }
};

void BM_KcpBulkOurs(benchmark::State& state) {
  Rig rig;
  if (!rig.client) {
    state.SkipWithError("KCP connect failed");
    return;
  }
  // Two workers, as the runtime has: each socket's strand may run on either.
  auto work = asio::make_work_guard(rig.io);
  rig.io.restart();
  std::thread w1([&] { rig.io.run(); }), w2([&] { rig.io.run(); });
  struct Join {
    std::thread &a, &b;
    decltype(work)& w;
    asio::io_context& io;
    ~Join() {
      w.reset();
      io.stop();
      a.join();
      b.join();
    }
  } join{w1, w2, work, rig.io};
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    bool ok = asio::co_spawn(rig.io, rig.transfer(), asio::use_future).get();
    if (!ok) {
      state.SkipWithError("transfer failed");
      return;
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
// Each repetition is one transfer; the repetitions of both sides run in a random
// interleaving (run_interleaved), so that both meet the same load, and each side counts by
// its median.
constexpr int kRepeats = 15;
BENCHMARK(BM_KcpBulkOurs)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(kRepeats)
    ->ReportAggregatesOnly(true);

void BM_KcpBulkKcpGo(benchmark::State& state) {
  if (std::string(QUILLON_KCP_PEER).empty() || !std::filesystem::exists(QUILLON_KCP_PEER)) {
    state.SkipWithError("kcp-go peer not built (golang-go, golang-github-xtaci-kcp-dev)");
    return;
  }
  for (auto _ : state) {
    auto r = quillon_testing::run_command({QUILLON_KCP_PEER, "bulk", std::to_string(kBytes)},
                                          std::chrono::seconds(60));
    auto at = r.out.find("ELAPSED_NS ");
    if (r.exit_code != 0 || at == std::string::npos) {
      state.SkipWithError("kcp-go transfer failed");
      return;
    }
    state.SetIterationTime(std::stod(r.out.substr(at + 11)) / 1e9);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_KcpBulkKcpGo)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(kRepeats)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  quillon_bench::add_ratio("kcp_bulk", "BM_KcpBulkOurs/iterations:1/repeats:15/manual_time_median",
                           "BM_KcpBulkKcpGo/iterations:1/repeats:15/manual_time_median",
                           quillon_bench::Better::Higher,
                           "8 MiB one way on loopback UDP, same KCP settings, wall time "
                           "after the connection is set up, medians");
  return quillon_bench::run_interleaved(argc, argv);
}
