// The UDP NAT test against the rendezvous double's UDP endpoint, with a decoy sender.
#include "client/udp_nat.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include "jvq_common/base/log.hpp"
#include "rendezvous_server/rendezvous_server.hpp"
#include "testing/asio_run.hpp"
#include "testing/testing.hpp"

namespace client {
namespace {

namespace asio = boost::asio;
using udp = asio::ip::udp;
using namespace std::chrono_literals;
using quillon_testing::RendezvousServer;

class UdpNatTest : public ::testing::Test {
 protected:
  void SetUp() override { jvq_common::log::install_sink(logs, true); }
  void TearDown() override { jvq_common::log::install_sink(nullptr, true); }
  // Runs the test until it ends or `stop_after` passes.
  jvq_common::Result<void> run(const RendezvousServer& rs, std::chrono::milliseconds stop_after) {
    auto strand = asio::make_strand(io);
    auto socket =
        std::make_shared<UdpSocket>(strand, udp::endpoint(asio::ip::address_v4::loopback(), 0));
    local_port = socket->local_endpoint().port();
    auto [handle, receiver] = make_stop_signal(strand);
    std::optional<jvq_common::Result<void>> result;
    const udp::endpoint server(asio::ip::address_v4::loopback(), rs.udp_port());
    asio::co_spawn(
        strand,
        [&, socket, server, receiver = receiver]() -> asio::awaitable<void> {
          result = co_await udp_nat_test(socket, server, cell, receiver);
        },
        asio::detached);
    const auto start = std::chrono::steady_clock::now();
    while (!result && std::chrono::steady_clock::now() - start < stop_after) io.run_for(5ms);
    handle.fire();
    while (!result && std::chrono::steady_clock::now() - start < 5s) io.run_for(5ms);
    if (!result) throw std::runtime_error("the test did not stop");
    return *result;
  }
  std::optional<std::string> line(std::string_view prefix) const {
    for (const auto& e : logs->entries())
      if (e.message.starts_with(prefix)) return e.message;
    return std::nullopt;
  }
  asio::io_context io;
  std::shared_ptr<UdpPortCell> cell = std::make_shared<UdpPortCell>();
  std::uint16_t local_port = 0;
  std::shared_ptr<jvq_common::log::MemorySink> logs =
      std::make_shared<jvq_common::log::MemorySink>();
};

TEST_F(UdpNatTest, OnlyTheServersAnswerSetsThePort) {
  RendezvousServer rs(RendezvousServer::with([](auto& o) {
    o.udp = true;
    o.udp_decoy = true;  // port 1 from another address arrives first
  }));
  ASSERT_TRUE(run(rs, 3s));
  EXPECT_EQ(cell->get(), local_port);
  auto finished =
      line("UDP NAT test to 127.0.0.1:" + std::to_string(rs.udp_port()) + " finished: time=");
  ASSERT_TRUE(finished);
  EXPECT_TRUE(finished->ends_with(", port=" + std::to_string(local_port) +
                                  ", packets_sent=2, success=true"))
      << *finished;
}

TEST_F(UdpNatTest, SilentServerGetsRetriesAtAGrowingIntervalUntilTheStop) {
  RendezvousServer rs(RendezvousServer::with([](auto& o) {
    o.udp = true;
    o.udp_silent = true;
  }));
  // Sends at 0, 0, then 20, 50, 95, 162, 262, 412, 612 ms.
  ASSERT_TRUE(run(rs, 700ms));
  EXPECT_EQ(cell->get(), 0);
  auto stop = line("UDP NAT test received stop signal after ");
  ASSERT_TRUE(stop);
  const int sent =
      std::stoi(stop->substr(std::string_view("UDP NAT test received stop signal after ").size()));
  EXPECT_GE(sent, 6);
  EXPECT_LE(sent, 10);
  ASSERT_TRUE(quillon_testing::wait_until(
      [&] { return rs.udp_requests() == static_cast<std::size_t>(sent); }, 2s));
  auto finished = line("UDP NAT test to ");
  ASSERT_TRUE(finished);
  EXPECT_TRUE(
      finished->ends_with(", port=0, packets_sent=" + std::to_string(sent) + ", success=false"))
      << *finished;
}

}  // namespace
}  // namespace client
