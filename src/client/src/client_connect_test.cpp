// The rendezvous phase against the rendezvous double (scripted punch answers) and the
// device double on loopback; a fake WebRTC offerer records what the phase hands it.
#include "client/client_connect.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include "config/config_test_fixture.hpp"
#include "device_double/device_double.hpp"
#include "jvq_common/base/error_cause.hpp"
#include "jvq_common/codec/peer_addr.hpp"
#include "jvq_common/config/local_config.hpp"
#include "jvq_common/config/options.hpp"
#include "jvq_common/transport/message_stream.hpp"
#include "jvq_common/transport/timeout.hpp"
#include "relay_server/relay_server.hpp"
#include "rendezvous_server/rendezvous_server.hpp"
#include "testing/asio_run.hpp"
#include "testing/certs.hpp"
#include "testing/testing.hpp"
#include "testing/websocket_front.hpp"

namespace client {
namespace {

namespace config = jvq_common::config;
namespace msg = jvq_common::msg;
using jvq_common::Result;
using quillon_testing::DeviceDouble;
using quillon_testing::RendezvousServer;
using quillon_testing::run_async;
using Punch = std::function<std::vector<msg::RendezvousMessage>(const msg::PunchHoleRequest&)>;

std::vector<std::uint8_t> loopback(std::uint16_t port) {
  return jvq_common::encode_peer_addr(jvq_common::SocketAddr::v4({127, 0, 0, 1}, port));
}

class FakeOfferer : public WebRtcOfferer {
 public:
  explicit FakeOfferer(boost::asio::any_io_executor ex) : ex_(std::move(ex)) {}
  std::string session_key() const override { return "session-1"; }
  std::string offer() const override { return "webrtc://offer"; }
  boost::asio::awaitable<Result<void>> set_remote_answer(std::string text) override {
    answers.push_back(text);
    if (text == "bad") co_return jvq_common::fail("bad answer");
    co_return Result<void>{};
  }
  boost::asio::awaitable<Result<void>> add_ice_candidate(std::string c) override {
    candidates.push_back(c);
    co_return Result<void>{};
  }
  StopHandle start_ice_bridge(jvq_common::ConnStream, std::string) override {
    ++bridges;
    auto [handle, receiver] = make_stop_signal(ex_);
    receivers.push_back(receiver);
    return handle;
  }
  WebRtcAttempt attempt() override {
    WebRtcAttempt a;
    a.start = [](std::uint64_t) -> boost::asio::awaitable<Result<AttemptOutcome>> {
      co_return std::unexpected(jvq_common::Error("fake WebRTC failed"));
    };
    return a;
  }
  boost::asio::any_io_executor ex_;
  std::vector<std::string> answers, candidates;
  std::vector<std::shared_ptr<StopHandle::Receiver>> receivers;
  int bridges = 0;
};

class ClientConnect : public config::testing::ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    // Loopback only: no IPv6 probe, no UDP socket; TCP punching on.
    ASSERT_TRUE(config::set_text(config::local_keys::kEnableIpv6Punch, "N"));
    ASSERT_TRUE(config::set_text(config::local_keys::kEnableUdpPunch, "N"));
  }
  ClientConnectArgs args(const RendezvousServer& rs, const std::string& peer = "123456789") {
    ClientConnectArgs a;
    a.peer_id = peer;
    a.key = rs.public_key();
    a.conn_type = msg::RendezvousConnType::TERMINAL;
    a.login = std::make_shared<SharedLoginConfig>();
    a.login->value = new_login_config();
    a.rendezvous_server = rs.address();
    a.contained = true;
    return a;
  }
  ClientConnectLimits quick() {
    ClientConnectLimits l;
    l.connect_ms = 3000;
    l.attempt_ms = 60;
    l.secure = {3000, 3000};
    l.peer.key_exchange = {3000, 3000};
    l.peer.relay.connect_ms = 3000;
    l.peer.relay.answer_ms = 300;
    l.spawn_server_test = [this] { ++server_tests; };
    return l;
  }
  std::vector<msg::PunchHoleRequest> punch_requests(const RendezvousServer& rs) const {
    std::vector<msg::PunchHoleRequest> out;
    for (const auto& c : rs.connections())
      for (const auto& m : c.requests)
        if (m.punch_hole_request()) out.push_back(*m.punch_hole_request());
    return out;
  }
  // The peer's request for a relay at `relay_server`, which `device` joins as it goes out.
  static msg::RendezvousMessage relay_asked(const RendezvousServer& rs, DeviceDouble& device,
                                            const std::string& joined,
                                            const std::string& relay_server,
                                            const std::string& uuid, std::int32_t feedback) {
    device.join_relay(joined, uuid);
    msg::RendezvousMessage m;
    auto& r = m.mutable_relay_response();
    r.uuid = uuid;
    r.relay_server = relay_server;
    r.set_pk(jvq_common::pb::SharedBytes(rs.vouch(device.id(), device.identity().sign_pk)));
    r.feedback = feedback;
    return m;
  }
  void expect_echo(jvq_common::ConnStream& stream, std::int32_t number) {
    jvq_common::PeerMessage ping;
    ping.set_number(number);
    ASSERT_TRUE(run_async(io, jvq_common::stream_send_msg(stream, ping)));
    auto echo =
        run_async(io, jvq_common::next_peer_message(stream, jvq_common::deadline_after_ms(10000)));
    ASSERT_TRUE(echo && *echo);
    EXPECT_EQ(**echo, ping);
  }
  static msg::RendezvousMessage refusal(msg::PunchFailure f, std::string other) {
    msg::RendezvousMessage m;
    auto& r = m.mutable_punch_hole_response();
    r.failure = f;
    r.other_failure = std::move(other);
    return m;
  }
  // A UDP socket bound to a free loopback port.
  std::shared_ptr<UdpSocket> loopback_udp(bool v6) {
    auto s = std::make_shared<UdpSocket>(boost::asio::make_strand(io));
    s->open(v6 ? boost::asio::ip::udp::v6() : boost::asio::ip::udp::v4());
    s->bind(boost::asio::ip::udp::endpoint(
        v6 ? boost::asio::ip::address(boost::asio::ip::address_v6::loopback())
           : boost::asio::ip::address(boost::asio::ip::address_v4::loopback()),
        0));
    return s;
  }
  // Punching over IPv6 from `socket`, whose address the request offers.
  static void offer_ipv6(ClientConnectArgs& a, std::shared_ptr<UdpSocket> socket) {
    const auto bound = socket->local_endpoint();
    a.ipv6.emplace(std::move(socket), jvq_common::encode_peer_addr(jvq_common::SocketAddr::v6(
                                          bound.address().to_v6().to_bytes(), bound.port())));
  }
  boost::asio::io_context io;
  int server_tests = 0;
};

