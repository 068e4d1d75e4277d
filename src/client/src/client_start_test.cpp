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
#include "jvq_common/config/local_config.hpp"
#include "jvq_common/config/options.hpp"
#include "jvq_common/transport/timeout.hpp"
#include "jvq_common/transport/message_stream.hpp"
#include "jvq_common/codec/peer_addr.hpp"
#include "jvq_webrtc/webrtc_stream.hpp"
#include "rendezvous_server/rendezvous_server.hpp"
#include "testing/asio_run.hpp"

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
    ASSERT_TRUE(config::set_local_option("enable-ipv6-punch", "N"));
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
  std::unique_ptr<RendezvousServer> rendezvous_for(const DeviceDouble& device, bool udp, bool answer_udp = false) {
    std::unique_ptr<RendezvousServer> rs;
    auto* self = &rs;
    rs = std::make_unique<RendezvousServer>(RendezvousServer::with([self, &device, udp, answer_udp](auto& o) {
      o.udp = udp;
      o.punch = [self, &device, answer_udp](const msg::PunchHoleRequest& req) {
        auto m = (*self)->lan_answer(req.id, device.port(), device.identity().sign_pk);
        m.mutable_punch_hole_response().is_udp = answer_udp;
        return std::vector<msg::RendezvousMessage>{m};
      };
    }));
    return rs;
  }
  static std::size_t punch_requests(const RendezvousServer& rs) {
    std::size_t n = 0;
    for (const auto& c : rs.connections())
      for (const auto& m : c.requests) n += m.punch_hole_request() ? 1 : 0;
    return n;
  }
  boost::asio::io_context io;
};

TEST_F(ClientStart, IpAddressesAreDialledDirectly) {
  DeviceDouble device;
  const std::string peer = "127.0.0.1:" + std::to_string(device.port());
  auto r = run_async(io, client_start(peer, "", "", msg::RendezvousConnType::TERMINAL, login(peer), quick()));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->kind, "TCP");
  EXPECT_TRUE(r->direct);
  EXPECT_FALSE(r->peer_pk);
  EXPECT_EQ(r->feedback, 0);
  EXPECT_EQ(r->rendezvous_server, "");
  EXPECT_FALSE(r->update_direct_failures);
  // The device double records the connection on its own thread.
  for (int i = 0; i < 500 && device.connections().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(device.connections().size(), 1u);

  // A bare address gets port 21118, and the failure is the connection's.
  r = run_async(io, client_start("127.0.0.1", "", "", msg::RendezvousConnType::TERMINAL, login("127.0.0.1"), quick()));
  ASSERT_FALSE(r);
}

TEST_F(ClientStart, IncomingOnlyRefusesAtOnce) {
  {
    std::unique_lock lk(HARD_SETTINGS().mu);
    HARD_SETTINGS().values["conn-type"] = "incoming";
  }
  auto r = run_async(io, client_start("123456789", "", "", msg::RendezvousConnType::TERMINAL, login("123456789"), quick()));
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
  r = run_async(io, client_start("123456789", "", "", msg::RendezvousConnType::DEFAULT_CONN, login("123456789"), quick()));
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
  auto r = run_async(io, client_start(peer, "", "", msg::RendezvousConnType::TERMINAL, state, quick()));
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
  auto r = run_async(io, client_start(peer, "", "", msg::RendezvousConnType::TERMINAL, login(peer), options),
                     std::chrono::seconds(40));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->kind, "UDP");
  EXPECT_TRUE(r->direct);
  ASSERT_TRUE(r->peer_pk);
  EXPECT_TRUE(r->stream.stream_key()->has_value());
  // The device echoes over the keyed KCP stream (whose sends go out while `io` runs).
  jvq_common::PeerMessage ping;
  ping.set_number(7);
  ASSERT_TRUE(run_async(io, jvq_common::stream_send_msg(r->stream, ping)));
  auto echo = run_async(io, jvq_common::next_peer_message(r->stream, jvq_common::deadline_after_ms(10000)));
  ASSERT_TRUE(echo && *echo);
  EXPECT_EQ(**echo, ping);
  EXPECT_TRUE(device.wait_keyed(1));
  EXPECT_EQ(device.connections().size(), 1u);
}

TEST_F(ClientStart, OneRequestWithoutUdpAndWebRtc) {
  ASSERT_TRUE(config::set_local_option("enable-udp-punch", "N"));
  DeviceDouble device;
  auto rs = rendezvous_for(device, false);
  const std::string peer = device.id() + "@" + rs->address() + "?key=" + rs->public_key();
  auto r = run_async(io, client_start(peer, "", "", msg::RendezvousConnType::TERMINAL, login(peer), quick()));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->kind, "TCP");
  EXPECT_EQ(rs->accepted(), 1u);
  EXPECT_EQ(punch_requests(*rs), 1u);
}

TEST_F(ClientStart, WebRtcOffererOnlyWhenEveryConditionHolds) {
  ASSERT_TRUE(config::set_local_option("enable-udp-punch", "N"));
  DeviceDouble device;
  auto rs = rendezvous_for(device, false);
  const std::string peer = device.id() + "@" + rs->address() + "?key=" + rs->public_key();
  int made = 0;
  auto options = quick();
  options.make_offerer = [&](bool) -> boost::asio::awaitable<jvq_common::Result<std::shared_ptr<WebRtcOfferer>>> {
    ++made;
    co_return jvq_common::fail("no stack here");
  };
  ASSERT_TRUE(config::set_option("vqk-native-webrtc", "y"));
  auto r = run_async(io, client_start(peer, "", "", msg::RendezvousConnType::TERMINAL, login(peer), options));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(made, 0);
  ASSERT_TRUE(config::set_option("vqk-native-webrtc", "Y"));
  r = run_async(io, client_start(peer, "", "", msg::RendezvousConnType::TERMINAL, login(peer), options));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(made, 1);
  EXPECT_TRUE(logs->contains("webrtc offerer setup failed: no stack here"));
}

