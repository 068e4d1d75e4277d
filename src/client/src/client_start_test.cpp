// The session client's entry: direct dialling of addresses, the incoming-only refusal,
// and a device ID reached through the rendezvous double (with its UDP NAT answers) and
// the device double, once or with the full and plain requests raced.
#include "client/client_start.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <mutex>
#include <thread>

#include "config/config_test_fixture.hpp"
#include "device_double/device_double.hpp"
#include "jvq_common/codec/peer_addr.hpp"
#include "jvq_common/config/local_config.hpp"
#include "jvq_common/config/options.hpp"
#include "jvq_common/peer_config/connection_settings.hpp"
#include "jvq_common/transport/message_stream.hpp"
#include "jvq_common/transport/timeout.hpp"
#include "jvq_webrtc/webrtc_stream.hpp"
#include "rendezvous_server/rendezvous_server.hpp"
#include "testing/asio_run.hpp"
#include "testing/coturn.hpp"

namespace client {
namespace {

namespace config = jvq_common::config;
namespace msg = jvq_common::msg;
using quillon_testing::DeviceDouble;
using quillon_testing::RendezvousServer;
using quillon_testing::run_async;

class ClientStart : public config::testing::ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    ASSERT_TRUE(config::set_text(config::local_keys::kEnableIpv6Punch, "N"));
  }
  LoginState login(const std::string& peer) {
    auto s = std::make_shared<SharedLoginConfig>();
    s->value = new_login_config();
    init_login_config(s->value, peer, 5, std::nullopt, false, std::nullopt);
    return s;
  }
  ClientStartOptions quick() {
    ClientStartOptions o;
    o.direct_dial_ms = 3000;
    o.connect.connect_ms = 3000;
    o.connect.attempt_ms = 500;
    o.connect.secure = {3000, 3000};
    o.connect.peer.key_exchange = {3000, 3000};
    o.connect.spawn_server_test = [] {};
    return o;
  }
  // A rendezvous double that points every punch request at `device` (and, with
  // `answer_udp`, says its address takes UDP too).
  std::unique_ptr<RendezvousServer> rendezvous_for(const DeviceDouble& device, bool udp,
                                                   bool answer_udp = false) {
    std::unique_ptr<RendezvousServer> rs;
    auto* self = &rs;
    rs = std::make_unique<RendezvousServer>(
        RendezvousServer::with([self, &device, udp, answer_udp](auto& o) {
          o.udp = udp;
          o.punch = [self, &device, answer_udp](const msg::PunchHoleRequest& req) {
            auto m = (*self)->lan_answer(req.id, device.port(), device.identity().sign_pk);
            m.mutable_punch_hole_response().is_udp = answer_udp;
            return std::vector<msg::RendezvousMessage>{m};
          };
        }));
    return rs;
  }
  static std::vector<msg::PunchHoleRequest> sent_punches(const RendezvousServer& rs) {
    std::vector<msg::PunchHoleRequest> out;
    for (const auto& c : rs.connections())
      for (const auto& m : c.requests)
        if (m.punch_hole_request()) out.push_back(*m.punch_hole_request());
    return out;
  }
  static std::size_t punch_requests(const RendezvousServer& rs) { return sent_punches(rs).size(); }
  // A secured connection of `kind` with the device's vouched key.
  static void expect_secured(jvq_common::Result<ConnectionResult>& r, const std::string& kind,
                             bool direct) {
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->kind, kind);
    EXPECT_EQ(r->direct, direct);
    ASSERT_TRUE(r->peer_pk);
    EXPECT_TRUE(r->stream.stream_key()->has_value());
  }
  // The device keyed the connection and echoes over it (whose sends go out while `io` runs).
  void expect_echo(jvq_common::ConnStream& stream, DeviceDouble& device, std::int32_t number) {
    jvq_common::PeerMessage ping;
    ping.set_number(number);
    ASSERT_TRUE(run_async(io, jvq_common::stream_send_msg(stream, ping)));
    auto echo =
        run_async(io, jvq_common::next_peer_message(stream, jvq_common::deadline_after_ms(30000)),
                  std::chrono::seconds(40));
    ASSERT_TRUE(echo && *echo);
    EXPECT_EQ(**echo, ping);
    EXPECT_TRUE(device.wait_keyed(1));
  }
  boost::asio::io_context io;
};

