// The client side of the rendezvous key exchange against our server double, which runs
// the server half with a throw-away key; and next_rendezvous_message on a plain pair.
#include "rendezvous_api/rendezvous_stream.hpp"

#include <sodium.h>

#include <gtest/gtest.h>

#include <deque>

#include "jvq_common/base/log.hpp"
#include "jvq_common/transport/message_stream.hpp"
#include "jvq_common/transport/tcp.hpp"
#include "rendezvous_server/rendezvous_server.hpp"
#include "testing/asio_run.hpp"
#include "testing/fail_stream.hpp"
#include "testing/stream_pair.hpp"

namespace rendezvous_api {
namespace {

using quillon_testing::RendezvousServer;
using quillon_testing::run_async;
using Params = RendezvousServer::Params;

class KeyExchange : public ::testing::Test {
 protected:
  jvq_common::ConnStream connect(const RendezvousServer& server) {
    auto s = run_async(io, jvq_common::connect_framed_tcp(server.address(), {}, 5000));
    if (!s) throw std::runtime_error(s.error().message);
    return std::move(*s);
  }
  // One TestNatRequest and its answer over the (now encrypted) stream.
  std::optional<RendezvousMessage> round_trip(jvq_common::ConnStream& s) {
    RendezvousMessage m;
    m.mutable_test_nat_request().serial = 9;
    if (!run_async(io, jvq_common::stream_send_msg(s, m))) return std::nullopt;
    return run_async(io, next_rendezvous_message(s, 5000));
  }
  boost::asio::io_context io;
};

TEST_F(KeyExchange, ServerAnswersAndChecks) {
  struct Case {
    const char* name;
    RendezvousServer::Options options;
    std::optional<std::string> error;  // none: secured
    std::uint32_t answered_version = 1;
  };
  auto opts = [](auto f) {
    RendezvousServer::Options o;
    f(o);
    return o;
  };
  const Case cases[] = {
      {"version 1", {}, std::nullopt, 1},
      {"version 0", opts([](auto& o) { o.version = 0; }), std::nullopt, 0},
      {"version 7 is answered with 1", opts([](auto& o) { o.version = 7; }), std::nullopt, 1},
      {"valid signed parameters", opts([](auto& o) {
         o.params_mark = true;
         o.params = Params::Valid;
       }),
       std::nullopt, 1},
      {"parameters without the mark", opts([](auto& o) { o.params = Params::Valid; }), std::nullopt,
       1},
      {"signed by another key", opts([](auto& o) { o.wrong_signing_key = true; }),
       "Signature mismatch in key exchange"},
      {"two keys", opts([](auto& o) { o.key_copies = 2; }),
       "Handshake failed: invalid key exchange message"},
      {"no keys", opts([](auto& o) { o.key_copies = 0; }),
       "Handshake failed: invalid key exchange message"},
      {"mark without parameters", opts([](auto& o) { o.params_mark = true; }),
       "Missing or invalid signed key exchange parameters"},
      {"other label", opts([](auto& o) { o.params = Params::WrongLabel; }),
       "Missing or invalid signed key exchange parameters"},
      {"short parameters", opts([](auto& o) { o.params = Params::Short; }),
       "Missing or invalid signed key exchange parameters"},
      {"parameters signed by another key", opts([](auto& o) { o.params = Params::Unsigned; }),
       "Missing or invalid signed key exchange parameters"},
      {"other version signed", opts([](auto& o) { o.params = Params::WrongVersion; }),
       "Key exchange version or public key does not match its signature"},
      {"other key signed", opts([](auto& o) {
         o.params_mark = true;
         o.params = Params::WrongKey;
       }),
       "Key exchange version or public key does not match its signature"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RendezvousServer server(c.options);
    auto s = connect(server);
    auto r = run_async(io, secure_key_exchange(s, server.public_key(), false));
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, *c.error);
      EXPECT_FALSE(s.stream_key()->has_value());
      continue;
    }
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_TRUE(*r);
    ASSERT_TRUE(s.stream_key()->has_value());
    auto answer = round_trip(s);  // both ends derived the same keys
    ASSERT_TRUE(answer && answer->test_nat_response());
    auto conns = server.connections();
    ASSERT_EQ(conns.size(), 1u);
    EXPECT_TRUE(conns[0].secured);
    EXPECT_EQ(conns[0].client_keys, 2u);
    EXPECT_EQ(conns[0].client_version, c.answered_version);
    ASSERT_EQ(conns[0].requests.size(), 1u);
    EXPECT_EQ(conns[0].requests[0].test_nat_request()->serial, 9);
  }
}

// Every read and write of the exchange and of a first request over the secured stream
// fails once in turn: no such run ends secured with an answer.
TEST_F(KeyExchange, EveryFailedReadOrWriteFailsTheExchange) {
  RendezvousServer server;
  auto target = jvq_common::split_socket_target(server.address());
  ASSERT_TRUE(target);
  jvq_common::tcp::endpoint ep(boost::asio::ip::make_address(target->first), target->second);
  auto runs = quillon_testing::run_every_failure(
      [&](const std::shared_ptr<quillon_testing::FailCounter>& counter) {
        auto sock = run_async(
            io, jvq_common::connect_tcp_timeout(5000, jvq_common::unspecified_like(ep), ep));
        if (!sock) return false;
        auto le = sock->local_endpoint();
        jvq_common::ConnStream s(std::make_unique<jvq_common::TcpTransport>(
            std::make_unique<quillon_testing::FailByteStream>(
                jvq_common::make_tcp_byte_stream(std::move(*sock)), counter),
            le));
        auto r = run_async(io, secure_key_exchange(s, server.public_key(), false));
        if (!r || !*r) return false;
        auto answer = round_trip(s);
        return answer && answer->test_nat_response();
      });
  EXPECT_GE(runs, 4u);  // the server's key, our answer, the request, its reply
}

TEST_F(KeyExchange, AnotherFirstMessageLeavesTheStreamUnsecured) {
  RendezvousServer server(RendezvousServer::with(
      [&](auto& o) { o.hello = RendezvousServer::Hello::HealthCheckFirst; }));
  auto s = connect(server);
  auto r = run_async(io, secure_key_exchange(s, server.public_key(), true));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_FALSE(*r);
  EXPECT_FALSE(s.stream_key()->has_value());
  // The HealthCheck was consumed; the next message is the answer to our request.
  auto answer = round_trip(s);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->test_nat_response());
}