// The device's side of WebRTC played with the real transport: the punch answer carries
// the answer of a stream set up from the client's offer, with that stream's candidates
// pushed before it; the client's candidates that the bridge sends are handed to it; the
// device double serves the stream once it opens.
TEST_F(ClientStart, WebRtcWinsTheRaceOverTheRealStreamPair) {
  ASSERT_TRUE(config::set_local_option("enable-udp-punch", "N"));
  ASSERT_TRUE(config::set_option("vqk-native-webrtc", "Y"));
  // The fallback (the plain request, the TCP attempt) waits long enough for WebRTC to win.
  ASSERT_TRUE(config::set_local_option("relay-fallback-delay", "60"));
  jvq_webrtc::set_gather_addresses({"127.0.0.1"});
  jvq_webrtc::install_webrtc_connector();

  DeviceDouble device;
  struct Answerer {
    std::mutex mu;
    std::unique_ptr<jvq_common::WebRtcStream> stream;  // a second handle, for candidates
    std::string session_key;
  };
  auto answerer = std::make_shared<Answerer>();
  std::unique_ptr<RendezvousServer> rs;
  rs = std::make_unique<RendezvousServer>(RendezvousServer::with([&](auto& o) {
    o.punch = [&rs, &device, answerer](const msg::PunchHoleRequest& req) {
      std::vector<msg::RendezvousMessage> out;
      auto m = rs->lan_answer(req.id, device.port(), device.identity().sign_pk);
      auto& r = m.mutable_punch_hole_response();
      if (!req.webrtc_sdp_offer.empty()) {
        // The answering stream leaves work bound to the context it was made on until its
        // association ends, which may be after this test: that context is never destroyed.
        static auto* own = new boost::asio::io_context;
        static std::mutex own_mu;
        std::lock_guard own_lock(own_mu);
        auto answered = run_async(*own, jvq_common::webrtc_stream_connect(req.webrtc_sdp_offer, 18000));
        if (answered) {
          auto* rtc = answered->webrtc();
          std::lock_guard lk(answerer->mu);
          answerer->stream = rtc->clone();
          answerer->session_key = rtc->fingerprint();
          r.webrtc_sdp_answer = rtc->local_endpoint();
          // Gathering on loopback ends quickly; whatever came by then goes first.
          const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
          for (;;) {
            auto poll = rtc->next_local_candidate();
            if (poll.candidate) {
              msg::RendezvousMessage c;
              c.mutable_ice_candidate().id = req.id;
              c.mutable_ice_candidate().session_key = answerer->session_key;
              c.mutable_ice_candidate().candidate = *poll.candidate;
              out.push_back(std::move(c));
            } else if (poll.ended || std::chrono::steady_clock::now() > until) {
              break;
            } else {
              std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
          }
          device.serve(std::move(*answered));
        }
      }
      out.push_back(std::move(m));
      return out;
    };
  }));
  // The client's candidates, as the rendezvous double recorded them, reach the answerer.
  std::atomic<bool> done{false};
  std::thread forward([&] {
    boost::asio::io_context own;
    std::size_t handed = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done && std::chrono::steady_clock::now() < until) {
      std::vector<std::string> fresh;
      std::size_t seen = 0;
      for (const auto& c : rs->connections())
        for (const auto& m : c.requests)
          if (m.ice_candidate() && seen++ >= handed) fresh.push_back(m.ice_candidate()->candidate);
      handed += fresh.size();
      std::lock_guard lk(answerer->mu);
      for (auto& c : fresh)
        if (answerer->stream) (void)run_async(own, answerer->stream->add_remote_candidate(c));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  const std::string peer = device.id() + "@" + rs->address() + "?key=" + rs->public_key();
  auto options = quick();
  options.connect.peer.key_exchange = {15000, 15000};
  auto r = run_async(io, client_start(peer, "", "", msg::RendezvousConnType::TERMINAL, login(peer), options),
                     std::chrono::seconds(60));
  done = true;
  forward.join();
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->kind, "WebRTC");
  EXPECT_TRUE(r->direct);  // host candidates on loopback
  ASSERT_TRUE(r->stream.webrtc());
  EXPECT_TRUE(r->stream.webrtc()->secured());
  ASSERT_TRUE(r->peer_pk);
  // The device keyed the WebRTC connection and echoes over it.
  jvq_common::PeerMessage ping;
  ping.set_number(42);
  ASSERT_TRUE(run_async(io, jvq_common::stream_send_msg(r->stream, ping)));
  auto echo = run_async(io, jvq_common::next_peer_message(r->stream, jvq_common::deadline_after_ms(30000)),
                        std::chrono::seconds(40));
  ASSERT_TRUE(echo && *echo);
  EXPECT_EQ(**echo, ping);
  EXPECT_TRUE(device.wait_keyed(1));
}

}  // namespace
}  // namespace client