TEST_F(ClientStart, IpAddressesAreDialledDirectly) {
  DeviceDouble device;
  const std::string peer = "127.0.0.1:" + std::to_string(device.port());
  auto r = run_async(
      io, client_start(peer, "", "", msg::RendezvousConnType::TERMINAL, login(peer), quick()));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->kind, "TCP");
  EXPECT_TRUE(r->direct);
  EXPECT_FALSE(r->peer_pk);
  EXPECT_EQ(r->feedback, 0);
  EXPECT_EQ(r->rendezvous_server, "");
  EXPECT_FALSE(r->update_direct_failures);
  // The device double records the connection on its own thread.
  for (int i = 0; i < 500 && device.connections().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(device.connections().size(), 1u);

  // A bare address gets port 21118, and the failure is the connection's.
  r = run_async(io, client_start("127.0.0.1", "", "", msg::RendezvousConnType::TERMINAL,
                                 login("127.0.0.1"), quick()));
  ASSERT_FALSE(r);
}

TEST_F(ClientStart, IncomingOnlyRefusesAtOnce) {
  {
    std::unique_lock lk(HARD_SETTINGS().mu);
    HARD_SETTINGS().values["conn-type"] = "incoming";
  }
  auto r = run_async(io, client_start("123456789", "", "", msg::RendezvousConnType::TERMINAL,
                                      login("123456789"), quick()));
  {
    std::unique_lock lk(HARD_SETTINGS().mu);
    HARD_SETTINGS().values.erase("conn-type");
  }
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Incoming only mode");
  // The side-switch type without a UUID too.
  {
    std::unique_lock lk(HARD_SETTINGS().mu);
    HARD_SETTINGS().values["conn-type"] = "incoming";
  }
  r = run_async(io, client_start("123456789", "", "", msg::RendezvousConnType::DEFAULT_CONN,
                                 login("123456789"), quick()));
  {
    std::unique_lock lk(HARD_SETTINGS().mu);
    HARD_SETTINGS().values.erase("conn-type");
  }
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Incoming only mode");
}

TEST_F(ClientStart, DeviceIdThroughTheRendezvousServerRacesFullAndPlain) {
  DeviceDouble device;
  auto rs = rendezvous_for(device, true);
  const std::string peer = device.id() + "@" + rs->address() + "?key=" + rs->public_key();
  auto state = login(peer);
  auto r =
      run_async(io, client_start(peer, "", "", msg::RendezvousConnType::TERMINAL, state, quick()));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->kind, "TCP");
  EXPECT_TRUE(r->update_direct_failures);
  EXPECT_EQ(r->rendezvous_server, rs->address());
  ASSERT_TRUE(r->peer_pk);
  EXPECT_EQ(*r->peer_pk, device.identity().sign_pk);
  EXPECT_GE(punch_requests(*rs), 1u);
}

// The device takes no TCP, so the plain request fails and the full one's KCP attempt
// over the punched UDP socket wins.
TEST_F(ClientStart, KcpWinsWhenTheDeviceTakesNoTcp) {
  DeviceDouble device(DeviceDouble::with([](auto& o) {
    o.tcp = false;
    o.kcp = true;
  }));
  auto rs = rendezvous_for(device, true, true);
  const std::string peer = device.id() + "@" + rs->address() + "?key=" + rs->public_key();
  auto options = quick();
  options.connect.peer.punch.total = std::chrono::milliseconds(10000);
  auto r = run_async(
      io, client_start(peer, "", "", msg::RendezvousConnType::TERMINAL, login(peer), options),
      std::chrono::seconds(40));
  ASSERT_NO_FATAL_FAILURE(expect_secured(r, "UDP", true));
  expect_echo(r->stream, device, 7);
  EXPECT_EQ(device.connections().size(), 1u);
}

