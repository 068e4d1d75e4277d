// Port forwards through the real bridge: a loopback echo server reached through a rule,
// rules to other hosts refused; and the peer's chat echo and voice call.
#include <gtest/gtest.h>

#include <chrono>

#include "jvq_common/base/fs.hpp"
#include "jvq_common/peer_config/peer_config.hpp"
#include "loopback/probe_testing.hpp"
#include "testing/tcp_echo.hpp"

namespace core_standin::loopback {
namespace {

using testing::LoopbackCore;
using testing::Probe;
using testing::ProbeOptions;

using quillon_testing::EchoServer;
using quillon_testing::round_trip;

template <class T>
bool fails(Probe& p, QFuture<T> f) {
  p.wait([&] { return f.isFinished(); });
  try {
    f.waitForFinished();
  } catch (...) {
    return true;
  }
  return false;
}

TEST(LoopbackForward, ARuleCarriesLoopbackTcpAndOthersAreRefused) {
  LoopbackCore lc(R"({"peers": [{"id": "fw"}]})");
  EchoServer echo;
  quillon_testing::HeldPort local;
  Probe p("fw", ProbeOptions{.port_forward = true});
  p.open();
  ASSERT_TRUE(p.next("peer_info"));
  ASSERT_FALSE(
      fails(p, p.impl.sessionAddPortForward(p.id, local.port(), " localhost ", echo.port())));
  EXPECT_EQ(round_trip(local.port(), "through the forward"), "through the forward");
  EXPECT_EQ(round_trip(local.port(), std::string(200'000, 'x')), std::string(200'000, 'x'));
  ASSERT_TRUE(quillon_testing::wait_until(
      [] { return jvq_common::load_peer_config("fw").port_forwards.size() == 1; }));
  auto stored = jvq_common::load_peer_config("fw").port_forwards.at(0);
  EXPECT_EQ(stored.local_port, local.port());
  EXPECT_EQ(stored.remote_host, "localhost");
  EXPECT_EQ(stored.remote_port, echo.port());
  auto doc = nlohmann::json::parse(p.impl.mainGetPeerSync("fw").toStdString());
  EXPECT_EQ(
      doc["port_forwards"],
      nlohmann::json::array({nlohmann::json::array({local.port(), "localhost", echo.port()})}));
  EXPECT_EQ(doc["info"]["hostname"], "loopback");

  quillon_testing::HeldPort other;
  for (const char* host : {"192.0.2.1", "example.com", "0.0.0.0", "127.0.0.1.example"}) {
    SCOPED_TRACE(host);
    EXPECT_TRUE(fails(p, p.impl.sessionAddPortForward(p.id, other.port(), host, echo.port())));
  }
  EXPECT_TRUE(fails(p, p.impl.sessionAddPortForward(p.id, 0, "localhost", echo.port())));
  EXPECT_TRUE(fails(p, p.impl.sessionAddPortForward(p.id, other.port(), "localhost", 70000)));
  EXPECT_EQ(round_trip(other.port(), "x"), "") << "no listener for a refused rule";
  EXPECT_EQ(jvq_common::load_peer_config("fw").port_forwards.size(), 1u);

  // The stored rule listens again on the next connection; removing it ends that.
  p.await(p.impl.sessionClose(p.id));
  EXPECT_TRUE(quillon_testing::wait_until([&] { return round_trip(local.port(), "x").empty(); }))
      << "closed with the session";
  Probe again("fw", ProbeOptions{.port_forward = true});
  again.open();
  ASSERT_TRUE(again.next("peer_info"));
  EXPECT_EQ(round_trip(local.port(), "again"), "again");
  ASSERT_FALSE(fails(again, again.impl.sessionRemovePortForward(again.id, local.port())));
  EXPECT_TRUE(quillon_testing::wait_until([&] { return round_trip(local.port(), "x").empty(); }));
  EXPECT_TRUE(quillon_testing::wait_until(
      [] { return jvq_common::load_peer_config("fw").port_forwards.empty(); }));
  EXPECT_EQ(nlohmann::json::parse(again.impl.mainGetPeerSync("fw").toStdString())["port_forwards"],
            nlohmann::json::array());
}

TEST(LoopbackForward, ChatIsEchoedAndVoiceCallsAreTaken) {
  LoopbackCore lc(R"({"peers": [{"id": "talk"}]})");
  Probe p("talk");
  p.open();
  ASSERT_TRUE(p.next("peer_info"));
  p.await(p.impl.sessionSendChat(p.id, "hello peer"));
  auto chat = p.next("chat_client_mode");
  ASSERT_TRUE(chat);
  EXPECT_EQ((*chat)["text"], "hello peer");
  p.await(p.impl.sessionRequestVoiceCall(p.id));
  EXPECT_TRUE(p.next("on_voice_call_waiting"));
  EXPECT_TRUE(p.next("on_voice_call_started"));
  p.await(p.impl.sessionCloseVoiceCall(p.id));
  EXPECT_TRUE(p.next("on_voice_call_closed"));
}

}  // namespace
}  // namespace core_standin::loopback
