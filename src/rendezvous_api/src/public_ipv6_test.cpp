// Public IPv6 discovery against coturn on ::1, a STUN double that misbehaves, and local
// route probes inside network namespaces the tests create (root only).
#include "rendezvous_api/public_ipv6.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <thread>

#include "jvq_common/base/log.hpp"
#include "jvq_common/codec/stun.hpp"
#include "testing/asio_run.hpp"
#include "testing/coturn.hpp"
#include "testing/testing.hpp"

namespace rendezvous_api {
namespace {

namespace stun = jvq_common::stun;
using quillon_testing::run_async;
using udp = asio::ip::udp;

class PublicIpv6 : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_hooks::reset_public_ipv6_cache();
    jvq_common::log::install_sink(logs, true);
  }
  void TearDown() override {
    jvq_common::log::install_sink(nullptr, true);
    testing_hooks::reset_public_ipv6_cache();
  }
  static Ipv6ProbeSettings fast(std::vector<std::string> urls) {
    Ipv6ProbeSettings s;
    s.stun_urls = std::move(urls);
    s.stun_deadline = std::chrono::milliseconds(1500);
    s.resend_interval = std::chrono::milliseconds(100);
    return s;
  }
  std::shared_ptr<jvq_common::log::MemorySink> logs =
      std::make_shared<jvq_common::log::MemorySink>();
  asio::io_context io;
  quillon_testing::TempDir dir;
};

// A STUN server double on ::1 that answers each request with the given replies; an
// empty script stays silent.
struct StunDouble {
  using Script =
      std::function<void(udp::socket& self, const udp::endpoint& from, const stun::Message& req)>;
  explicit StunDouble(Script s)
      : sock(io, udp::endpoint(asio::ip::address_v6::loopback(), 0)), script(std::move(s)) {
    thread = std::thread([this] {
      std::array<std::uint8_t, 1500> buf;
      for (;;) {
        udp::endpoint from;
        boost::system::error_code ec;
        auto n = sock.receive_from(asio::buffer(buf), from, 0, ec);
        if (ec || stop) return;
        auto m = stun::decode(std::span<const std::uint8_t>(buf.data(), n));
        if (m && script) script(sock, from, *m);
      }
    });
  }
  ~StunDouble() {
    stop = true;
    udp::socket poke(io, udp::v6());
    poke.send_to(asio::buffer("x", 1), sock.local_endpoint());
    thread.join();
  }
  std::string url() const { return "stun:[::1]:" + std::to_string(sock.local_endpoint().port()); }
  static void answer(udp::socket& s, const udp::endpoint& to, const stun::TransactionId& id,
                     const udp::endpoint& mapped) {
    stun::Message m{stun::kMethodBinding,
                    stun::MessageClass::SuccessResponse,
                    id,
                    {{stun::attr::kXorMappedAddress, stun::encode_address(mapped, true, id)}}};
    s.send_to(asio::buffer(m.encode()), to);
  }
  asio::io_context io;
  udp::socket sock;
  Script script;
  std::atomic<bool> stop{false};
  std::thread thread;
};

TEST(PublicIpv6Rule, InsideTwoThousandSlashThree) {
  struct Case {
    const char* a;
    bool pub;
  } cases[] = {{"2001:db8::1", true}, {"2002:c000:0204::1", true}, {"3fff::1", true},
               {"fd00::2", false},    {"fe80::1", false},          {"::1", false},
               {"::", false},         {"ff02::1", false},          {"4000::1", false},
               {"203.0.113.5", false}};
  for (const auto& c : cases) EXPECT_EQ(is_public_ipv6(asio::ip::make_address(c.a)), c.pub) << c.a;
}