// IPv6 punching on loopback: the public-IPv6 probe asks coturn on ::1 (the route probe
// towards ::1 finds nothing public), the full request carries the IPv6 socket's address,
// and the device, which takes no TCP, answers KCP on ::1 at the address the punch
// answer gives; the plain request and the TCP attempts fail.
TEST_F(ClientStart, Ipv6KcpWinsWhenTheDeviceTakesNoTcp) {
  if (!quillon_testing::have_program("turnserver")) GTEST_SKIP() << "coturn is not installed";
  quillon_testing::TempDir dir;
  quillon_testing::Coturn stun(dir.path(), {.stun_only = true});
  ASSERT_TRUE(stun.up());
  ASSERT_TRUE(config::set_text(config::local_keys::kEnableIpv6Punch, ""));
  auto options = quick();
  options.ipv6_probe.route_target = "::1";
  options.ipv6_probe.stun_urls = {stun.stun_url_v6()};
  options.ipv6_probe.stun_deadline = std::chrono::milliseconds(2000);
  options.ipv6_probe.resend_interval = std::chrono::milliseconds(100);
  options.connect.peer.punch.total = std::chrono::milliseconds(10000);
  // client_start does not wait for the probe; this one has found the address before.
  // What any probe found is forgotten when the test ends.
  struct ForgetIpv6 {
    ForgetIpv6() { rendezvous_api::testing_hooks::reset_public_ipv6_cache(); }
    ~ForgetIpv6() { rendezvous_api::testing_hooks::reset_public_ipv6_cache(); }
  } forget;
  run_async(io, rendezvous_api::probe_public_ipv6_stun(options.ipv6_probe));
  ASSERT_TRUE(rendezvous_api::public_ipv6_address());

  DeviceDouble device(DeviceDouble::ipv6_kcp_only());
  std::unique_ptr<RendezvousServer> rs;
  rs = std::make_unique<RendezvousServer>(RendezvousServer::with([&](auto& o) {
    o.udp = true;
    o.punch = [&](const msg::PunchHoleRequest& req) {
      auto m = rs->lan_answer(req.id, device.port(), device.identity().sign_pk);
      if (!req.socket_addr_v6.empty())
        m.mutable_punch_hole_response().socket_addr_v6 =
            jvq_common::pb::SharedBytes(device.ipv6_address());
      return std::vector<msg::RendezvousMessage>{m};
    };
  }));
  const std::string peer = device.id() + "@" + rs->address() + "?key=" + rs->public_key();
  auto r = run_async(
      io, client_start(peer, "", "", msg::RendezvousConnType::TERMINAL, login(peer), options),
      std::chrono::seconds(40));
  ASSERT_NO_FATAL_FAILURE(expect_secured(r, "IPv6", true));
  // The full request offered the socket bound to the probe's address.
  std::optional<jvq_common::SocketAddr> offered;
  for (const auto& p : sent_punches(*rs))
    if (!p.socket_addr_v6.empty())
      offered = jvq_common::decode_peer_addr(p.socket_addr_v6.to_vector());
  ASSERT_TRUE(offered);
  EXPECT_EQ(offered->to_string().substr(0, 5), "[::1]");
  EXPECT_NE(offered->port, 0);
  expect_echo(r->stream, device, 6);
}

TEST_F(ClientStart, OneRequestWithoutUdpAndWebRtc) {
  ASSERT_TRUE(config::set_text(config::local_keys::kEnableUdpPunch, "N"));
  DeviceDouble device;
  auto rs = rendezvous_for(device, false);
  const std::string peer = device.id() + "@" + rs->address() + "?key=" + rs->public_key();
  auto r = run_async(
      io, client_start(peer, "", "", msg::RendezvousConnType::TERMINAL, login(peer), quick()));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->kind, "TCP");
  EXPECT_EQ(rs->accepted(), 1u);
  EXPECT_EQ(punch_requests(*rs), 1u);
}

TEST_F(ClientStart, WebRtcOffererOnlyWhenEveryConditionHolds) {
  ASSERT_TRUE(config::set_text(config::local_keys::kEnableUdpPunch, "N"));
  DeviceDouble device;
  auto rs = rendezvous_for(device, false);
  const std::string peer = device.id() + "@" + rs->address() + "?key=" + rs->public_key();
  int made = 0;
  auto options = quick();
  options.make_offerer =
      [&](bool) -> boost::asio::awaitable<jvq_common::Result<std::shared_ptr<WebRtcOfferer>>> {
    ++made;
    co_return jvq_common::fail("no stack here");
  };
  ASSERT_TRUE(config::set_text(config::keys::kVqkNativeWebrtc, "y"));
  auto r = run_async(
      io, client_start(peer, "", "", msg::RendezvousConnType::TERMINAL, login(peer), options));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(made, 0);
  ASSERT_TRUE(config::set_text(config::keys::kVqkNativeWebrtc, "Y"));
  r = run_async(
      io, client_start(peer, "", "", msg::RendezvousConnType::TERMINAL, login(peer), options));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(made, 1);
  EXPECT_TRUE(logs->contains("webrtc offerer setup failed: no stack here"));
}

