// The session client's entry: direct dialling of addresses, the incoming-only refusal,
// and a device ID reached through the rendezvous double (with its UDP NAT answers) and
// the device double, once or with the full and plain requests raced.
#include "client/client_start.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <thread>

#include "config/config_test_fixture.hpp"
#include "device_double/device_double.hpp"
#include "jvq_common/config/local_config.hpp"
#include "jvq_common/config/options.hpp"
#include "jvq_common/peer_addr.hpp"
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
  // A rendezvous double that points every punch request at `device`.
  std::unique_ptr<RendezvousServer> rendezvous_for(const DeviceDouble& device, bool udp) {
    std::unique_ptr<RendezvousServer> rs;
    auto* self = &rs;
    rs = std::make_unique<RendezvousServer>(RendezvousServer::with([self, &device, udp](auto& o) {
      o.udp = udp;
      o.punch = [self, &device](const msg::PunchHoleRequest& req) {
        msg::RendezvousMessage m;
        auto& r = m.mutable_punch_hole_response();
        r.socket_addr = jvq_common::pb::SharedBytes(
            jvq_common::encode_peer_addr(jvq_common::SocketAddr::v4({127, 0, 0, 1}, device.port())));
        r.pk = jvq_common::pb::SharedBytes((*self)->vouch(req.id, device.identity().sign_pk));
        r.set_is_local(true);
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
  EXPECT_GE(rs->accepted(), 2u);  // two requests started together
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

}  // namespace
}  // namespace client