// The server's first frame comes before any key: one over the pre-key bound is not
// read whole; the stream ends unsecured.
TEST_F(KeyExchange, AFirstFrameOverThePreKeyBoundIsNotRead) {
  boost::asio::ip::tcp::acceptor acceptor(io);
  auto pair = quillon_testing::connect_loopback_pair(io, acceptor);
  ASSERT_TRUE(pair) << pair.error().message;
  auto server_side = quillon_testing::framed(std::move(pair->server));
  RendezvousMessage kx;
  kx.mutable_key_exchange().keys.push_back(
      jvq_common::pb::SharedBytes(std::vector<std::uint8_t>(jvq_common::kPreKeyMaxFrameLen, 7)));
  ASSERT_TRUE(run_async(io, jvq_common::stream_send_msg(server_side, kx)));
  auto r = run_async(io, secure_key_exchange(pair->client, RendezvousServer().public_key(), false));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_FALSE(*r);
  auto after = run_async(io, jvq_common::stream_poll_next(pair->client));
  ASSERT_TRUE(after);
  EXPECT_FALSE(*after) << "the stream ended at the refused frame";
}

TEST_F(KeyExchange, SilentServerTimesOut) {
  RendezvousServer server(
      RendezvousServer::with([&](auto& o) { o.hello = RendezvousServer::Hello::Silence; }));
  auto s = connect(server);
  auto r =
      run_async(io, secure_key_exchange(s, server.public_key(), false,
                                        KeyExchangeLimits{.receive_ms = 200, .send_ms = 18000}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "deadline has elapsed");
}

TEST_F(KeyExchange, BadServerKeyFailsBeforeReading) {
  RendezvousServer server(
      RendezvousServer::with([&](auto& o) { o.hello = RendezvousServer::Hello::Silence; }));
  std::array<std::uint8_t, 31> short_key{};
  char b64[64];
  sodium_bin2base64(b64, sizeof b64, short_key.data(), short_key.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  for (std::string key :
       {std::string(b64), std::string("not base64!"), std::string(server.public_key() + "\n")}) {
    auto s = connect(server);
    // A silent server would make any read wait for the full limit.
    const auto start = std::chrono::steady_clock::now();
    auto r = run_async(io, secure_key_exchange(s, key, false));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Handshake failed: invalid public key from rendezvous server");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
}

TEST_F(KeyExchange, SuccessIsLoggedOnlyWhenAsked) {
  auto sink = std::make_shared<jvq_common::log::MemorySink>();
  jvq_common::log::install_sink(sink, true);
  for (bool log_it : {false, true}) {
    RendezvousServer server;
    auto s = connect(server);
    ASSERT_TRUE(run_async(io, secure_key_exchange(s, server.public_key(), log_it)).value_or(false));
  }
  jvq_common::log::install_sink(nullptr, true);
  std::size_t lines = 0;
  for (const auto& e : sink->entries())
    if (e.message == "Connection secured") ++lines;
  EXPECT_EQ(lines, 1u);
}

// A WebRTC carrier that plays back frames and records what is sent.
class FakeRtc : public jvq_common::WebRtcStream {
 public:
  std::deque<jvq_common::ByteBuf> incoming;
  std::vector<std::vector<std::uint8_t>> sent;
  bool secured = false;
  boost::asio::awaitable<jvq_common::Result<jvq_common::Frame>> recv_reassemble() override {
    if (incoming.empty()) co_return jvq_common::Frame();
    auto f = std::move(incoming.front());
    incoming.pop_front();
    co_return jvq_common::Frame(std::move(f));
  }
  boost::asio::awaitable<jvq_common::Result<void>> send_gated(
      jvq_common::ByteBuf payload) override {
    sent.emplace_back(payload.begin(), payload.end());
    co_return jvq_common::Result<void>();
  }
  void mark_secured() override { secured = true; }
  void close_async() noexcept override {}
};

TEST_F(KeyExchange, WebRtcTakesVersionZeroOnly) {
  std::array<std::uint8_t, 32> sign_pk;
  std::array<std::uint8_t, 64> sign_sk;
  ASSERT_GE(sodium_init(), 0);
  crypto_sign_keypair(sign_pk.data(), sign_sk.data());
  char key_text[64];
  sodium_bin2base64(key_text, sizeof key_text, sign_pk.data(), 32, sodium_base64_VARIANT_ORIGINAL);
  for (std::uint32_t version : {0u, 1u}) {
    std::array<std::uint8_t, 32> box_pk, box_sk;
    crypto_box_keypair(box_pk.data(), box_sk.data());
    std::vector<std::uint8_t> signed_pk(96);
    crypto_sign(signed_pk.data(), nullptr, box_pk.data(), 32, sign_sk.data());
    RendezvousMessage hello;
    hello.mutable_key_exchange().keys.push_back(jvq_common::pb::SharedBytes::copy_of(signed_pk));
    hello.mutable_key_exchange().version = version;
    auto rtc = std::make_unique<FakeRtc>();
    auto* fake = rtc.get();
    fake->incoming.emplace_back(jvq_common::rendezvous_message_to_bytes(hello));
    jvq_common::ConnStream s(std::move(rtc));
    auto r = run_async(io, secure_key_exchange(s, key_text, false));
    ASSERT_EQ(fake->sent.size(), 1u);  // answered in both cases
    auto answer = jvq_common::rendezvous_message_parse(fake->sent[0]);
    ASSERT_TRUE(answer && answer->key_exchange());
    EXPECT_EQ(answer->key_exchange()->keys.size(), 2u);
    EXPECT_EQ(answer->key_exchange()->keys[0].size(), 32u);
    EXPECT_EQ(answer->key_exchange()->keys[1].size(), 48u);
    EXPECT_TRUE(answer->key_exchange()->signed_params.empty());
    if (version == 0) {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_TRUE(*r);
      EXPECT_TRUE(fake->secured);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, "key exchange version 1 does not apply to WebRTC");
      EXPECT_FALSE(fake->secured);
    }
  }
}

TEST(KeyExchangeParts, SignedParameters) {
  using namespace std::string_literals;
  const std::string label(kKeyExchangeParamsLabel);
  auto bytes = [&](std::string s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  EXPECT_FALSE(parse_signed_key_params(std::nullopt));
  EXPECT_FALSE(parse_signed_key_params(std::span<const std::uint8_t>(bytes("qln-kx"))));
  EXPECT_FALSE(
      parse_signed_key_params(std::span<const std::uint8_t>(bytes("xxx-kx-prm1\x10\x01"s))));
  // Truncated field, field number 0.
  EXPECT_FALSE(parse_signed_key_params(std::span<const std::uint8_t>(bytes(label + "\x0a\x05"
                                                                                   "ab"s))));
  EXPECT_FALSE(parse_signed_key_params(std::span<const std::uint8_t>(bytes(label + "\x00\x01"s))));
  // Unknown fields are skipped, the last occurrence wins.
  auto p = parse_signed_key_params(std::span<const std::uint8_t>(bytes(label + "\x0a\x01"
                                                                               "a"
                                                                               "\x18\x05"
                                                                               "\x10\x02"
                                                                               "\x0a\x02"
                                                                               "bc"
                                                                               "\x10\x03"s)));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->public_key, bytes("bc"));
  EXPECT_EQ(p->version, 3u);
  auto empty = parse_signed_key_params(std::span<const std::uint8_t>(bytes(label)));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->public_key.empty());

  EXPECT_TRUE(their_public_key_from_bytes(std::vector<std::uint8_t>(32)));
  auto wrong = their_public_key_from_bytes(std::vector<std::uint8_t>(33));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message, "Wrong their public length in key exchange");
}

