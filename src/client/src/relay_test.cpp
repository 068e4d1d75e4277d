// The relay request against the rendezvous double (scripted answers) and the relay
// double, which pairs two connections by UUID and passes frames between them.
#include "client/relay.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <set>

#include "config/config_test_fixture.hpp"
#include "jvq_common/base/error_cause.hpp"
#include "jvq_common/base/uuid.hpp"
#include "jvq_common/transport/message_stream.hpp"
#include "jvq_common/transport/timeout.hpp"
#include "relay_server/relay_server.hpp"
#include "rendezvous_api/rendezvous_stream.hpp"
#include "rendezvous_server/rendezvous_server.hpp"
#include "testing/asio_run.hpp"

namespace client {
namespace {

namespace config = jvq_common::config;
namespace msg = jvq_common::msg;
using namespace std::chrono_literals;
using quillon_testing::RelayServer;
using quillon_testing::RendezvousServer;
using quillon_testing::run_async;
using Answer = RendezvousServer::RelayAnswer;

class Relay : public config::testing::ConfigTest {
 protected:
  RelayRequest request(const RendezvousServer& rs) const {
    RelayRequest r;
    r.peer_id = "123456789";
    r.relay_server = relay.address();
    r.rendezvous_server = rs.address();
    r.server_key = rs.public_key();
    r.secure = true;
    r.conn_type = msg::RendezvousConnType::TERMINAL;
    return r;
  }
  static RelayLimits quick() {
    RelayLimits l;
    l.connect_ms = 3000;
    l.answer_ms = 200;
    l.relay_connect_ms = 3000;
    l.secure = {3000, 3000};
    return l;
  }
  std::vector<std::string> attempt_lines() const {
    std::vector<std::string> out;
    for (const auto& e : logs->entries())
      if (e.message.find(" request relay attempt, id: ") != std::string::npos)
        out.push_back(e.message);
    return out;
  }
  std::vector<msg::RequestRelay> relay_requests_at(const RendezvousServer& rs) const {
    std::vector<msg::RequestRelay> out;
    for (const auto& c : rs.connections())
      for (const auto& m : c.requests)
        if (m.request_relay()) out.push_back(*m.request_relay());
    return out;
  }
  boost::asio::io_context io;
  RelayServer relay;
};

TEST_F(Relay, AcceptedThirdAttemptTiesBothServersWithItsUuidAndThePathCarriesFrames) {
  RendezvousServer rs(RendezvousServer::with([](auto& o) {
    o.relay_answers = {Answer::Silence, Answer::OtherKind, Answer::Accept};
  }));
  auto r = run_async(io, request_relay(request(rs), quick()));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_FALSE(r->stream_key()->has_value());

  EXPECT_EQ(rs.accepted(), 3u);
  auto asked = relay_requests_at(rs);
  ASSERT_EQ(asked.size(), 3u);
  std::set<std::string> uuids;
  for (const auto& a : asked) {
    uuids.insert(a.uuid);
    EXPECT_EQ(a.id, "123456789");
    EXPECT_EQ(a.relay_server, relay.address());
    EXPECT_TRUE(a.secure);
    EXPECT_EQ(a.conn_type, msg::RendezvousConnType::DEFAULT_CONN);
    EXPECT_TRUE(a.licence_key.empty());
    EXPECT_TRUE(jvq_common::Uuid::parse(a.uuid));
  }
  EXPECT_EQ(uuids.size(), 3u);
  auto lines = attempt_lines();
  ASSERT_EQ(lines.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(lines[i], "#" + std::to_string(i + 1) +
                            " request relay attempt, id: 123456789, uuid: " + asked[i].uuid +
                            ", relay_server: " + relay.address() + ", secure: true");
  }
  ASSERT_TRUE(quillon_testing::wait_until([&] { return relay.requests().size() == 1; }, 3s));
  const auto at_relay = relay.requests()[0];
  EXPECT_EQ(at_relay.uuid, asked[2].uuid);
  EXPECT_EQ(at_relay.licence_key, rs.public_key());
  EXPECT_EQ(at_relay.conn_type, msg::RendezvousConnType::TERMINAL);
  EXPECT_TRUE(at_relay.relay_server.empty());
  EXPECT_TRUE(at_relay.token.empty());
  EXPECT_FALSE(at_relay.secure);

  // The device side announces the same UUID; the relay splices the two.
  auto device = run_async(io, connect_relay(asked[2].uuid, relay.address(), "123456789", "", true,
                                            msg::RendezvousConnType::DEFAULT_CONN, quick()));
  ASSERT_TRUE(device) << device.error().message;
  ASSERT_TRUE(quillon_testing::wait_until([&] { return relay.paired() == 1; }, 3s));
  const std::vector<std::uint8_t> hello = {1, 2, 3};
  ASSERT_TRUE(run_async(io, jvq_common::stream_send_bytes(*r, hello)));
  auto got =
      run_async(io, jvq_common::stream_next_budgeted(*device, jvq_common::deadline_after_ms(3000)));
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(std::vector<std::uint8_t>((*got)->data(), (*got)->data() + (*got)->size()), hello);
}

TEST_F(Relay, RefusalFailsAtOnceAndSilenceRunsOutOfAttempts) {
  RendezvousServer refusing(RendezvousServer::with([](auto& o) {
    o.relay_answers = {Answer::Refuse};
    o.refuse_reason = "no relay for you";
  }));
  auto r = run_async(io, request_relay(request(refusing), quick()));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "no relay for you");
  EXPECT_EQ(refusing.accepted(), 1u);