TEST_F(ClientConnect, PunchAnswerLeadsToASecuredTcpConnection) {
  DeviceDouble device;
  std::unique_ptr<RendezvousServer> rs;
  rs = std::make_unique<RendezvousServer>(RendezvousServer::with([&](auto& o) {
    o.punch = [&](const msg::PunchHoleRequest& req) {
      msg::RendezvousMessage m;
      auto& r = m.mutable_punch_hole_response();
      r.socket_addr = jvq_common::pb::SharedBytes(loopback(device.port()));
      r.pk = jvq_common::pb::SharedBytes(rs->vouch(req.id, device.identity().sign_pk));
      r.feedback = 7;
      r.set_is_local(true);
      return std::vector<msg::RendezvousMessage>{m};
    };
  }));
  auto a = args(*rs, device.id());
  a.token = "account-token";
  a.contained = false;
  auto r = run_async(io, client_connect(std::move(a), quick()));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->kind, "TCP");
  EXPECT_TRUE(r->direct);
  EXPECT_EQ(r->feedback, 7);
  EXPECT_TRUE(r->update_direct_failures);
  EXPECT_EQ(r->rendezvous_server, rs->address());
  ASSERT_TRUE(r->peer_pk);
  EXPECT_TRUE(r->stream.stream_key()->has_value());
  EXPECT_EQ(server_tests, 1);

  auto reqs = punch_requests(*rs);
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].id, device.id());
  EXPECT_EQ(reqs[0].token, "account-token");
  EXPECT_EQ(reqs[0].version, "1.5.0");
  EXPECT_EQ(reqs[0].licence_key, rs->public_key());
  EXPECT_EQ(reqs[0].conn_type, msg::RendezvousConnType::TERMINAL);
  EXPECT_EQ(reqs[0].udp_port, 0);
  EXPECT_FALSE(reqs[0].force_relay);
  EXPECT_TRUE(reqs[0].webrtc_sdp_offer.empty());
  // The token went out on a secured connection only.
  ASSERT_FALSE(rs->connections().empty());
  EXPECT_TRUE(rs->connections()[0].secured);
  EXPECT_TRUE(logs->contains("TCP Hole Punched " + device.id() +
                             " = 127.0.0.1:" + std::to_string(device.port())));
}

