// client_start against the rendezvous and device doubles on loopback: TCP punching with
// the UDP path on (the UDP NAT test, then the full and plain requests raced) against
// TCP punching alone (one request), both reaching the device over TCP. The ratio is
// the cost of preparing and racing the second request.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/client_start.hpp"
#include "common/ratio.hpp"
#include "device_double/device_double.hpp"
#include "jvq_common/codec/peer_addr.hpp"
#include "jvq_common/config/local_config.hpp"
#include "rendezvous_server/rendezvous_server.hpp"
#include "testing/asio_run.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"

using quillon_testing::DeviceDouble;
using quillon_testing::RendezvousServer;
using quillon_testing::run_async;
namespace msg = jvq_common::msg;
namespace config = jvq_common::config;

namespace {

using Clock = std::chrono::steady_clock;

// A home of its own, and every punch request answered with the device's loopback
// address and vouched key; one for the whole run, so that every start meets warm doubles.
struct Doubles {
  quillon_testing::TempDir home;
  quillon_testing::ScopedEnv env{"HOME", home.path().string()};
  DeviceDouble device;
  std::unique_ptr<RendezvousServer> rs;
  boost::asio::io_context io;
  Doubles() {
    quillon_testing::reset_process_state_for_tests();
    (void)config::set_text(config::local_keys::kEnableIpv6Punch, "N");
    rs = std::make_unique<RendezvousServer>(RendezvousServer::with([this](auto& o) {
      o.udp = true;
      o.punch = [this](const msg::PunchHoleRequest& req) {
        return std::vector<msg::RendezvousMessage>{
            rs->lan_answer(req.id, device.port(), device.identity().sign_pk)};
      };
    }));
  }
  ~Doubles() { quillon_testing::reset_process_state_for_tests(); }
  std::string peer() const {
    return device.id() + "@" + rs->address() + "?key=" + rs->public_key();
  }
};
std::optional<Doubles> doubles;

client::ClientStartOptions options() {
  client::ClientStartOptions o;
  o.connect.spawn_server_test = [] {};
  return o;
}

void run_starts(benchmark::State& state, bool udp) {
  (void)config::set_text(config::local_keys::kEnableUdpPunch, udp ? "" : "N");
  const std::string peer = doubles->peer();
  auto& io = doubles->io;
  for (auto _ : state) {
    auto login = std::make_shared<client::SharedLoginConfig>();
    login->value = client::new_login_config();
    client::init_login_config(login->value, peer, 5, std::nullopt, false, std::nullopt);
    const auto t0 = Clock::now();
    auto r = run_async(
        io, client::client_start(peer, "", "", msg::RendezvousConnType::TERMINAL, login, options()),
        std::chrono::seconds(30));
    const auto took = Clock::now() - t0;
    if (!r || r->kind != "TCP") {
      state.SkipWithError(r ? "not a TCP connection" : r.error().message.c_str());
      break;
    }
    // A run that waited out the 400 ms port wait would hide the race's own cost.
    if (took >= std::chrono::milliseconds(400)) {
      state.SkipWithError("a start waited out the UDP port wait");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(took).count());
    io.restart();
    io.run_for(std::chrono::milliseconds(1));  // the losing request's tasks wind down
  }
}

void BM_ClientStartRaced(benchmark::State& state) { run_starts(state, true); }
void BM_ClientStartTcpOnly(benchmark::State& state) { run_starts(state, false); }

}  // namespace

// Fixed counts: every start opens several loopback connections and sockets. Each
// repetition is one start; the repetitions of the two run in a random interleaving, so
// that both meet the same load on the machine, and each side counts by its median start
// (one that a busy machine held up for milliseconds moves no result).
BENCHMARK(BM_ClientStartRaced)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(200)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ClientStartTcpOnly)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(200)
    ->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  if (sodium_init() < 0) return 1;
  quillon_bench::add_ratio("client_start_race_overhead",
                           "BM_ClientStartRaced/iterations:1/repeats:200/manual_time_median",
                           "BM_ClientStartTcpOnly/iterations:1/repeats:200/manual_time_median",
                           quillon_bench::Better::Lower, "target <= 1.5");
  // Flags given on the command line come after, so they can turn it off.
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave.data());
  const int n = static_cast<int>(args.size());
  args.push_back(nullptr);
  doubles.emplace();
  const int status = quillon_bench::run(n, args.data());
  doubles.reset();
  return status;
}
