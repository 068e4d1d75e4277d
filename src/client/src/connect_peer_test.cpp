// The direct-connection phase against the device double over real loopback TCP, the
// relay fall-backs against the rendezvous double, and the process-wide LAN peer set.
#include "client/connect_peer.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "config/config_test_fixture.hpp"
#include "device_double/device_double.hpp"
#include "jvq_common/base/error_cause.hpp"
#include "jvq_common/config/options.hpp"
#include "relay_server/relay_server.hpp"
#include "rendezvous_server/rendezvous_server.hpp"
#include "testing/asio_run.hpp"
#include "testing/testing.hpp"

namespace client {
namespace {

namespace config = jvq_common::config;
namespace msg = jvq_common::msg;
using boost::asio::ip::tcp;
using quillon_testing::DeviceDouble;
using quillon_testing::RendezvousServer;
using quillon_testing::run_async;
using Answer = RendezvousServer::RelayAnswer;

class ConnectToPeer : public config::testing::ConfigTest {
 protected:
  ConnectToPeerArgs args(const DeviceDouble& d) {
    ConnectToPeerArgs a;
    a.peer_pk = rs.vouch(d.id(), d.identity().sign_pk);
    a.my_addr = tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0);
    a.peer_addr = tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), d.port());
    a.peer_id = d.id();
    a.key = rs.public_key();
    a.rendezvous_server = rs.address();
    a.login = std::make_shared<SharedLoginConfig>();
    a.login->value = new_login_config();
    a.punch_label = "TCP";
    a.punch_ms = 50;
    a.tcp_punch = true;
    a.conn_type = msg::RendezvousConnType::TERMINAL;
    return a;
  }
  static ConnectToPeerLimits quick() {
    ConnectToPeerLimits l;
    l.relay.connect_ms = 3000;
    l.relay.answer_ms = 300;
    l.relay.relay_connect_ms = 3000;
    l.relay.secure = {3000, 3000};
    l.key_exchange = {3000, 3000};
    return l;
  }
  bool logged(std::string_view needle) const { return logs->contains(needle); }
  // A relay and a rendezvous double that sends the device to it on every relay request.
  struct JoinedRelay {
    explicit JoinedRelay(DeviceDouble& device)
        : accepting(RendezvousServer::with([this, &device](auto& o) {
            o.on_relay = [this, &device](const msg::RequestRelay& r) {
              device.join_relay(relay.address(), r.uuid);
            };
          })) {}
    quillon_testing::RelayServer relay;
    RendezvousServer accepting;
  };
  ConnectToPeerArgs args(const DeviceDouble& d, const JoinedRelay& j) {
    auto a = args(d);
    a.peer_pk = j.accepting.vouch(d.id(), d.identity().sign_pk);
    a.key = j.accepting.public_key();
    a.rendezvous_server = j.accepting.address();
    a.relay_server = j.relay.address();
    return a;
  }
  boost::asio::io_context io;
  RendezvousServer rs{RendezvousServer::with([](auto& o) { o.relay_answers = {Answer::Refuse}; })};
};

TEST_F(ConnectToPeer, DirectTcpIsSecuredAndALanPeerIsRemembered) {
  DeviceDouble device;
  for (bool local : {true, false}) {
    auto a = args(device);
    a.is_local = local;
    auto r = run_async(io, connect_to_peer(std::move(a), quick()));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->kind, "TCP");
    EXPECT_TRUE(r->direct);
    ASSERT_TRUE(r->peer_pk);
    EXPECT_EQ(*r->peer_pk, device.identity().sign_pk);
    EXPECT_TRUE(r->stream.stream_key()->has_value());
    EXPECT_EQ(is_local_tcp_peer(device.id()), local);
  }
  EXPECT_TRUE(
      logged("peer address: 127.0.0.1:" + std::to_string(device.port()) + ", timeout: 1000"));
  EXPECT_TRUE(logged("TCP punch secure_connection ok"));
}

TEST_F(ConnectToPeer, TunnelAddressIsNotBound) {
  DeviceDouble device;
  auto a = args(device);
  a.my_addr = tcp::endpoint(boost::asio::ip::make_address("198.19.7.1"), 4000);
  auto r = run_async(io, connect_to_peer(std::move(a), quick()));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(
      logged("local addr 198.19.7.1:4000 is a tunnel address, direct connect without binding"));
}

TEST_F(ConnectToPeer, NoDirectWayAndNoRelayServer) {
  DeviceDouble device;
  auto a = args(device);
  a.tcp_punch = false;
  auto r = run_async(io, connect_to_peer(std::move(a), quick()));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Failed to make direct connection to remote desktop");
  EXPECT_TRUE(jvq_common::is_connect_failed(r.error()));
  EXPECT_TRUE(logged("No direct transport available"));
  EXPECT_EQ(rs.accepted(), 0u);
}

TEST_F(ConnectToPeer, RelayRefusedAfterTheDirectPhaseFailed) {
  DeviceDouble device;
  auto a = args(device);
  a.peer_addr = tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 1);  // nothing listens
  a.relay_server = "127.0.0.1:1";
  auto login = a.login;
  auto r = run_async(io, connect_to_peer(std::move(a), quick()));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("Failed to connect via relay server: "))
      << r.error().message;
  EXPECT_TRUE(jvq_common::is_connect_failed(r.error()));
  EXPECT_EQ(login->value.direct, DIRECT_RELAYED);
  EXPECT_GE(rs.accepted(), 1u);
}