TEST_F(PublicIpv6, CoturnReportsTheMappedAddress) {
  if (!quillon_testing::have_program("turnserver")) GTEST_SKIP() << "coturn missing";
  quillon_testing::Coturn turn(dir.path(), {.stun_only = true});
  ASSERT_TRUE(turn.up());
  auto r = run_async(io, query_stun_ipv6("[::1]:" + std::to_string(turn.port()), fast({})));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->mapped.address().to_string(), "::1");
  EXPECT_NE(r->mapped.port(), 0);
  EXPECT_EQ(r->server, "[::1]:" + std::to_string(turn.port()));

  // The probe keeps what the winner saw, with port 0.
  run_async(io, probe_public_ipv6_stun(fast({"turn:ignored:1", turn.stun_url_v6()})));
  auto cached = public_ipv6_address();
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->address().to_string(), "::1");
  EXPECT_EQ(cached->port(), 0);
  EXPECT_TRUE(logs->contains(
      "Found public IPv6 address via STUN server [::1]:" + std::to_string(turn.port()) + ": ::1"));
}

TEST_F(PublicIpv6, OnlyTheQueriedServersMatchingAnswerCounts) {
  // Each request gets: a reply from another socket, a reply with another transaction ID,
  // then the real one.
  udp::socket other(io, udp::endpoint(asio::ip::address_v6::loopback(), 0));
  const udp::endpoint spoofed(asio::ip::make_address("2001:db8::66"), 1);
  StunDouble server([&](udp::socket& s, const udp::endpoint& from, const stun::Message& req) {
    StunDouble::answer(other, from, req.transaction_id, spoofed);
    StunDouble::answer(s, from, stun::random_transaction_id(), spoofed);
    StunDouble::answer(s, from, req.transaction_id,
                       udp::endpoint(asio::ip::address_v6::loopback(), 4242));
  });
  auto r = run_async(io, query_stun_ipv6(server.url().substr(5), fast({})));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->mapped, udp::endpoint(asio::ip::address_v6::loopback(), 4242));
}

TEST_F(PublicIpv6, AnswersThatCannotBeUsedFailTheQuery) {
  struct Case {
    udp::endpoint mapped;
    std::string error;
  } cases[] = {
      {udp::endpoint(asio::ip::make_address("192.0.2.7"), 5),
       "STUN server returned non-IPv6 address: 192.0.2.7:5"},
      {udp::endpoint(asio::ip::make_address("2001:db8::99"), 5),
       "STUN server returned an address not assigned to this host: [2001:db8::99]:5"},
  };
  for (const auto& c : cases) {
    StunDouble server([&](udp::socket& s, const udp::endpoint& from, const stun::Message& req) {
      StunDouble::answer(s, from, req.transaction_id, c.mapped);
    });
    auto r = run_async(io, query_stun_ipv6(server.url().substr(5), fast({})));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.error);
  }
  auto v4only = run_async(io, query_stun_ipv6("127.0.0.1:3478", fast({})));
  ASSERT_FALSE(v4only);
  EXPECT_EQ(v4only.error().message, "Failed to resolve STUN ipv6 server address: 127.0.0.1:3478");
}

TEST_F(PublicIpv6, ProbeOutcomesAndTheCacheKeepsItsAddress) {
  StunDouble good([](udp::socket& s, const udp::endpoint& from, const stun::Message& req) {
    StunDouble::answer(s, from, req.transaction_id,
                       udp::endpoint(asio::ip::address_v6::loopback(), 7));
  });
  StunDouble liar([](udp::socket& s, const udp::endpoint& from, const stun::Message& req) {
    StunDouble::answer(s, from, req.transaction_id,
                       udp::endpoint(asio::ip::make_address("10.0.0.1"), 7));
  });
  StunDouble silent(nullptr);

  // A failing query does not end the probe while another still runs.
  run_async(io, probe_public_ipv6_stun(fast({liar.url(), "stun:127.0.0.1:9", good.url()})));
  ASSERT_TRUE(public_ipv6_address());
  EXPECT_EQ(public_ipv6_address()->address().to_string(), "::1");

  logs->clear();
  run_async(io, probe_public_ipv6_stun(fast({liar.url(), "stun:127.0.0.1:9"})));
  EXPECT_TRUE(logs->contains("Failed to get public IPv6 address: "));
  EXPECT_TRUE(public_ipv6_address());  // a failure never clears the address

  logs->clear();
  auto s = fast({silent.url()});
  s.stun_deadline = std::chrono::milliseconds(300);
  auto started = std::chrono::steady_clock::now();
  run_async(io, probe_public_ipv6_stun(s));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  EXPECT_TRUE(logs->contains("No STUN server answered for IPv6 within 300ms"));
  EXPECT_TRUE(public_ipv6_address());
}