// The peer asks for a relay in place of the punch answer; the device joins it as told.
TEST_F(ClientConnect, PeerRequestedRelayIsJoinedAndSecured) {
  DeviceDouble device;
  quillon_testing::RelayServer relay;
  std::unique_ptr<RendezvousServer> rs;
  rs = std::make_unique<RendezvousServer>(RendezvousServer::with([&](auto& o) {
    o.punch = [&](const msg::PunchHoleRequest&) {
      return std::vector<msg::RendezvousMessage>{
          relay_asked(*rs, device, relay.address(), relay.address(), "relay-uuid-1", 3)};
    };
  }));
  auto r = run_async(io, client_connect(args(*rs, device.id()), quick()));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->kind, "Relay");
  EXPECT_FALSE(r->direct);
  EXPECT_EQ(r->feedback, 3);
  EXPECT_FALSE(r->update_direct_failures);
  ASSERT_TRUE(r->peer_pk);
  EXPECT_TRUE(r->stream.stream_key()->has_value());
  // Both ends named the relay's UUID, and the exchange ran through it.
  auto asked = relay.requests();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].uuid, "relay-uuid-1");
  EXPECT_EQ(asked[1].uuid, "relay-uuid-1");
  EXPECT_EQ(relay.paired(), 1u);
  EXPECT_TRUE(device.wait_keyed(1));
  EXPECT_EQ(device.connections().size(), 1u);
}

// With "allow-websocket" the rendezvous server and the relay are reached over WebSocket
// (fronts for the doubles, the relay's named in the answer): no key exchange runs with
// the rendezvous server, and the relay the peer asked for is labelled "WebSocket".
TEST_F(ClientConnect, PeerRequestedRelayOverWebSocket) {
  ASSERT_TRUE(config::set_text(config::keys::kAllowWebsocket, "Y"));
  DeviceDouble device;
  quillon_testing::RelayServer relay;
  quillon_testing::WebSocketFront relay_front(relay.address());
  std::unique_ptr<RendezvousServer> rs;
  rs = std::make_unique<RendezvousServer>(RendezvousServer::with([&](auto& o) {
    o.hello = RendezvousServer::Hello::NoHello;
    o.punch = [&](const msg::PunchHoleRequest&) {
      return std::vector<msg::RendezvousMessage>{
          relay_asked(*rs, device, relay.address(), relay_front.url(), "relay-uuid-ws", 4)};
    };
  }));
  quillon_testing::WebSocketFront rs_front(rs->address());
  auto a = args(*rs, device.id());
  a.rendezvous_server = rs_front.url();
  a.login->value.websocket_mode = true;  // as "allow-websocket" makes it
  auto r = run_async(io, client_connect(std::move(a), quick()));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->kind, "WebSocket");
  EXPECT_FALSE(r->direct);
  EXPECT_EQ(r->feedback, 4);
  EXPECT_EQ(r->stream.connection_info().kind, jvq_common::CarrierKind::WebSocket);
  ASSERT_TRUE(r->peer_pk);
  EXPECT_TRUE(r->stream.stream_key()->has_value());
  EXPECT_EQ(relay.paired(), 1u);
  EXPECT_TRUE(device.wait_keyed(1));
  // The device echoes through the relay.
  expect_echo(r->stream, 9);
  auto reqs = punch_requests(*rs);
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_TRUE(reqs[0].force_relay);
  EXPECT_EQ(reqs[0].nat_type, msg::NatType::SYMMETRIC);
  ASSERT_EQ(rs->connections().size(), 1u);
  EXPECT_FALSE(rs->connections()[0].secured);
}