  RendezvousServer silent(
      RendezvousServer::with([](auto& o) { o.relay_answers = {Answer::Silence}; }));
  auto t = run_async(io, request_relay(request(silent), quick()));
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().message, "Timeout");
  EXPECT_EQ(silent.accepted(), 3u);
  EXPECT_TRUE(relay.requests().empty());
}

TEST_F(Relay, TokenAndSwitchCodeTravelOnlyOverASecuredConnection) {
  RendezvousServer rs;
  {
    // No secret: the request goes out without a key exchange.
    auto r = run_async(io, request_relay(request(rs), quick()));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_FALSE(rs.connections().at(0).secured);
  }
  {
    auto req = request(rs);
    req.token = "secret-token";
    req.switch_code = "switch-digest";
    auto r = run_async(io, request_relay(req, quick()));
    ASSERT_TRUE(r) << r.error().message;
    const auto conn = rs.connections().at(1);
    EXPECT_TRUE(conn.secured);
    ASSERT_EQ(conn.requests.size(), 1u);
    EXPECT_EQ(conn.requests[0].request_relay()->token, "secret-token");
    EXPECT_EQ(conn.requests[0].request_relay()->switch_code, "switch-digest");
  }
  {
    // An empty key text is the build's key, which this server's signature does not
    // match: nothing is sent.
    auto req = request(rs);
    req.server_key.clear();
    req.token = "secret-token";
    auto r = run_async(io, request_relay(req, quick()));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Signature mismatch in key exchange");
    EXPECT_TRUE(rs.connections().at(2).requests.empty());
  }
  RendezvousServer plain(
      RendezvousServer::with([](auto& o) { o.hello = RendezvousServer::Hello::HealthCheckFirst; }));
  auto req = request(plain);
  req.switch_code = "switch-digest";
  auto r = run_async(io, request_relay(req, quick()));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, kServerSkippedKeyExchange);
  EXPECT_TRUE(plain.connections().at(0).requests.empty());
}

TEST_F(Relay, UnreachableServersAreReportedWithTheirCause) {
  RendezvousServer rs;
  auto req = request(rs);
  const quillon_testing::HeldPort refused_rs, refused_relay;  // held and never listening
  req.rendezvous_server = refused_rs.address();
  auto r = run_async(io, request_relay(req, quick()));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Failed to connect to rendezvous server");
  EXPECT_TRUE(jvq_common::is_connect_failed(r.error()));
  ASSERT_NE(jvq_common::error_cause(r.error()), nullptr);
  EXPECT_FALSE(jvq_common::error_cause(r.error())->message.empty());

  auto req2 = request(rs);
  req2.relay_server = refused_relay.address();
  auto c = run_async(io, request_relay(req2, quick()));
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().message, "Failed to connect to relay server");
  EXPECT_TRUE(jvq_common::is_connect_failed(c.error()));
  EXPECT_NE(jvq_common::error_cause(c.error()), nullptr);
}

}  // namespace
}  // namespace client