// Runs `body` on a thread inside a fresh network namespace set up by `setup` (shell
// commands); returns false when namespaces are not available here.
bool in_network_namespace(const std::string& setup, const std::function<void()>& body) {
  if (::geteuid() != 0 || !quillon_testing::have_program("ip")) return false;
  bool ran = false;
  std::thread t([&] {
    if (::unshare(CLONE_NEWNET) != 0) return;
    auto r = quillon_testing::run_command({"sh", "-c", "ip link set lo up && " + setup});
    if (r.exit_code != 0) return;
    ran = true;
    body();
  });
  t.join();
  return ran;
}

TEST_F(PublicIpv6, LocalProbeFindsARoutedPublicSourceAddress) {
  struct Case {
    std::string setup;
    std::optional<std::string> found;
    bool bind_warning;
  } cases[] = {
      {"ip -6 addr add 2001:db8::5/128 dev lo && ip -6 route add default dev lo src 2001:db8::5",
       "2001:db8::5", false},
      {"ip -6 addr add fd00::5/128 dev lo && ip -6 route add default dev lo src fd00::5",
       std::nullopt, false},
      {"true", std::nullopt, true},  // no IPv6 route at all
  };
  for (const auto& c : cases) {
    testing_hooks::reset_public_ipv6_cache();
    logs->clear();
    bool ran = in_network_namespace(c.setup, [&] {
      asio::io_context nio;
      auto s = fast({"stun:127.0.0.1:9"});  // fails at once: the STUN probe ends quickly
      auto handle = run_async(nio, probe_local_ipv6(s));
      ASSERT_TRUE(handle);  // the STUN probe is started whatever the local probe found
      run_async(nio, handle->wait());
      EXPECT_TRUE(handle->finished());
    });
    if (!ran) GTEST_SKIP() << "network namespaces unavailable";
    auto cached = public_ipv6_address();
    EXPECT_EQ(cached ? std::optional(cached->address().to_string()) : std::nullopt, c.found)
        << c.setup;
    if (cached) {
      EXPECT_EQ(cached->port(), 0);
    }
    EXPECT_EQ(logs->contains("Failed to bind IPv6 socket: "), c.bind_warning) << c.setup;
    EXPECT_EQ(logs->contains("Found public IPv6 address locally: 2001:db8::5"),
              c.found.has_value());
    EXPECT_TRUE(logs->contains("Failed to get public IPv6 address: "));
  }
}

TEST_F(PublicIpv6, LocalProbeRunsAtMostOncePerMinute) {
  auto t0 = std::chrono::steady_clock::now();
  auto clock = t0;
  auto s = fast({"stun:127.0.0.1:9"});
  s.now = [&] { return clock; };
  auto first = run_async(io, probe_local_ipv6(s));
  ASSERT_TRUE(first);
  clock = t0 + std::chrono::seconds(59);
  EXPECT_FALSE(run_async(io, probe_local_ipv6(s)));
  clock = t0 - std::chrono::seconds(1);  // a clock that went back
  EXPECT_FALSE(run_async(io, probe_local_ipv6(s)));
  clock = t0 + std::chrono::seconds(60);
  auto again = run_async(io, probe_local_ipv6(s));
  ASSERT_TRUE(again);
  run_async(io, first->wait());
  run_async(io, again->wait());
}

}  // namespace
}  // namespace rendezvous_api