// The peer asks for a relay and gives its IPv6 address too: the IPv6 KCP attempt races the
// relay, whose server takes no connection, and wins.
TEST_F(ClientConnect, PeerRequestedRelayRacesIpv6) {
  DeviceDouble device(DeviceDouble::ipv6_kcp_only());
  std::unique_ptr<RendezvousServer> rs;
  rs = std::make_unique<RendezvousServer>(RendezvousServer::with([&](auto& o) {
    o.punch = [&](const msg::PunchHoleRequest& req) {
      msg::RendezvousMessage m;
      auto& r = m.mutable_relay_response();
      r.uuid = "relay-uuid-v6";
      r.relay_server = "127.0.0.1:1";
      r.set_pk(jvq_common::pb::SharedBytes(rs->vouch(req.id, device.identity().sign_pk)));
      r.socket_addr_v6 = jvq_common::pb::SharedBytes(device.ipv6_address());
      return std::vector<msg::RendezvousMessage>{m};
    };
  }));
  auto socket = loopback_udp(true);
  const auto bound = socket->local_endpoint();
  auto a = args(*rs, device.id());
  offer_ipv6(a, socket);
  auto limits = quick();
  limits.peer.punch.total = std::chrono::milliseconds(10000);
  auto r = run_async(io, client_connect(std::move(a), limits), std::chrono::seconds(40));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->kind, "IPv6");
  EXPECT_TRUE(r->direct);
  EXPECT_FALSE(r->update_direct_failures);
  ASSERT_TRUE(r->peer_pk);
  EXPECT_TRUE(r->stream.stream_key()->has_value());
  // The device keyed the KCP stream (whose sends go out while `io` runs) and echoes.
  expect_echo(r->stream, 8);
  EXPECT_TRUE(device.wait_keyed(1));
  // The request offered the IPv6 socket's address.
  auto reqs = punch_requests(*rs);
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(jvq_common::decode_peer_addr(reqs[0].socket_addr_v6.to_vector()).port, bound.port());
}

// A UDP attempt is made only when the answer says the peer punches UDP too; without it
// the socket is let go and TCP alone is tried (here it finds nothing: the device takes
// KCP only).
TEST_F(ClientConnect, TheAnswersUdpFlagDecidesTheUdpAttempt) {
  for (bool is_udp : {true, false}) {
    SCOPED_TRACE(is_udp ? "is_udp" : "not is_udp");
    DeviceDouble device(DeviceDouble::with([](auto& o) {
      o.tcp = false;
      o.kcp = true;
    }));
    logs->clear();
    std::unique_ptr<RendezvousServer> rs;
    rs = std::make_unique<RendezvousServer>(RendezvousServer::with([&](auto& o) {
      o.punch = [&](const msg::PunchHoleRequest& req) {
        auto m = rs->lan_answer(req.id, device.port(), device.identity().sign_pk);
        m.mutable_punch_hole_response().is_udp = is_udp;
        return std::vector<msg::RendezvousMessage>{m};
      };
    }));
    auto socket = loopback_udp(false);
    auto a = args(*rs, device.id());
    a.udp = socket;
    a.udp_port = std::make_shared<UdpPortCell>();
    a.udp_port->port = socket->local_endpoint().port();
    auto limits = quick();
    limits.peer.punch.total = std::chrono::milliseconds(1000);
    auto r = run_async(io, client_connect(std::move(a), limits), std::chrono::seconds(40));
    if (is_udp) {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(r->kind, "UDP");
      EXPECT_TRUE(r->stream.stream_key()->has_value());
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, "Failed to make direct connection to remote desktop");
      EXPECT_TRUE(jvq_common::is_connect_failed(r.error()));
      EXPECT_FALSE(logs->contains("UDP punch is timed out"));
    }
    EXPECT_EQ(punch_requests(*rs)[0].udp_port, socket->local_endpoint().port());
  }
}