// The device's side of WebRTC played with the real transport: the offer a punch request
// carries is answered by a stream set up from it (its candidates pushed before the
// answer), the client's candidates that the bridge sends (as the rendezvous double
// recorded them) are handed to it, and the device double serves it once it opens.
class RtcAnswerer {
 public:
  explicit RtcAnswerer(DeviceDouble& device) : device_(device) {}
  ~RtcAnswerer() { stop(); }
  // The answer to `req`'s offer, none without one; the stream's first candidates go to `out`.
  std::string answer(const msg::PunchHoleRequest& req, std::vector<msg::RendezvousMessage>& out) {
    if (req.webrtc_sdp_offer.empty()) return {};
    // The answering stream leaves work bound to the context it was made on until its
    // association ends, which may be after the test: that context is never destroyed.
    static auto* own = new boost::asio::io_context;
    static std::mutex own_mu;
    std::lock_guard own_lock(own_mu);
    auto answered = run_async(*own, jvq_common::webrtc_stream_connect(req.webrtc_sdp_offer, 18000,
                                                                      jvq_common::webrtc_policy()));
    if (!answered) return {};
    auto rtc = answered->webrtc_handle();
    std::lock_guard lk(mu_);
    stream_ = rtc->clone();
    const std::string session_key = rtc->fingerprint();
    // Gathering on loopback ends quickly; whatever came by then goes first.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      auto poll = rtc->next_local_candidate();
      if (poll.candidate) {
        msg::RendezvousMessage c;
        c.mutable_ice_candidate().id = req.id;
        c.mutable_ice_candidate().session_key = session_key;
        c.mutable_ice_candidate().candidate = *poll.candidate;
        out.push_back(std::move(c));
      } else if (poll.ended || std::chrono::steady_clock::now() > until) {
        break;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    std::string text = rtc->local_endpoint();
    device_.serve(std::move(*answered));
    return text;
  }
  // Until stop(), at most 60 s; `rs` must outlive it.
  void forward_from(const RendezvousServer& rs) {
    forward_ = std::thread([this, &rs] {
      boost::asio::io_context own;
      std::size_t handed = 0;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!done_ && std::chrono::steady_clock::now() < until) {
        std::vector<std::string> fresh;
        std::size_t seen = 0;
        for (const auto& c : rs.connections())
          for (const auto& m : c.requests)
            if (m.ice_candidate() && seen++ >= handed)
              fresh.push_back(m.ice_candidate()->candidate);
        handed += fresh.size();
        std::lock_guard lk(mu_);
        for (auto& c : fresh)
          if (stream_) (void)run_async(own, stream_->add_remote_candidate(c));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  }
  void stop() {
    done_ = true;
    if (forward_.joinable()) forward_.join();
  }

 private:
  DeviceDouble& device_;
  std::mutex mu_;
  std::unique_ptr<jvq_common::WebRtcStream> stream_;  // a second handle, for candidates
  std::atomic<bool> done_{false};
  std::thread forward_;
};

class ClientStartWebRtc : public ClientStart {
 protected:
  void SetUp() override {
    ClientStart::SetUp();
    ASSERT_TRUE(config::set_text(config::local_keys::kEnableUdpPunch, "N"));
    ASSERT_TRUE(config::set_text(config::keys::kVqkNativeWebrtc, "Y"));
    jvq_webrtc::set_gather_addresses({"127.0.0.1"});
    jvq_webrtc::install_webrtc_connector();
  }
  // A rendezvous double whose answer to each punch request, made by `make` with the
  // answerer's reply to the request's offer, follows the answerer's first candidates;
  // the answerer gets the client's candidates from it.
  using MakeAnswer = std::function<msg::RendezvousMessage(
      const RendezvousServer&, const msg::PunchHoleRequest&, std::string webrtc_answer)>;
  std::unique_ptr<RendezvousServer> answering(RtcAnswerer& answerer, MakeAnswer make) {
    // Set before any request can come.
    auto self = std::make_shared<const RendezvousServer*>(nullptr);
    auto rs =
        std::make_unique<RendezvousServer>(RendezvousServer::with([self, &answerer, make](auto& o) {
          o.punch = [self, &answerer, make](const msg::PunchHoleRequest& req) {
            std::vector<msg::RendezvousMessage> out;
            std::string answer = answerer.answer(req, out);
            out.push_back(make(**self, req, std::move(answer)));
            return out;
          };
        }));
    *self = rs.get();
    answerer.forward_from(*rs);
    return rs;
  }
};

TEST_F(ClientStartWebRtc, WinsTheRaceOverTheRealStreamPair) {
  // The fallback (the plain request, the TCP attempt) waits long enough for WebRTC to win.
  ASSERT_TRUE(config::set_text(config::local_keys::kRelayFallbackDelay, "60"));
  DeviceDouble device;
  RtcAnswerer answerer(device);
  auto rs = answering(answerer, [&](const RendezvousServer& server,
                                    const msg::PunchHoleRequest& req, std::string answer) {
    auto m = server.lan_answer(req.id, device.port(), device.identity().sign_pk);
    m.mutable_punch_hole_response().webrtc_sdp_answer = std::move(answer);
    return m;
  });
  const std::string peer = device.id() + "@" + rs->address() + "?key=" + rs->public_key();
  auto options = quick();
  options.connect.peer.key_exchange = {15000, 15000};
  auto r = run_async(
      io, client_start(peer, "", "", msg::RendezvousConnType::TERMINAL, login(peer), options),
      std::chrono::seconds(60));
  answerer.stop();
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->kind, "WebRTC");
  EXPECT_TRUE(r->direct);  // host candidates on loopback
  EXPECT_EQ(r->stream.connection_info().kind, jvq_common::CarrierKind::WebRtc);
  EXPECT_TRUE(r->stream.connection_info().secured);
  ASSERT_TRUE(r->peer_pk);
  expect_echo(r->stream, device, 42);
}

// A session that must be relayed: the offerer gathers only relay candidates through coturn,
// the device asks for a relay with its WebRTC answer, and the relay server it names takes
// no connection, so the WebRTC attempt (an ordinary member of the selection) wins, not
// direct, over a relayed pair.
TEST_F(ClientStartWebRtc, RelayOnlyThroughTurnWhenARelayIsRequired) {
  if (!quillon_testing::have_program("turnserver")) GTEST_SKIP() << "coturn is not installed";
  quillon_testing::TempDir dir;
  quillon_testing::Coturn turn(dir.path(), {});
  ASSERT_TRUE(turn.up());
  ASSERT_TRUE(config::set_text(config::keys::kIceServers, turn.ice_servers()));
  DeviceDouble device;
  RtcAnswerer answerer(device);
  auto rs = answering(answerer, [&](const RendezvousServer& server,
                                    const msg::PunchHoleRequest& req, std::string answer) {
    msg::RendezvousMessage m;
    auto& relay = m.mutable_relay_response();
    relay.uuid = "relay-uuid-rtc";
    relay.relay_server = "127.0.0.1:1";
    relay.set_pk(jvq_common::pb::SharedBytes(server.vouch(req.id, device.identity().sign_pk)));
    relay.webrtc_sdp_answer = std::move(answer);
    return m;
  });
  const std::string peer = device.id() + "@" + rs->address() + "?key=" + rs->public_key();
  auto state = login(peer);
  state->value.relay_required = true;
  state->value.websocket_mode = true;
  auto options = quick();
  options.connect.peer.key_exchange = {15000, 15000};
  // The answerer gathers through coturn before it answers: one request waits for that.
  options.connect.attempt_ms = 15000;
  auto r =
      run_async(io, client_start(peer, "", "", msg::RendezvousConnType::TERMINAL, state, options),
                std::chrono::seconds(60));
  answerer.stop();
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->kind, "WebRTC");
  EXPECT_FALSE(r->direct);
  EXPECT_FALSE(r->update_direct_failures);
  auto rtc = r->stream.webrtc_handle();
  ASSERT_TRUE(rtc);
  EXPECT_TRUE(rtc->relay_only());
  auto pair = run_async(io, rtc->selected_candidate_pair());
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->local_type, "relay");
  // One request, and it asked for a relay.
  auto sent = sent_punches(*rs);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].force_relay);
  EXPECT_FALSE(sent[0].webrtc_sdp_offer.empty());
  expect_echo(r->stream, device, 42);
}

}  // namespace
}  // namespace client
