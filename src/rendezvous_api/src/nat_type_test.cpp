// The NAT-type test against our rendezvous server double, which answers on its port
// and the one below with the source port it saw.
#include "rendezvous_api/nat_type.hpp"

#include <gtest/gtest.h>

#include "config/config_test_fixture.hpp"
#include "jvq_common/config/options.hpp"
#include "jvq_common/config/socks.hpp"
#include "rendezvous_api/public_ipv6.hpp"
#include "rendezvous_server/rendezvous_server.hpp"
#include "testing/asio_run.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"

namespace rendezvous_api {
namespace {

namespace config = jvq_common::config;
namespace msg = jvq_common::msg;
using quillon_testing::RendezvousServer;
using quillon_testing::run_async;

class NatTest : public config::testing::ConfigTest {
 protected:
  void use(const RendezvousServer& rs) {
    ASSERT_TRUE(config::set_text(config::keys::kCustomRendezvousServer, rs.address()));
  }
  static testing_hooks::NatThreadOptions thread_options(
      std::function<void(std::chrono::seconds)> sleep, unsigned max_attempts = 0) {
    testing_hooks::NatThreadOptions o;
    o.limits = kShort;
    o.sleep = std::move(sleep);
    o.max_attempts = max_attempts;
    return o;
  }
  boost::asio::io_context io;
  static constexpr NatTestLimits kShort{.connect_ms = 2000, .answer_ms = 300};
};

TEST_F(NatTest, SamePortIsAsymmetricOtherPortSymmetric) {
  struct Case {
    bool symmetric;
    std::int32_t type;
  } cases[] = {{false, kNatAsymmetric}, {true, kNatSymmetric}};
  for (const auto& c : cases) {
    quillon_testing::reset_process_state_for_tests();
    msg::ConfigUpdate cu;
    cu.serial = 42;
    cu.rendezvous_servers = {"evil.example", "", "evil2.example"};
    RendezvousServer rs(RendezvousServer::with([&](auto& o) {
      o.config_update = cu;
      o.nat_ports = true;
      o.symmetric = c.symmetric;
    }));
    use(rs);
    const auto serial_before = config::get_serial();
    auto r = run_async(io, test_nat_type(kShort));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_TRUE(*r);
    EXPECT_EQ(config::get_nat_type(), c.type);
    EXPECT_EQ(config::get_text(config::keys::kLocalIpAddr), "127.0.0.1");
    // The update came over connections nobody secured: it changes nothing.
    EXPECT_EQ(config::get_text(config::keys::kRendezvousServers), "");
    EXPECT_EQ(config::get_serial(), serial_before);
    auto conns = rs.connections();
    ASSERT_EQ(conns.size(), 2u);
    EXPECT_EQ(conns[0].local_port, rs.port());
    EXPECT_EQ(conns[1].local_port, rs.port() - 1);
    for (const auto& conn : conns) {
      EXPECT_FALSE(conn.secured);
      ASSERT_EQ(conn.requests.size(), 1u);
      EXPECT_EQ(conn.requests[0].test_nat_request()->serial, serial_before);
    }
  }
}

TEST_F(NatTest, NoTypeWithoutTwoPorts) {
  struct Case {
    const char* name;
    RendezvousServer::Options options;
    std::size_t connections;
    std::optional<std::string> error_prefix;
  } cases[] = {
      {"silent first server", RendezvousServer::with([](auto& o) { o.nat_ports = o.mute = true; }),
       1, std::nullopt},
      {"port 0", RendezvousServer::with([](auto& o) { o.nat_ports = o.zero_port_below = true; }), 2,
       std::nullopt},
      {"second refuses",
       RendezvousServer::with([](auto& o) { o.nat_ports = o.refuse_below = true; }), 1,
       "Failed to connect"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    quillon_testing::reset_process_state_for_tests();
    RendezvousServer rs(c.options);
    use(rs);
    auto r = run_async(io, test_nat_type(kShort));
    if (c.error_prefix) {
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().message.starts_with(*c.error_prefix)) << r.error().message;
      EXPECT_EQ(config::get_text(config::keys::kLocalIpAddr), "127.0.0.1");
    } else {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_FALSE(*r);
    }
    EXPECT_EQ(config::get_nat_type(), kNatUnknown);
    EXPECT_EQ(rs.connections().size(), c.connections);
  }
}

TEST_F(NatTest, RelayedModeIsSymmetricWithoutConnecting) {
  RendezvousServer rs(RendezvousServer::with([&](auto& o) { o.nat_ports = true; }));
  use(rs);
  for (int mode = 0; mode < 2; ++mode) {
    quillon_testing::reset_process_state_for_tests();
    use(rs);
    ASSERT_TRUE(config::set_socks(std::nullopt));
    ASSERT_TRUE(config::set_nat_type(kNatUnknown));
    if (mode == 0) {
      ASSERT_TRUE(config::set_socks(config::Socks5Server{"127.0.0.1:1080", "", ""}));
    }
    if (mode == 1) {
      ASSERT_TRUE(config::set_text(config::keys::kAllowWebsocket, "Y"));
    }
    EXPECT_FALSE(is_direct_mode());
    testing_hooks::run_nat_test_thread(thread_options([](auto) { FAIL() << "no retry expected"; }));
    EXPECT_EQ(config::get_nat_type(), kNatSymmetric);
    EXPECT_FALSE(testing_hooks::nat_test_running());
  }
  EXPECT_EQ(rs.accepted(), 0u);
  // Only the exact "Y" means WebSocket.
  ASSERT_TRUE(config::set_socks(std::nullopt));
  ASSERT_TRUE(config::set_text(config::keys::kAllowWebsocket, "y"));
  EXPECT_TRUE(is_direct_mode());
}

TEST_F(NatTest, ThreadStopsOnceATypeIsKnown) {
  RendezvousServer rs(RendezvousServer::with([&](auto& o) {
    o.nat_ports = true;
    o.mute = true;
  }));
  use(rs);
  ASSERT_TRUE(config::set_nat_type(kNatSymmetric));
  std::vector<std::chrono::seconds> sleeps;
  testing_hooks::run_nat_test_thread(thread_options([&](auto s) { sleeps.push_back(s); }));
  EXPECT_TRUE(sleeps.empty());
  EXPECT_EQ(config::get_nat_type(), kNatSymmetric);
  EXPECT_EQ(rs.accepted(), 1u);  // one attempt
  EXPECT_FALSE(testing_hooks::nat_test_running());
}

TEST_F(NatTest, ThreadRetriesWithBackoffAndLogsErrors) {
  RendezvousServer rs(RendezvousServer::with([&](auto& o) {
    o.nat_ports = true;
    o.refuse_below = true;
  }));
  use(rs);
  std::vector<std::chrono::seconds> sleeps;
  testing_hooks::run_nat_test_thread(thread_options([&](auto s) { sleeps.push_back(s); }, 3));
  EXPECT_EQ(sleeps,
            (std::vector<std::chrono::seconds>{std::chrono::seconds(1), std::chrono::seconds(3)}));
  std::size_t errors = 0;
  for (const auto& e : logs->entries())
    errors += e.level == jvq_common::log::Level::Error && e.message.starts_with("test nat: ");
  EXPECT_EQ(errors, 3u);
  EXPECT_FALSE(testing_hooks::nat_test_running());
}

TEST_F(NatTest, FetchedSettingsAreStored) {
  set_socks_ws_fetcher([](std::uint64_t) -> boost::asio::awaitable<std::optional<SocksWs>> {
    co_return SocksWs{config::Socks5Server{"127.0.0.1:9", "u", "p"}, "Y"};
  });
  auto got = run_async(io, fetch_socks_ws_over_ipc(1000));
  EXPECT_EQ(got.second, "Y");
  EXPECT_EQ(config::get_text(config::keys::kAllowWebsocket), "Y");
  ASSERT_TRUE(config::get_socks());
  EXPECT_EQ(config::get_socks()->proxy, "127.0.0.1:9");
  // No answer: the local settings decide, unchanged.
  set_socks_ws_fetcher([](std::uint64_t) -> boost::asio::awaitable<std::optional<SocksWs>> {
    co_return std::nullopt;
  });
  got = run_async(io, fetch_socks_ws_over_ipc(1000));
  EXPECT_EQ(got.second, "Y");
  set_socks_ws_fetcher(nullptr);
}

// However often the connection mode changes, the NAT test and the IPv6 probe share one
// worker thread, and stopping them leaves no thread behind.
TEST_F(NatTest, ModeChangesShareOneWorkerThatStopLeavesNone) {
  using namespace std::chrono_literals;
  using quillon_testing::live_threads;
  using quillon_testing::thread_names;
  set_socks_ws_fetcher(nullptr);
  // The IPv6 probe runs at most once a minute: this one, to loopback, keeps the worker's
  // own from asking the public STUN servers.
  testing_hooks::reset_public_ipv6_cache();
  Ipv6ProbeSettings probe;
  probe.stun_urls = {"stun:127.0.0.1:9"};
  probe.stun_deadline = 100ms;
  if (auto handle = run_async(io, probe_local_ipv6(probe))) run_async(io, handle->wait());
  // Connects are refused: the test retries after its back-off until it is stopped.
  const quillon_testing::HeldPort refused;
  ASSERT_TRUE(config::set_text(config::keys::kCustomRendezvousServer, refused.address()));
  const std::size_t before = live_threads();
  for (int change = 0; change < 3; ++change) spawn_nat_test_thread();
  EXPECT_LE(live_threads(), before + 1) << thread_names();
  ASSERT_TRUE(quillon_testing::wait_until([] { return testing_hooks::nat_test_running(); }, 5s));
  EXPECT_LE(live_threads(), before + 1) << thread_names();
  stop_nat_test();
  EXPECT_FALSE(testing_hooks::nat_test_running());
  EXPECT_TRUE(quillon_testing::wait_until([&] { return live_threads() == before; }, 300ms))
      << "the NAT test outlived its stop:" << thread_names();
  testing_hooks::reset_public_ipv6_cache();
}

TEST(NatBackoff, Schedule) {
  std::vector<std::uint32_t> got;
  std::uint32_t b = 0;
  for (int i = 0; i < 11; ++i) got.push_back(b = next_nat_backoff(b));
  EXPECT_EQ(got, (std::vector<std::uint32_t>{1, 3, 7, 15, 31, 63, 127, 255, 300, 300, 300}));
}

}  // namespace
}  // namespace rendezvous_api