// The answer's IPv6 address is dialled only with a port: one of port 0 lets the IPv6
// socket go, and no IPv6 attempt runs.
TEST_F(ClientConnect, AnIpv6AnswerWithoutAPortMakesNoIpv6Attempt) {
  DeviceDouble device(DeviceDouble::ipv6_kcp_only());
  const struct {
    const char* name;
    std::vector<std::uint8_t> v6;
  } cases[] = {
      {"port", device.ipv6_address()},
      {"port 0", jvq_common::encode_peer_addr(jvq_common::SocketAddr::v6(
                     boost::asio::ip::address_v6::loopback().to_bytes(), 0))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    logs->clear();
    std::unique_ptr<RendezvousServer> rs;
    rs = std::make_unique<RendezvousServer>(RendezvousServer::with([&](auto& o) {
      o.punch = [&](const msg::PunchHoleRequest& req) {
        auto m = rs->lan_answer(req.id, device.port(), device.identity().sign_pk);
        m.mutable_punch_hole_response().socket_addr_v6 =
            jvq_common::pb::SharedBytes(std::vector<std::uint8_t>(c.v6));
        return std::vector<msg::RendezvousMessage>{m};
      };
    }));
    auto a = args(*rs, device.id());
    offer_ipv6(a, loopback_udp(true));
    auto limits = quick();
    limits.peer.punch.total = std::chrono::milliseconds(1000);
    auto r = run_async(io, client_connect(std::move(a), limits), std::chrono::seconds(40));
    if (c.v6 == device.ipv6_address()) {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(r->kind, "IPv6");
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, "Failed to make direct connection to remote desktop");
      EXPECT_TRUE(jvq_common::is_connect_failed(r.error()));
      EXPECT_FALSE(logs->contains("UDP punch is timed out"));
    }
  }
}

TEST_F(ClientConnect, RefusalsGiveTheirTexts) {
  const struct {
    msg::PunchFailure failure;
    const char* other;
    const char* error;
  } cases[] = {
      {msg::PunchFailure::OFFLINE, "", "Remote desktop is offline"},
      {msg::PunchFailure::ID_NOT_EXIST, "", "ID does not exist"},
      {static_cast<msg::PunchFailure>(1), "", "other punch hole failure"},
      {msg::PunchFailure::OFFLINE, "licence expired", "licence expired"},
  };
  for (const auto& c : cases) {
    RendezvousServer rs(RendezvousServer::with([&](auto& o) {
      o.punch = [&](const msg::PunchHoleRequest&) {
        return std::vector<msg::RendezvousMessage>{refusal(c.failure, c.other)};
      };
    }));
    auto r = run_async(io, client_connect(args(rs), quick()));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.error);
    EXPECT_EQ(server_tests, 0);  // contained
  }
}

// Frames that are no message count as no answer: the next request goes
// out, and its answer counts.
TEST_F(ClientConnect, GarbageFramesMeanTheNextAttempt) {
  const std::vector<std::vector<std::uint8_t>> garbage[] = {
      {{0xff, 0xff, 0xff}},
      {{0x0a}},                               // a field cut off
      {std::vector<std::uint8_t>(70, 0x80)},  // a varint that never ends
  };
  for (const auto& frames : garbage) {
    int requests = 0;
    RendezvousServer rs(RendezvousServer::with([&](auto& o) {
      o.punch_frames = [&](const msg::PunchHoleRequest&) {
        return ++requests == 1 ? frames : std::vector<std::vector<std::uint8_t>>{};
      };
      o.punch = [&](const msg::PunchHoleRequest&) {
        if (requests == 1) return std::vector<msg::RendezvousMessage>{};
        return std::vector<msg::RendezvousMessage>{refusal(msg::PunchFailure::OFFLINE, "")};
      };
    }));
    auto r = run_async(io, client_connect(args(rs), quick()));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Remote desktop is offline");
    EXPECT_EQ(punch_requests(rs).size(), 2u);
  }
}

TEST_F(ClientConnect, SilenceMeansThreeRequestsAndAFailure) {
  RendezvousServer rs;  // records, never answers a punch request
  auto start = std::chrono::steady_clock::now();
  auto r = run_async(io, client_connect(args(rs), quick()));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Failed to connect via rendezvous server");
  EXPECT_TRUE(jvq_common::is_connect_failed(r.error()));
  EXPECT_EQ(punch_requests(rs).size(), 3u);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60 + 120 + 180));
}

