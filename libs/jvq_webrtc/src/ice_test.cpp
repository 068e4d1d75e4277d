#include "jvq_webrtc/ice.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <deque>
#include <filesystem>
#include <mutex>

#include "testing/testing.hpp"

namespace jvq_webrtc {
namespace {

namespace asio = boost::asio;
using Bytes = std::vector<std::uint8_t>;

TEST(IceHostFilter, AdmitsIpv4AndIpv6ButLinkLocal) {
  const struct {
    const char* address;
    bool admitted;
  } cases[] = {
      {"192.168.1.10", true}, {"10.0.0.1", true},        {"2001:db8::1", true},
      {"fd00::5", true},      {"fe80::1", false},        {"febf::1", false},
      {"fec0::1", true},      {"not an address", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(host_address_admitted(c.address), c.admitted) << c.address;
  for (const auto& a : host_addresses()) {
    EXPECT_TRUE(host_address_admitted(a)) << a;
    EXPECT_NE(a, "127.0.0.1");
  }
}

// One side of a loopback ICE session: what its agent reported, under a lock since the
// callbacks run on the ICE thread.
struct Side {
  std::mutex mu;
  std::deque<std::string> candidates;
  bool gathered = false;
  std::vector<IceState> states;
  std::shared_ptr<IceAgent> agent;

  IceAgent::Callbacks callbacks() {
    return {[this](std::optional<std::string> c, const std::string&) {
              std::lock_guard lk(mu);
              if (c)
                candidates.push_back(*c);
              else
                gathered = true;
            },
            [this](IceState s) {
              std::lock_guard lk(mu);
              states.push_back(s);
            }};
  }
  bool has(IceState s) {
    std::lock_guard lk(mu);
    return std::find(states.begin(), states.end(), s) != states.end();
  }
  // Hands every candidate gathered so far to `to`, as trickle does.
  void trickle_to(Side& to) {
    std::deque<std::string> out;
    bool done;
    {
      std::lock_guard lk(mu);
      out.swap(candidates);
      done = gathered;
    }
    for (const auto& c : out) EXPECT_TRUE(to.agent->add_remote_candidate(c)) << c;
    if (done && out.empty()) to.agent->remote_gathering_done();
  }
};

template <class Pred>
bool run_until(asio::io_context& io, Pred done,
               std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < end) {
    io.run_for(std::chrono::milliseconds(10));
    io.restart();
  }
  return done();
}

IceOptions loopback(bool controlling) {
  IceOptions o;
  o.controlling = controlling;
  o.host_addresses = {"127.0.0.1"};
  return o;
}

TEST(IceAgent, LoopbackPairConnectsAndCarriesDatagrams) {
  asio::io_context io;
  Side a, b;
  a.agent = IceAgent::create(io.get_executor(), loopback(true), a.callbacks()).value();
  b.agent = IceAgent::create(io.get_executor(), loopback(false), b.callbacks()).value();
  EXPECT_FALSE(a.agent->local_ufrag().empty());
  ASSERT_TRUE(a.agent->set_remote_credentials(b.agent->local_ufrag(), b.agent->local_pwd()));
  ASSERT_TRUE(b.agent->set_remote_credentials(a.agent->local_ufrag(), a.agent->local_pwd()));
  ASSERT_TRUE(run_until(io, [&] {
    a.trickle_to(b);
    b.trickle_to(a);
    return a.has(IceState::Connected) && b.has(IceState::Connected);
  }));
  auto pair = a.agent->selected_pair();
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->local_type, "host");
  EXPECT_TRUE(pair->local.starts_with("candidate:")) << pair->local;
  EXPECT_NE(pair->remote.find("127.0.0.1"), std::string::npos) << pair->remote;

  std::optional<Bytes> got_b, got_a;
  auto echo = [&](std::shared_ptr<IceAgent> from, std::shared_ptr<IceAgent> to, Bytes msg,
                  std::optional<Bytes>& got) -> asio::awaitable<void> {
    Bytes buf(2000);
    // Sends until one arrives: a datagram may be lost before the path settles.
    for (int i = 0; i < 50 && !got; ++i) {
      EXPECT_TRUE(co_await from->send(msg));
      auto n = co_await to->recv(buf);
      if (n) got = Bytes(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
    }
  };
  asio::co_spawn(io, echo(a.agent, b.agent, Bytes(1200, 7), got_b), asio::detached);
  asio::co_spawn(io, echo(b.agent, a.agent, Bytes{1, 2, 3}, got_a), asio::detached);
  ASSERT_TRUE(run_until(io, [&] { return got_a && got_b; }));
  EXPECT_EQ(*got_b, Bytes(1200, 7));
  EXPECT_EQ(*got_a, (Bytes{1, 2, 3}));

  // A closed agent ends its reads and refuses sends.
  std::optional<bool> read_failed;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        Bytes buf(100);
        auto r = co_await a.agent->recv(buf);
        read_failed = !r;
      },
      asio::detached);
  io.run_for(std::chrono::milliseconds(20));
  io.restart();
  a.agent->close_now();
  ASSERT_TRUE(run_until(io, [&] { return read_failed.has_value(); }));
  EXPECT_TRUE(*read_failed);
  EXPECT_EQ(a.agent->state(), IceState::Closed);
  EXPECT_FALSE(a.agent->add_remote_candidate("candidate:1 1 UDP 1 127.0.0.1 9 typ host"));
}

TEST(IceAgent, BadRemoteCandidatesAreRefused) {
  asio::io_context io;
  Side a;
  a.agent = IceAgent::create(io.get_executor(), loopback(true), a.callbacks()).value();
  ASSERT_TRUE(a.agent->set_remote_credentials("abcd", "0123456789012345678901"));
  for (const char* bad :
       {"candidate:", "candidate:x y z", "garbage", "candidate:1 1 UDP 1 not-an-ip 9 typ host"})
    EXPECT_FALSE(a.agent->add_remote_candidate(bad)) << bad;
  EXPECT_TRUE(a.agent->add_remote_candidate("candidate:1 1 UDP 2122252543 127.0.0.1 9 typ host"));
  EXPECT_TRUE(a.agent->add_remote_candidate(""));  // the end of the peer's candidates
}

TEST(IceAgent, UnreachablePeerFailsOnceItsCandidatesAreDone) {
  asio::io_context io;
  Side a;
  a.agent = IceAgent::create(io.get_executor(), loopback(true), a.callbacks()).value();
  ASSERT_TRUE(a.agent->set_remote_credentials("abcd", "0123456789012345678901"));
  // Port 9 (discard) on loopback answers no STUN check.
  ASSERT_TRUE(a.agent->add_remote_candidate("candidate:1 1 UDP 2122252543 127.0.0.1 9 typ host"));
  a.agent->remote_gathering_done();
  EXPECT_TRUE(run_until(
      io, [&] { return a.has(IceState::Failed); }, std::chrono::seconds(60)));
  a.agent->close_now();
}

TEST(IceAgent, ContextMayGoRightAfterTheAgent) {
  // The ICE thread lets go of a closed agent's state later, on its own time; by then the
  // context the agent was made on may be gone.
  for (int i = 0; i < 3; ++i) {
    auto io = std::make_unique<asio::io_context>();
    Side a;
    a.agent = IceAgent::create(io->get_executor(), loopback(true), a.callbacks()).value();
    ASSERT_TRUE(a.agent->set_remote_credentials("abcd", "0123456789012345678901"));
    ASSERT_TRUE(a.agent->add_remote_candidate("candidate:1 1 UDP 2122252543 127.0.0.1 9 typ host"));
    asio::co_spawn(
        *io,
        [agent = a.agent]() -> asio::awaitable<void> {
          Bytes buf(100);
          (void)co_await agent->recv(buf);
        },
        asio::detached);
    io->run_for(std::chrono::milliseconds(20));
    a.agent.reset();
    io.reset();  // ends the pending read, whose frame held the last hold on the agent
  }
  // A later agent's call runs on the ICE thread after everything the closes left there.
  asio::io_context later;
  Side b;
  b.agent = IceAgent::create(later.get_executor(), loopback(true), b.callbacks()).value();
  EXPECT_TRUE(b.agent->set_remote_credentials("abcd", "0123456789012345678901"));
}

TEST(IceLibrary, IsOpenedAtRunTimeNotLinked) {
  // Programs that link the transport but never use it must not load libnice or GLib.
  if (!quillon_testing::have_program("readelf")) GTEST_SKIP() << "readelf is not installed";
  const auto self = std::filesystem::read_symlink("/proc/self/exe").string();
  auto r = quillon_testing::run_command({"readelf", "-d", self});
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("(NEEDED)"), std::string::npos);
  EXPECT_EQ(r.out.find("libnice"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace jvq_webrtc
