// UDP hole punching between two connected loopback sockets; the peer's side is scripted.
#include "client/udp_punch.hpp"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "jvq_common/base/log.hpp"
#include "testing/asio_run.hpp"
#include "testing/testing.hpp"

namespace client {
namespace {

namespace asio = boost::asio;
using udp = asio::ip::udp;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

class UdpPunch : public ::testing::Test {
 protected:
  void SetUp() override {
    jvq_common::log::install_sink(logs, true);
    ours = std::make_shared<UdpSocket>(io, udp::endpoint(asio::ip::address_v4::loopback(), 0));
    peer = std::make_shared<UdpSocket>(io, udp::endpoint(asio::ip::address_v4::loopback(), 0));
    ours->connect(peer->local_endpoint());
    peer->connect(ours->local_endpoint());
  }
  void TearDown() override { jvq_common::log::install_sink(nullptr, true); }
  // The peer: on each datagram from us, `react` gives what to send back.
  void peer_reacts(std::function<std::vector<Bytes>(const Bytes&)> react) {
    asio::co_spawn(
        io,
        [this, react]() -> asio::awaitable<void> {
          std::array<std::uint8_t, 1500> buf;
          for (;;) {
            auto [ec, n] = co_await peer->async_receive(asio::buffer(buf),
                                                        asio::as_tuple(asio::use_awaitable));
            if (ec) co_return;
            Bytes got(buf.begin(), buf.begin() + n);
            received.push_back(got);
            for (const auto& out : react(got)) peer->send(asio::buffer(out));
          }
        },
        asio::detached);
  }
  [[nodiscard]] jvq_common::Result<std::optional<Bytes>> punch(bool wait_for_data,
                                                               PunchLimits l = quick()) {
    return quillon_testing::run_async(io, udp_punch(ours, wait_for_data, l), 10s);
  }
  static PunchLimits quick() {
    PunchLimits l;
    l.total = 400ms;
    return l;
  }
  static Bytes ack_of(const Bytes& probe) {
    Bytes a = probe;
    std::copy(kPunchAckMagic.begin(), kPunchAckMagic.end(), a.begin());
    return a;
  }
  bool logged(std::string_view prefix) const {
    for (const auto& e : logs->entries())
      if (e.message.starts_with(prefix)) return true;
    return false;
  }
  asio::io_context io;
  std::shared_ptr<UdpSocket> ours, peer;
  std::vector<Bytes> received;
  std::shared_ptr<jvq_common::log::MemorySink> logs =
      std::make_shared<jvq_common::log::MemorySink>();
};

TEST(PunchDatagram, MagicThenTokenLittleEndian) {
  auto p = punch_datagram(kPunchProbeMagic, 0x0102030405060708ull);
  EXPECT_EQ(Bytes(p.begin(), p.end()), (Bytes{'C', 'V', 'P', '?', 8, 7, 6, 5, 4, 3, 2, 1}));
  const std::uint64_t t = new_punch_token();
  EXPECT_LT(t >> 32, 0x8000u);
  EXPECT_LT(t & 0xffffffffu, 0x8000u);
}

TEST_F(UdpPunch, AcknowledgedFirstProbeEndsWithoutData) {
  peer_reacts([](const Bytes& b) { return std::vector<Bytes>{ack_of(b)}; });
  auto r = punch(false);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_FALSE(*r);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_TRUE(logged("UDP punch confirmed in "));
  bool one = false;
  for (const auto& e : logs->entries()) one |= e.message.ends_with(", 1 probes sent, 0 received");
  EXPECT_TRUE(one);
}

TEST_F(UdpPunch, OtherTokensAreIgnoredPeerProbesAnsweredAndAnyOtherDatagramIsPeerData) {
  const Bytes peer_probe = {'C', 'V', 'P', '?', 9, 9, 9, 9, 0, 0, 0, 0};
  const Bytes not_magic = {'X', 'V', 'P', '?', 1, 2, 3, 4, 5, 6, 7, 8};
  int n = 0;
  peer_reacts([&](const Bytes& b) -> std::vector<Bytes> {
    if (b.size() == 12 && b[3] == '!') return {};  // our answer to its probe
    switch (n++) {
      case 0:
        return {Bytes{'C', 'V', 'P', '!', 0, 0, 0, 0, 0, 0, 0, 0}, peer_probe, peer_probe, Bytes{}};
      default:
        return {not_magic};
    }
  });
  auto r = punch(false);
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_TRUE(*r);
  EXPECT_EQ(**r, not_magic);
  int acks = 0;
  for (const auto& b : received) acks += b == ack_of(peer_probe);
  EXPECT_EQ(acks, 2);
  EXPECT_TRUE(logged("UDP punch confirmed by 12 bytes of peer data in "));
}

TEST_F(UdpPunch, KcpConnectsPunchSucceedsOnAnAcknowledgementAndOnPeerData) {
  peer_reacts([](const Bytes& b) { return std::vector<Bytes>{ack_of(b)}; });
  EXPECT_TRUE(quillon_testing::run_async(io, punch_before_kcp(quick())(ours), 10s));
  peer_reacts([](const Bytes&) { return std::vector<Bytes>{Bytes(30, 1)}; });
  EXPECT_TRUE(quillon_testing::run_async(io, punch_before_kcp(quick())(ours), 10s));
  auto silent = std::make_shared<UdpSocket>(io, udp::endpoint(asio::ip::address_v4::loopback(), 0));
  const quillon_testing::HeldPort nobody(
      {.udp = true});  // held, so no other socket takes it meanwhile
  silent->connect(udp::endpoint(asio::ip::address_v4::loopback(), nobody.port()));
  // Nobody there: loopback answers every probe with a refusal, which counts as loss.
  auto r = quillon_testing::run_async(io, punch_before_kcp(quick())(silent), 10s);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("UDP punch is timed out, "));
  EXPECT_FALSE(r.error().message.ends_with(", 0 recv errors absorbed")) << r.error().message;
  EXPECT_TRUE(logged("UDP punch recv error (treated as loss): "));
}

TEST_F(UdpPunch, StaleDatagramsAreDrainedAndLargeOnesCut) {
  for (int i = 0; i < 3; ++i) peer->send(asio::buffer(Bytes{1, 2, 3}));
  io.run_for(20ms);
  peer_reacts([](const Bytes&) { return std::vector<Bytes>{Bytes(2000, 0x5a)}; });
  auto r = punch(false);
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_TRUE(*r);
  EXPECT_EQ(**r, Bytes(1500, 0x5a));
}

TEST_F(UdpPunch, WaitingForDataKeepsGoingAfterTheAcknowledgement) {
  peer_reacts([](const Bytes& b) { return std::vector<Bytes>{ack_of(b)}; });
  auto r = punch(true);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("UDP punch is timed out, ")) << r.error().message;
  EXPECT_TRUE(r.error().message.ends_with(" probes received, acked: true, 0 recv errors absorbed"))
      << r.error().message;
}