// The relay the client asks for after the direct phase, joined by the device: when no
// direct way works, and in WebSocket mode where the direct TCP connection is given up.
TEST_F(ConnectToPeer, RelayJoinedByTheDeviceIsSecured) {
  for (bool websocket_mode : {false, true}) {
    DeviceDouble device;
    JoinedRelay joined(device);
    auto a = args(device, joined);
    if (!websocket_mode) a.peer_addr = tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 1);
    a.login->value.websocket_mode = websocket_mode;
    auto r = run_async(io, connect_to_peer(std::move(a), quick()));
    ASSERT_TRUE(r) << websocket_mode << ": " << r.error().message;
    EXPECT_EQ(r->kind, "Relay");
    EXPECT_FALSE(r->direct);
    ASSERT_TRUE(r->peer_pk);
    EXPECT_TRUE(r->stream.stream_key()->has_value());
    EXPECT_EQ(joined.relay.paired(), 1u);
    EXPECT_TRUE(device.wait_keyed(1)) << websocket_mode;
  }
}

TEST_F(ConnectToPeer, WebSocketModeGivesUpTheTcpConnectionForARelay) {
  DeviceDouble device;
  auto a = args(device);
  a.relay_server = "127.0.0.1:1";
  a.login->value.websocket_mode = true;
  auto r = run_async(io, connect_to_peer(std::move(a), quick()));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("Failed to connect via relay server: "))
      << r.error().message;
  EXPECT_TRUE(jvq_common::is_connect_failed(r.error()));
  // The device double records the connection on its own thread, maybe after the client
  // has given it up.
  EXPECT_TRUE(quillon_testing::wait_until([&] { return !device.connections().empty(); }));
}

TEST_F(ConnectToPeer, FailedHandshakeOnDirectTcpFallsBackToTheRelayOnce) {
  DeviceDouble device(DeviceDouble::with([](auto& o) { o.mode = DeviceDouble::Mode::Close; }));
  auto a = args(device);
  a.relay_server = "127.0.0.1:1";
  auto r = run_async(io, connect_to_peer(std::move(a), quick()));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with(
      "TCP secure failed (Reset by the peer); relay fallback also failed: "))
      << r.error().message;
  EXPECT_TRUE(logged("TCP secure handshake failed (Reset by the peer), falling back to relay"));

  // Not eligible without a relay server: the exchange's error as it is.
  a = args(device);
  r = run_async(io, connect_to_peer(std::move(a), quick()));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Reset by the peer");
}

// Only a direct TCP or a WebRTC connection gives way to a relay when its exchange fails:
// a UDP one, or the relay itself, ends with the exchange's error and asks for no relay.
TEST_F(ConnectToPeer, OtherFailedHandshakesAskForNoRelay) {
  for (bool udp : {true, false}) {
    SCOPED_TRACE(udp ? "UDP" : "Relay");
    logs->clear();
    DeviceDouble device(DeviceDouble::with([&](auto& o) {
      o.mode = DeviceDouble::Mode::Close;
      o.tcp = !udp;
      o.kcp = udp;
    }));
    JoinedRelay joined(device);
    auto a = args(device, joined);
    if (udp) {
      a.tcp_punch = false;
      a.udp = std::make_shared<UdpSocket>(io);
      a.udp->open(boost::asio::ip::udp::v4());
      a.udp->connect(
          boost::asio::ip::udp::endpoint(boost::asio::ip::make_address("127.0.0.1"), device.port()));
    } else {
      a.peer_addr = tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 1);
    }
    auto r = run_async(io, connect_to_peer(std::move(a), quick()));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message.find("relay fallback"), std::string::npos) << r.error().message;
    EXPECT_FALSE(logged("secure handshake failed"));
    std::size_t relay_requests = 0;
    for (const auto& c : joined.accepting.connections())
      for (const auto& m : c.requests) relay_requests += m.request_relay() != nullptr;
    EXPECT_EQ(relay_requests, udp ? 0u : 1u);
  }
}

TEST(LocalTcpPeers, InsertAndRemove) {
  set_local_tcp_peer("x1", true);
  EXPECT_TRUE(is_local_tcp_peer("x1"));
  set_local_tcp_peer("x1", false);
  EXPECT_FALSE(is_local_tcp_peer("x1"));
}

TEST(SwitchCode, DigestOfTheUuidText) {
  LoginConfig c = new_login_config();
  EXPECT_EQ(switch_code_digest(c), "");
  c.switch_uuid = "";
  EXPECT_EQ(switch_code_digest(c), "");
  c.switch_uuid = "abc";
  const std::string d = switch_code_digest(c);
  ASSERT_EQ(d.size(), 32u);
  EXPECT_EQ(static_cast<unsigned char>(d[0]), 0xba);  // SHA-256("abc") = ba7816bf...
  EXPECT_EQ(static_cast<unsigned char>(d[31]), 0xad);
}

}  // namespace
}  // namespace client
