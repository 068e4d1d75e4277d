// Securing rendezvous connections and the health check, against our rendezvous server
// double (which signs its key exchange with a throw-away key).
#include "client/rendezvous.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include "rendezvous_api/rendezvous_stream.hpp"
#include "config/config_test_fixture.hpp"
#include "jvq_common/config/options.hpp"
#include "jvq_common/transport/message_stream.hpp"
#include "jvq_common/transport/tcp.hpp"
#include "rendezvous_server/rendezvous_server.hpp"
#include "testing/asio_run.hpp"

namespace client {
namespace {

namespace config = jvq_common::config;
using namespace std::chrono_literals;
using quillon_testing::RendezvousServer;
using quillon_testing::run_async;
using Hello = RendezvousServer::Hello;

class Rendezvous : public config::testing::ConfigTest {
 protected:
  ConnStream connect(const RendezvousServer& server) {
    auto s = run_async(io, jvq_common::connect_framed_tcp(server.address(), {}, 5000));
    if (!s) throw std::runtime_error(s.error().message);
    return std::move(*s);
  }
  [[nodiscard]] Result<void> health(const RendezvousServer& server, HealthCheckLimits limits,
                                    std::chrono::milliseconds limit = 10s) {
    auto strand = asio::make_strand(io);
    auto [handle, receiver] = make_stop_signal(strand);
    keep = std::make_unique<HealthCheckStop>(std::move(handle));
    return run_async(io, health_check_task(server.address(), "hc-token", receiver, limits), limit);
  }
  static HealthCheckLimits quick(std::int64_t keep_alive_ms) {
    HealthCheckLimits l;
    l.connect_ms = 3000;
    l.tick_ms = 20;
    l.initial_keep_alive_ms = keep_alive_ms;
    l.secure = {3000, 3000};
    return l;
  }
  asio::io_context io;
  std::unique_ptr<HealthCheckStop> keep;
};

TEST_F(Rendezvous, SecuringUsesTheGivenKeyOrTheBuildsAndRefusesAServerThatSkipsIt) {
  RendezvousServer good;
  {
    auto s = connect(good);
    auto r = run_async(io, secure_rendezvous_unless_websocket(s, good.public_key()));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_TRUE(s.stream_key()->has_value());
  }
  {
    // An empty key text is the build's key, which the double's signature does not match.
    auto s = connect(good);
    auto r = run_async(io, secure_rendezvous_unless_websocket(s, ""));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Signature mismatch in key exchange");
    EXPECT_FALSE(s.stream_key()->has_value());
  }
  EXPECT_EQ(rendezvous_key_or_builtin(""), rendezvous_api::builtin_rendezvous_key());
  EXPECT_EQ(rendezvous_key_or_builtin("abc"), "abc");

  const struct {
    Hello hello;
    std::string_view error;
  } plain_cases[] = {{Hello::HealthCheckFirst, kServerSkippedKeyExchange},
                     {Hello::NoHello, "deadline has elapsed"}};
  for (const auto& c : plain_cases) {
    RendezvousServer plain(RendezvousServer::with([&](auto& o) { o.hello = c.hello; }));
    auto s = connect(plain);
    auto r = run_async(io, secure_rendezvous_unless_websocket(s, plain.public_key(), {300, 300}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.error);
    EXPECT_FALSE(s.stream_key()->has_value());
  }
  // Plain TCP is never taken for TLS, also with WebSocket mode on.
  ASSERT_TRUE(config::set_text(config::keys::kAllowWebsocket, "Y"));
  auto s = connect(good);
  EXPECT_FALSE(s.connection_info().tls);
}

TEST_F(Rendezvous, RawFrameGoesOutInClearAndKeepsTheKeysSequence) {
  RendezvousServer server(RendezvousServer::with([](auto& o) { o.keep_alive = 5; }));
  auto s = connect(server);
  ASSERT_TRUE(run_async(io, secure_rendezvous_unless_websocket(s, server.public_key())));
  const auto seq = (*s.stream_key())->send_seq();
  ASSERT_TRUE(run_async(io, send_raw_frame(s, {})));
  EXPECT_EQ((*s.stream_key())->send_seq(), seq);
  // The stream still speaks sealed frames the server opens: a health check is answered.
  jvq_common::RendezvousMessage hc;
  hc.mutable_hc().token = "t";
  ASSERT_TRUE(run_async(io, jvq_common::stream_send_msg(s, hc)));
  auto answer = run_async(io, rendezvous_api::next_rendezvous_message(s, 3000));
  ASSERT_TRUE(answer && answer->register_pk_response());
  EXPECT_EQ(answer->register_pk_response()->keep_alive, 5);
  ASSERT_TRUE(quillon_testing::wait_until(
      [&] { return server.connections().at(0).empty_frames == 1; }, 3s));
}

TEST_F(Rendezvous, HealthCheckSpawnsOnlyWhenAskedWithServerAndToken) {
  const struct {
    HealthCheckParams p;
    bool spawned;
  } cases[] = {
      {{"127.0.0.1:9", "t", 1}, true},  {{"127.0.0.1:9", "t", -3}, true},
      {{"127.0.0.1:9", "t", 0}, false}, {{"", "t", 1}, false},
      {{"127.0.0.1:9", "", 1}, false},
  };
  for (const auto& c : cases) {
    HealthCheckLimits l = quick(1000);
    l.connect_ms = 200;
    EXPECT_EQ(spawn_health_check(io.get_executor(), c.p, l).has_value(), c.spawned)
        << c.p.rendezvous_server;
  }
  io.run_for(1s);
}

TEST_F(Rendezvous, HealthCheckAnswersHeartbeatsAndTimesOutAfterTheServersKeepAlive) {
  RendezvousServer server(RendezvousServer::with([](auto& o) {
    o.keep_alive = 1;  // 1.5 s without a frame ends the check
    o.heartbeats = 3;
  }));
  ASSERT_TRUE(config::set_text(config::keys::kKey, server.public_key()));
  const auto start = std::chrono::steady_clock::now();
  auto r = health(server, quick(60000));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "HC connection is timeout");
  EXPECT_GE(took, 1500ms);
  EXPECT_LT(took, 5s);
  auto conns = server.connections();
  ASSERT_EQ(conns.size(), 1u);
  EXPECT_TRUE(conns[0].secured);
  ASSERT_EQ(conns[0].requests.size(), 1u);
  ASSERT_TRUE(conns[0].requests[0].hc());
  EXPECT_EQ(conns[0].requests[0].hc()->token, "hc-token");
  EXPECT_EQ(conns[0].empty_frames, 3u);
  bool logged = false;
  for (const auto& e : logs->entries()) logged |= e.message == "keep_alive: 1000ms";
  EXPECT_TRUE(logged);
}

TEST_F(Rendezvous, SilentServerEndsTheCheckAfterOneAndAHalfKeepAlives) {
  RendezvousServer server(RendezvousServer::with([](auto& o) { o.mute = true; }));
  ASSERT_TRUE(config::set_text(config::keys::kKey, server.public_key()));
  const auto start = std::chrono::steady_clock::now();
  auto r = health(server, quick(400));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "HC connection is timeout");
  EXPECT_GE(took, 600ms);
  EXPECT_LT(took, 3s);
}

TEST_F(Rendezvous, HealthCheckEndsOnTheServersCloseAndOnAFailedSecuring) {
  auto server =
      std::make_unique<RendezvousServer>(RendezvousServer::with([](auto& o) { o.mute = true; }));
  ASSERT_TRUE(config::set_text(config::keys::kKey, server->public_key()));
  std::thread closer([&] {
    quillon_testing::wait_until([&] {
      return !server->connections().empty() && !server->connections()[0].requests.empty();
    });
    server.reset();
  });
  auto r = health(*server, quick(60000));
  closer.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Rendezvous connection is reset by the peer");

  RendezvousServer plain(
      RendezvousServer::with([](auto& o) { o.hello = Hello::HealthCheckFirst; }));
  HealthCheckLimits l = quick(60000);
  l.secure = {300, 300};
  auto refused = health(plain, l);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, kServerSkippedKeyExchange);
  EXPECT_TRUE(plain.connections().at(0).requests.empty());  // the token never left
}