TEST_F(UdpPunch, SilentPeerTimesOutAfterAtMostNineteenProbes) {
  peer_reacts([](const Bytes&) { return std::vector<Bytes>{}; });
  const auto start = std::chrono::steady_clock::now();
  auto r = punch(false, PunchLimits{});
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_GE(took, 2900ms);
  EXPECT_LT(took, 4s);
  io.run_for(20ms);
  EXPECT_LE(received.size(), 19u);
  EXPECT_GE(received.size(), 15u);
  EXPECT_EQ(r.error().message,
            "UDP punch is timed out, " + std::to_string(received.size()) +
                " probes sent, 0 probes received, acked: false, 0 recv errors absorbed");
}

// Each wait is one and a half times the one before: 100, 150, 225 and 337.5 ms put the
// fifth probe at 812.5 ms and the sixth past the end (a doubling sends four in all).
TEST_F(UdpPunch, ProbeIntervalsGrowByHalf) {
  peer_reacts([](const Bytes&) { return std::vector<Bytes>{}; });
  PunchLimits l;
  l.total = 1200ms;
  l.first_interval = 100ms;
  l.max_interval = 10000ms;
  auto r = punch(false, l);
  ASSERT_FALSE(r);
  io.run_for(20ms);
  EXPECT_EQ(r.error().message,
            "UDP punch is timed out, 5 probes sent, 0 probes received, acked: false, 0 recv "
            "errors absorbed");
  EXPECT_EQ(received.size(), 5u);
}

}  // namespace
}  // namespace client
