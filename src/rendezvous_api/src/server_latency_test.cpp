#include "rendezvous_api/server_latency.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <list>

#include "config/config_test_fixture.hpp"
#include "testing/asio_run.hpp"
#include "transport/transport_test_fixture.hpp"

namespace rendezvous_api {
namespace {

namespace config = jvq_common::config;
using quillon_testing::run_async;
using quillon_testing::run_until;
using tcp = boost::asio::ip::tcp;

class LatencyTest : public config::testing::ConfigTest {
 protected:
  // A server that accepts, and the text of a port where nothing listens.
  std::string reachable() {
    acceptors.emplace_back(io, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    return "127.0.0.1:" + std::to_string(acceptors.back().local_endpoint().port());
  }
  // Held for the whole test and never listening.
  std::string refused() { return held.emplace_back().address(); }
  // Whether the latency table is empty: a very slow server is chosen only then.
  static bool table_empty() {
    config::update_server_latency("probe.invalid", 1'000'000'000'000);
    bool empty = config::get_config2().rendezvous_server == "probe.invalid";
    config::reset_server_latencies();
    return empty;
  }
  boost::asio::io_context io;
  std::list<tcp::acceptor> acceptors;
  std::list<quillon_testing::HeldPort> held;
};

TEST_F(LatencyTest, FastestReachableServerIsChosenAndTheTableEmptied) {
  const auto up = reachable(), down = refused();
  run_async(io, rendezvous_server_test({down, up}));
  EXPECT_EQ(config::get_config2().rendezvous_server, up);
  EXPECT_TRUE(table_empty());
}

TEST_F(LatencyTest, NothingReachableChangesNothing) {
  ASSERT_TRUE(config::set_text(config::keys::kCustomRendezvousServer, ""));
  auto before = config::get_config2().rendezvous_server;
  run_async(io, rendezvous_server_test({refused(), refused()}));
  EXPECT_EQ(config::get_config2().rendezvous_server, before);
}

// A server configured without a port is measured on the rendezvous port, 21116, and
// recorded under its text as configured.
TEST_F(LatencyTest, AServerWithoutAPortIsMeasuredOnTheDefaultPortUnderItsOwnText) {
  // A loopback address of this test's own, where the port is free whatever listens on
  // 127.0.0.1.
  std::string host;
  boost::system::error_code ec;
  for (unsigned k = 0; k < 16 && host.empty(); ++k) {
    const std::string h =
        "127.83." + std::to_string(::getpid() % 250) + "." + std::to_string(1 + k);
    tcp::acceptor a(io);
    const tcp::endpoint ep(boost::asio::ip::make_address_v4(h), 21116);
    a.open(ep.protocol(), ec);
    if (!ec) a.bind(ep, ec);
    if (!ec) a.listen(16, ec);
    if (ec) continue;
    acceptors.push_back(std::move(a));
    host = h;
  }
  ASSERT_FALSE(host.empty()) << "no loopback address with port 21116 free: " << ec.message();
  run_async(io, rendezvous_server_test({refused(), host}));
  EXPECT_EQ(config::get_config2().rendezvous_server, host);
}

TEST_F(LatencyTest, OneServerIsNotMeasured) {
  config::update_server_latency("kept.example", 5);
  run_async(io, rendezvous_server_test({reachable()}));
  EXPECT_EQ(config::get_config2().rendezvous_server, "kept.example");
  EXPECT_FALSE(table_empty());  // untouched
}

TEST_F(LatencyTest, OverlappingRunsDoNotEraseEachOthersMeasurements) {
  jvq_common::testing::BlackHole hole(io);
  const std::string slow = "127.0.0.1:" + std::to_string(hole.ep.port());
  const auto fast_a = reachable(), fast_b = reachable();
  bool a_done = false, b_done = false;
  boost::asio::co_spawn(io, rendezvous_server_test({fast_b, slow}, 1500),
                        [&](std::exception_ptr) { b_done = true; });
  boost::asio::co_spawn(io, rendezvous_server_test({fast_a, slow}, 300),
                        [&](std::exception_ptr) { a_done = true; });
  ASSERT_TRUE(run_until(io, [&] { return a_done; }));
  ASSERT_FALSE(b_done);
  // The second run is still measuring: what it recorded is still there.
  config::update_server_latency("probe.invalid", 1'000'000'000'000);
  EXPECT_NE(config::get_config2().rendezvous_server, "probe.invalid");
  ASSERT_TRUE(run_until(io, [&] { return b_done; }));
  EXPECT_TRUE(table_empty());
}

TEST_F(LatencyTest, TheSpawnedTestUsesTheConfiguredList) {
  const auto up = reachable(), down = refused();
  std::thread serve([&] { io.run_for(std::chrono::seconds(5)); });
  ASSERT_TRUE(config::set_serial(4));
  ASSERT_TRUE(config::set_text(config::keys::kRendezvousServers, down + "," + up));
  spawn_rendezvous_server_test();
  EXPECT_TRUE(
      quillon_testing::wait_until([&] { return config::get_config2().rendezvous_server == up; }));
  EXPECT_TRUE(quillon_testing::wait_until(
      [] { return testing_hooks::rendezvous_server_tests_running() == 0; }));
  io.stop();
  serve.join();
}

}  // namespace
}  // namespace rendezvous_api