TEST_F(ClientConnect, OddAddressAndUnexpectedMessagesEndInTheRendezvousFailure) {
  RendezvousServer rs(RendezvousServer::with([&](auto& o) {
    o.punch = [&](const msg::PunchHoleRequest&) {
      msg::RendezvousMessage odd;
      odd.mutable_test_nat_response().port = 5;
      msg::RendezvousMessage m;
      m.mutable_punch_hole_response().socket_addr =
          jvq_common::pb::SharedBytes(std::vector<std::uint8_t>(17, 1));
      return std::vector<msg::RendezvousMessage>{odd, m};
    };
  }));
  auto r = run_async(io, client_connect(args(rs), quick()));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Failed to connect via rendezvous server");
  EXPECT_TRUE(jvq_common::is_connect_failed(r.error()));
  EXPECT_EQ(punch_requests(rs).size(), 1u);
  EXPECT_TRUE(logs->contains("Hole Punched 123456789 = [::]:0"));
  EXPECT_TRUE(logs->contains("Unexpected protobuf msg received: "));
}

TEST_F(ClientConnect, EarlyIceCandidatesAreKeptForTheWebRtcAttempt) {
  RendezvousServer rs(RendezvousServer::with([&](auto& o) {
    o.punch = [&](const msg::PunchHoleRequest&) {
      std::vector<msg::RendezvousMessage> out;
      for (int i = 0; i < 65; ++i) {
        msg::RendezvousMessage m;
        auto& c = m.mutable_ice_candidate();
        c.session_key = "session-1";
        c.candidate = "c" + std::to_string(i);
        out.push_back(m);
      }
      for (const char* other : {"other-session", ""}) {
        msg::RendezvousMessage m;
        m.mutable_ice_candidate().session_key = other;
        m.mutable_ice_candidate().candidate = "x";
        out.push_back(m);
      }
      msg::RendezvousMessage empty;
      empty.mutable_ice_candidate().session_key = "session-1";
      out.push_back(empty);
      msg::RendezvousMessage answer;
      auto& r = answer.mutable_punch_hole_response();
      r.socket_addr = jvq_common::pb::SharedBytes(loopback(1));
      r.webrtc_sdp_answer = "webrtc://answer";
      out.push_back(answer);
      return out;
    };
  }));
  auto offerer = std::make_shared<FakeOfferer>(io.get_executor());
  auto a = args(rs);
  a.webrtc = offerer;
  // The answer comes after 65 other messages: an attempt long enough for a slow
  // (instrumented) build to read them all, so only one request is sent.
  auto limits = quick();
  limits.attempt_ms = 3000;
  auto r = run_async(io, client_connect(std::move(a), limits));
  ASSERT_FALSE(r);
  // Only WebRTC was tried (an offer disables TCP punching) and there is no relay server.
  EXPECT_EQ(r.error().message, "Failed to make direct connection to remote desktop");
  EXPECT_TRUE(jvq_common::is_connect_failed(r.error()));
  EXPECT_EQ(offerer->answers, std::vector<std::string>{"webrtc://answer"});
  ASSERT_EQ(offerer->candidates.size(), 64u);
  EXPECT_EQ(offerer->candidates.front(), "c1");
  EXPECT_EQ(offerer->candidates.back(), "c64");
  EXPECT_EQ(offerer->bridges, 1);
  ASSERT_EQ(offerer->receivers.size(), 1u);
  EXPECT_TRUE(offerer->receivers[0]->stopped());
  auto reqs = punch_requests(rs);
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].webrtc_sdp_offer, "webrtc://offer");
  EXPECT_TRUE(rs.connections()[0].secured);
  EXPECT_TRUE(logs->contains("WebRTC ICE pending buffer full (64), evicted 1 oldest"));
}

TEST_F(ClientConnect, WebRtcIsDroppedWhenTheSignallingCannotBeEncrypted) {
  RendezvousServer rs(RendezvousServer::with([&](auto& o) {
    o.hello = RendezvousServer::Hello::NoHello;
    o.punch = [&](const msg::PunchHoleRequest&) {
      return std::vector<msg::RendezvousMessage>{refusal(msg::PunchFailure::OFFLINE, "")};
    };
  }));
  auto offerer = std::make_shared<FakeOfferer>(io.get_executor());
  auto a = args(rs);
  a.webrtc = offerer;
  auto limits = quick();
  limits.secure = {200, 200};
  auto r = run_async(io, client_connect(std::move(a), limits));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Remote desktop is offline");
  auto reqs = punch_requests(rs);
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_TRUE(reqs[0].webrtc_sdp_offer.empty());
  EXPECT_EQ(rs.accepted(), 2u);
  EXPECT_TRUE(logs->contains("punching without WebRTC"));
}