TEST_F(Rendezvous, DroppingTheLastHandleEndsTheCheckAtOnce) {
  RendezvousServer server(RendezvousServer::with([](auto& o) { o.mute = true; }));
  ASSERT_TRUE(config::set_text(config::keys::kKey, server.public_key()));
  auto strand = asio::make_strand(io);
  auto [handle, receiver] = make_stop_signal(strand);
  auto first = std::make_optional<HealthCheckStop>(std::move(handle));
  auto second = std::make_optional<HealthCheckStop>(*first);
  std::optional<Result<void>> result;
  asio::co_spawn(
      strand,
      [&]() -> asio::awaitable<void> {
        result = co_await health_check_task(server.address(), "tok", receiver, quick(60000));
      },
      asio::detached);
  ASSERT_TRUE(quillon_testing::wait_until([&] {
    io.run_for(10ms);
    return !server.connections().empty() && !server.connections()[0].requests.empty();
  }));
  first.reset();
  io.run_for(100ms);
  EXPECT_FALSE(result);  // a copy is still held
  second.reset();
  const auto start = std::chrono::steady_clock::now();
  while (!result && std::chrono::steady_clock::now() - start < 3s) io.run_for(10ms);
  ASSERT_TRUE(result);
  EXPECT_TRUE(*result);
  bool logged = false;
  for (const auto& e : logs->entries())
    logged |= e.message == "HC connection is closed as controlling connection exits";
  EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace client