TEST(NextRendezvousMessage, DropsOneLeadingKeyExchange) {
  boost::asio::io_context io;
  RendezvousMessage kx, hc;
  kx.mutable_key_exchange().version = 1;
  hc.mutable_hc().token = "t";
  struct Case {
    std::vector<RendezvousMessage> sent;
    bool got_hc;
  } cases[] = {
      {{hc}, true},
      {{kx, hc}, true},
      {{kx, kx, hc}, false},
      {{}, false},  // nothing within the time-out
  };
  for (const auto& c : cases) {
    jvq_common::tcp::acceptor acceptor(io);
    auto pair = quillon_testing::connect_loopback_pair(io, acceptor);
    ASSERT_TRUE(pair) << pair.error().message;
    auto server = quillon_testing::framed(std::move(pair->server));
    for (const auto& m : c.sent) ASSERT_TRUE(run_async(io, jvq_common::stream_send_msg(server, m)));
    auto got = run_async(io, next_rendezvous_message(pair->client, 300));
    EXPECT_EQ(got.has_value() && got->hc(), c.got_hc) << c.sent.size();
  }
  // A frame that does not parse gives nothing.
  jvq_common::tcp::acceptor acceptor(io);
  auto pair = quillon_testing::connect_loopback_pair(io, acceptor);
  ASSERT_TRUE(pair);
  auto server = quillon_testing::framed(std::move(pair->server));
  const std::uint8_t junk[] = {0x00, 0x01};
  ASSERT_TRUE(run_async(io, jvq_common::stream_send_bytes(server, junk)));
  EXPECT_FALSE(run_async(io, next_rendezvous_message(pair->client, 300)));
}

}  // namespace
}  // namespace rendezvous_api