// A token or a switch code reaches the rendezvous server only over an encrypted
// connection, with "allow-websocket" on and WebRTC signalling riding along too: plain
// ws:// gets the signed key exchange, wss:// has TLS and runs none.
TEST_F(ClientConnect, SecretsReachTheServerOnlyEncrypted) {
  ASSERT_TRUE(config::set_text(config::keys::kAllowWebsocket, "Y"));
  quillon_testing::TempDir tmp;
  const auto certs = quillon_testing::make_test_certs(tmp.path());
  quillon_testing::ScopedEnv ca("SSL_CERT_FILE", certs.ca.string());
  for (bool tls : {false, true})
    for (bool webrtc : {false, true})
      for (bool switch_code : {false, true}) {
        SCOPED_TRACE(std::string(tls ? "wss" : "ws") + (webrtc ? ", WebRTC" : "") +
                     (switch_code ? ", switch code" : ", token"));
        RendezvousServer rs(RendezvousServer::with([&](auto& o) {
          // Behind TLS the server takes the client as it comes.
          o.hello = tls ? RendezvousServer::Hello::NoHello : RendezvousServer::Hello::KeyExchange;
          o.punch = [&](const msg::PunchHoleRequest&) {
            return std::vector<msg::RendezvousMessage>{refusal(msg::PunchFailure::OFFLINE, "")};
          };
        }));
        std::optional<quillon_testing::WebSocketFront::Tls> front_tls;
        if (tls) front_tls.emplace(certs.cert, certs.key);
        quillon_testing::WebSocketFront front(rs.address(), front_tls);
        auto a = args(rs);
        a.rendezvous_server = front.url();
        if (switch_code) {
          a.login->value.switch_uuid = "switch-uuid";
        } else {
          a.token = "account-token";
        }
        if (webrtc) a.webrtc = std::make_shared<FakeOfferer>(io.get_executor());
        auto r = run_async(io, client_connect(std::move(a), quick()));
        ASSERT_FALSE(r);
        const auto connections = rs.connections();
        ASSERT_FALSE(connections.empty());
        // The first connection was the one the request went out on.
        EXPECT_EQ(connections[0].secured, !tls);
        // The double's decoder takes no raw digest in a text field: the switch code's
        // request is refused there, so only the token's is looked into.
        if (switch_code) continue;
        EXPECT_EQ(r.error().message, "Remote desktop is offline");
        ASSERT_EQ(connections.size(), 1u);
        ASSERT_EQ(connections[0].requests.size(), 1u);
        const auto* req = connections[0].requests[0].punch_hole_request();
        ASSERT_TRUE(req);
        EXPECT_EQ(req->token, "account-token");
        // The WebRTC offer goes out as well: its signalling is protected either way.
        EXPECT_EQ(req->webrtc_sdp_offer, webrtc ? "webrtc://offer" : "");
      }
}

TEST_F(ClientConnect, OtherServersAreTriedWhenTheFirstFails) {
  RendezvousServer rs(RendezvousServer::with([&](auto& o) {
    o.punch = [&](const msg::PunchHoleRequest&) {
      return std::vector<msg::RendezvousMessage>{refusal(msg::PunchFailure::OFFLINE, "")};
    };
  }));
  auto a = args(rs);
  a.rendezvous_server = "127.0.0.1:1";
  a.other_servers = {"127.0.0.1:2", rs.address()};
  auto r = run_async(io, client_connect(std::move(a), quick()));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Remote desktop is offline");
  EXPECT_EQ(server_tests, 1);
  EXPECT_TRUE(logs->contains("try the other servers: [\"127.0.0.1:2\", \"" + rs.address() + "\"]"));
  EXPECT_TRUE(logs->contains("rendezvous server: " + rs.address()));
}

// No rendezvous server answers: the one tried last is named, with its transport's words.
TEST_F(ClientConnect, AnUnreachableRendezvousServerIsNamed) {
  RendezvousServer rs;
  auto a = args(rs);
  a.rendezvous_server = "127.0.0.1:1";
  a.other_servers = {"127.0.0.1:2"};
  auto r = run_async(io, client_connect(std::move(a), quick()));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "the rendezvous server 127.0.0.1:2 is not reachable (Failed to connect to 127.0.0.1:2)");
  EXPECT_TRUE(jvq_common::is_connect_failed(r.error()));
}

}  // namespace
}  // namespace client
