// Sealed ConnStream over loopback against the cost of sealing and opening alone, and
// a 100-byte ping-pong over a sealed stream against raw Asio TCP.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <thread>

#include "common/ratio.hpp"
#include "jvq_common/transport/stream.hpp"
#include "jvq_common/transport/tcp.hpp"
#include "jvq_common/transport/timeout.hpp"
#include "testing/asio_run.hpp"

using namespace jvq_common;
using quillon_testing::run_async;

namespace {

constexpr std::size_t kFrame = 64 * 1024;
constexpr int kBurst = 64;
constexpr int kRounds = 200;

Key32 bench_key() {
  Key32 k;
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(i);
  return k;
}

// A keyed client stream and the server end of it, served on its own thread.
struct SealedPair {
  asio::io_context client_io, server_io;
  std::optional<ConnStream> client, server;
  std::thread server_thread;

  SealedPair() {
    tcp::acceptor acc(server_io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    auto c =
        run_async(client_io, connect_framed_tcp(endpoint_text(acc.local_endpoint()), {}, 5000));
    client.emplace(std::move(*c));
    tcp::socket s = acc.accept();
    auto le = s.local_endpoint();
    server.emplace(std::make_unique<TcpTransport>(make_tcp_byte_stream(std::move(s)), le));
    Key32 a = bench_key(), b = bench_key();
    (void)set_key_for_version(*client, a, true, KeyTranscript{});
    (void)set_key_for_version(*server, b, false, KeyTranscript{});
  }
  ~SealedPair() {
    if (server_thread.joinable()) server_thread.join();
  }
  // Runs `serve` on the server thread.
  void serve(std::function<asio::awaitable<void>(ConnStream&)> fn) {
    server_thread = std::thread([this, fn] {
      asio::co_spawn(server_io, fn(*server), asio::detached);
      server_io.run();
    });
  }
};

void BM_SealedStreamThroughput(benchmark::State& state) {
  SealedPair p;
  p.serve([](ConnStream& s) -> asio::awaitable<void> {
    std::uint8_t ack = 1;
    for (;;) {
      for (int i = 0; i < kBurst; ++i) {
        auto f = co_await stream_poll_next(s);
        if (!f || !*f) co_return;
      }
      if (!co_await stream_send_bytes(s, std::span<const std::uint8_t>(&ack, 1))) co_return;
    }
  });
  std::vector<std::uint8_t> payload(kFrame, 0x42);
  for (auto _ : state) {
    bool ok = run_async(p.client_io, [&]() -> asio::awaitable<bool> {
      for (int i = 0; i < kBurst; ++i)
        if (!co_await stream_send_bytes(*p.client, payload)) co_return false;
      auto a = co_await stream_poll_next(*p.client);
      co_return a&&* a;
    }());
    if (!ok) state.SkipWithError("stream failed");
  }
  state.SetBytesProcessed(state.iterations() * kBurst * kFrame);
  p.client.reset();
}

void BM_SecretboxSealOpen(benchmark::State& state) {
  Key32 key = bench_key();
  std::vector<std::uint8_t> payload(kFrame, 0x42), sealed(kFrame + 16), opened(kFrame);
  std::uint64_t seq = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBurst; ++i) {
      auto n = StreamKey::nonce(++seq);
      crypto_secretbox_easy(sealed.data(), payload.data(), payload.size(), n.data(), key.data());
      if (crypto_secretbox_open_easy(opened.data(), sealed.data(), sealed.size(), n.data(),
                                     key.data()) != 0)
        state.SkipWithError("open failed");
    }
    benchmark::DoNotOptimize(opened.data());
  }
  state.SetBytesProcessed(state.iterations() * kBurst * kFrame);
}

void BM_SealedPingPong(benchmark::State& state) {
  SealedPair p;
  p.serve([](ConnStream& s) -> asio::awaitable<void> {
    for (;;) {
      auto f = co_await stream_poll_next(s);
      if (!f || !*f) co_return;
      if (!co_await stream_send_bytes(s, (*f)->span())) co_return;
    }
  });
  std::vector<std::uint8_t> ping(100, 7);
  for (auto _ : state) {
    bool ok = run_async(p.client_io, [&]() -> asio::awaitable<bool> {
      for (int i = 0; i < kRounds; ++i) {
        if (!co_await stream_send_bytes(*p.client, ping)) co_return false;
        auto f = co_await stream_poll_next(*p.client);
        if (!f || !*f || (*f)->size() != ping.size()) co_return false;
      }
      co_return true;
    }());
    if (!ok) state.SkipWithError("stream failed");
  }
  state.SetItemsProcessed(state.iterations() * kRounds);
  p.client.reset();
}

void BM_RawAsioPingPong(benchmark::State& state) {
  asio::io_context client_io, server_io;
  tcp::acceptor acc(server_io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  tcp::socket client(client_io);
  client.connect(acc.local_endpoint());
  client.set_option(tcp::no_delay(true));
  tcp::socket server = acc.accept();
  server.set_option(tcp::no_delay(true));
  std::thread t([&] {
    asio::co_spawn(
        server_io,
        [&]() -> asio::awaitable<void> {
          std::array<std::uint8_t, 100> buf;
          for (;;) {
            auto [ec, n] = co_await asio::async_read(server, asio::buffer(buf),
                                                     asio::as_tuple(asio::use_awaitable));
            if (ec) co_return;
            auto [ec2, m] = co_await asio::async_write(server, asio::buffer(buf),
                                                       asio::as_tuple(asio::use_awaitable));
            if (ec2) co_return;
          }
        },
        asio::detached);
    server_io.run();
  });
  std::array<std::uint8_t, 100> ping{}, pong{};
  for (auto _ : state) {
    bool ok = run_async(client_io, [&]() -> asio::awaitable<bool> {
      for (int i = 0; i < kRounds; ++i) {
        auto [ec, n] = co_await asio::async_write(client, asio::buffer(ping),
                                                  asio::as_tuple(asio::use_awaitable));
        if (ec) co_return false;
        auto [ec2, m] = co_await asio::async_read(client, asio::buffer(pong),
                                                  asio::as_tuple(asio::use_awaitable));
        if (ec2) co_return false;
      }
      co_return true;
    }());
    if (!ok) state.SkipWithError("socket failed");
  }
  state.SetItemsProcessed(state.iterations() * kRounds);
  client.close();
  t.join();
}

}  // namespace

// Short repetitions of all four in a random interleaving, so that each side meets the same
// load on the machine (loopback round trips here swing by a third within seconds); each
// side counts by its median.
static void real_time_runs(benchmark::internal::Benchmark* b) {
  b->UseRealTime()->MinTime(0.2)->Repetitions(15)->ReportAggregatesOnly(true);
}
BENCHMARK(BM_SealedStreamThroughput)->Apply(real_time_runs);
BENCHMARK(BM_SecretboxSealOpen)->Apply(real_time_runs);
BENCHMARK(BM_SealedPingPong)->Apply(real_time_runs);
BENCHMARK(BM_RawAsioPingPong)->Apply(real_time_runs);

int main(int argc, char** argv) {
  if (sodium_init() < 0) return 1;
  const std::string runs = "/min_time:0.200/repeats:15/real_time_median";
  quillon_bench::add_ratio("sealed_stream_64k_vs_secretbox", "BM_SealedStreamThroughput" + runs,
                           "BM_SecretboxSealOpen" + runs, quillon_bench::Better::Higher,
                           "target >= 1.2");
  quillon_bench::add_ratio("sealed_pingpong_100b_vs_raw_asio", "BM_SealedPingPong" + runs,
                           "BM_RawAsioPingPong" + runs, quillon_bench::Better::Lower,
                           "target <= 1.25");
  return quillon_bench::run_interleaved(argc, argv);
}
