// The WebSocket carrier against a python3-websockets server on loopback.
#include "jvq_common/transport/websocket.hpp"

#include <gtest/gtest.h>

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/websocket.hpp>

#include <set>
#include <thread>

#include "jvq_common/config/options.hpp"
#include "jvq_common/transport/message_stream.hpp"
#include "jvq_common/transport/socket_client.hpp"
#include "jvq_common/transport/tcp.hpp"
#include "jvq_common/transport/timeout.hpp"
#include "testing/asio_run.hpp"
#include "testing/certs.hpp"
#include "testing/fail_stream.hpp"
#include "testing/testing.hpp"
#include "transport/transport_test_fixture.hpp"

namespace jvq_common {
namespace {

using quillon_testing::run_async;

using testing::as_bytes;

class WebSocketTest : public testing::TransportTest {
 protected:
  // Starts the server (TLS when `cert` is given); returns its port.
  unsigned short start(const std::string& cert = "", const std::string& key = "",
                       bool legacy = false) {
    std::vector<std::string> args;
    if (!cert.empty()) args = {cert, key};
    if (legacy) args.push_back("legacy");
    auto& server = servers_.emplace_back(std::make_unique<testing::WsServer>(tmp.path(), args));
    EXPECT_NE(server->port, 0);
    return server->port;
  }
  [[nodiscard]] Result<ConnStream> connect(const std::string& url,
                                           std::uint64_t timeout_ms = 5000) {
    return run_async(io_, websocket_connect(url, timeout_ms, policy_));
  }
  Result<Frame> next(ConnStream& s) { return run_async(io_, stream_poll_next(s)); }
  Result<void> send(ConnStream& s, std::string_view m) {
    return run_async(io_, stream_send_bytes(s, as_bytes(m)));
  }
  void certs() {
    certs_ = quillon_testing::make_test_certs(tmp.path());
    env_.emplace("SSL_CERT_FILE", certs_.ca.string());
  }
  void allow_insecure() { policy_.allow_insecure_tls_fallback = true; }

  TransportPolicy policy_;

  std::vector<std::unique_ptr<testing::WsServer>> servers_;
  quillon_testing::TestCerts certs_;
  std::optional<quillon_testing::ScopedEnv> env_;
};

TEST_F(WebSocketTest, EchoTextThenEncryptedFrames) {
  auto port = start();
  std::string base = "ws://127.0.0.1:" + std::to_string(port);
  auto s = connect(base + "/text");
  ASSERT_TRUE(s) << s.error().message;
  const ConnectionInfo info = s->connection_info();
  EXPECT_EQ(info.kind, CarrierKind::WebSocket);
  ASSERT_TRUE(info.peer_addr);
  EXPECT_EQ(info.peer_addr->port(), port);
  EXPECT_FALSE(info.local_addr);
  EXPECT_FALSE(info.tls);  // ws://
  auto* carrier = dynamic_cast<WebSocketTransport*>(s->carrier());
  ASSERT_NE(carrier, nullptr);
  EXPECT_EQ(carrier->send_timeout_ms(), 5000u);
  EXPECT_EQ(cached_tls_type(base), TlsType::Plain);  // ws:// leaves no entry
  auto hello = next(*s);
  ASSERT_TRUE(hello && *hello);
  EXPECT_EQ((*hello)->view(), "hello");  // text before a key is a frame of its bytes

  // Nothing arrives: the budgeted receive times out without losing later messages.
  auto none = run_async(io_, stream_next_budgeted(*s, deadline_after_ms(50)));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "deadline has elapsed");

  Key32 k{};
  k[0] = 7;
  ASSERT_TRUE(set_key_for_version(*s, k, true, KeyTranscript{}));
  ASSERT_TRUE(send(*s, "sealed"));
  auto echoed = next(*s);  // our own sealed frame comes back and opens with counter 1
  ASSERT_TRUE(echoed && *echoed) << (echoed ? "end" : echoed.error().message);
  EXPECT_EQ((*echoed)->view(), "sealed");
  auto late = next(*s);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message, "WebSocket text frame received after encryption was enabled");
  EXPECT_EQ(late.error().kind, ErrorKind::InvalidData);
}

TEST_F(WebSocketTest, PingsAreInvisibleAndCloseEndsTheStream) {
  auto port = start();
  std::string base = "ws://127.0.0.1:" + std::to_string(port);
  auto p = connect(base + "/ping");
  ASSERT_TRUE(p) << p.error().message;
  auto f = next(*p);
  ASSERT_TRUE(f && *f);
  EXPECT_EQ((*f)->view(), "after-ping");
  ASSERT_TRUE(run_async(io_, stream_send_bytes(*p, std::span<const std::uint8_t>())));
  auto empty = next(*p);
  ASSERT_TRUE(empty && *empty);
  EXPECT_TRUE((*empty)->empty());

  auto c = connect(base + "/close");
  ASSERT_TRUE(c) << c.error().message;
  for (int i = 0; i < 2; ++i) {
    auto e = next(*c);
    ASSERT_TRUE(e) << e.error().message;
    EXPECT_FALSE(*e);
  }
}

// Each run on a fresh io_context: once the stream is closed, the context must run out of
// work, or a task of the connection (its reader, a send, a timer) outlived the close.
TEST_F(WebSocketTest, AConnectionCutAnywhereLeavesNothingRunning) {
  const auto port = start();
  const tcp::endpoint server(asio::ip::address_v4::loopback(), port);
  auto runs = quillon_testing::run_every_failure(
      [&](const std::shared_ptr<quillon_testing::FailCounter>& counter) {
        asio::io_context io;
        bool ok = false;
        {
          quillon_testing::FailRelay<tcp> relay(
              io, tcp::endpoint(asio::ip::address_v4::loopback(), 0), server, counter);
          const std::string url =
              "ws://127.0.0.1:" + std::to_string(relay.endpoint().port()) + "/echo";
          auto exchange = [](std::string url) -> asio::awaitable<bool> {
            auto s = co_await websocket_connect(url, 5000);
            if (!s) co_return false;
            const auto once = as_bytes("once");
            auto sent = co_await stream_send_bytes(*s, once);
            if (!sent) co_return false;
            auto echoed = co_await stream_poll_next(*s);
            co_return echoed && *echoed && (*echoed)->view() == "once";
          };
          ok = run_async(io, exchange(url));
        }
        EXPECT_TRUE(quillon_testing::runs_out_of_work(io))
            << "something of the connection still runs after operation " << counter->n()
            << " failed";
        return ok;
      },
      quillon_testing::OnFailure::Either);
  EXPECT_GE(runs, 2u);
}

TEST_F(WebSocketTest, OpeningRequestCarriesOnlyTheStandardHeaders) {
  auto port = start();
  auto s = connect("ws://127.0.0.1:" + std::to_string(port) + "/headers");
  ASSERT_TRUE(s) << s.error().message;
  auto f = next(*s);
  ASSERT_TRUE(f && *f);
  std::set<std::string> got;
  std::string text = (*f)->to_string();
  for (std::size_t pos = 0; pos <= text.size();) {
    auto c = text.find(',', pos);
    got.insert(text.substr(pos, c == std::string::npos ? std::string::npos : c - pos));
    if (c == std::string::npos) break;
    pos = c + 1;
  }
  EXPECT_EQ(got, (std::set<std::string>{"host", "upgrade", "connection", "sec-websocket-key",
                                        "sec-websocket-version"}));
}

TEST_F(WebSocketTest, UpgradeRefusals) {
  auto port = start();
  std::string base = "ws://127.0.0.1:" + std::to_string(port);
  auto moved = connect(base + "/moved");
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().message,
            "WebSocket connection failed (HTTP error: 301 Moved Permanently). The server may not "
            "support WebSocket.");
  auto missing = connect(base + "/missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "WebSocket error: HTTP error: 404 Not Found");
  EXPECT_TRUE(logs->contains("WebSocket connection failed with tls_type Plain"));
  EXPECT_FALSE(logs->contains("try"));  // ws:// is tried once
}

TEST_F(WebSocketTest, OversizedMessageEndsTheStream) {
  auto port = start();
  auto s = connect("ws://127.0.0.1:" + std::to_string(port) + "/big");
  ASSERT_TRUE(s) << s.error().message;
  auto f = run_async(io_, stream_poll_next(*s), std::chrono::seconds(30));
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().message.rfind("WebSocket protocol error: ", 0), 0u) << f.error().message;
  auto e = next(*s);
  ASSERT_TRUE(e);
  EXPECT_FALSE(*e);
}

TEST_F(WebSocketTest, ALoweredMessageLimitTakesAMessageAtItAndRefusesOneOver) {
  auto port = start();
  auto s = connect("ws://127.0.0.1:" + std::to_string(port) + "/echo");
  ASSERT_TRUE(s) << s.error().message;
  // Far below the default, so only the setter can refuse the second echo.
  constexpr std::size_t kLimit = 300;
  s->set_max_frame_len(kLimit);
  ASSERT_TRUE(send(*s, std::string(kLimit, 'a')));
  auto at = next(*s);
  ASSERT_TRUE(at && *at) << (at ? "end" : at.error().message);
  EXPECT_EQ((*at)->size(), kLimit);
  ASSERT_TRUE(send(*s, std::string(kLimit + 1, 'b')));
  auto over = next(*s);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message.rfind("WebSocket protocol error: ", 0), 0u)
      << over.error().message;
  auto e = next(*s);
  ASSERT_TRUE(e);
  EXPECT_FALSE(*e);
}

// The reader takes each message in as it arrives, before anyone asks for it: one it
// holds when a pre-key receive starts is held to the pre-key bound all the same.
TEST_F(WebSocketTest, APreKeyReceiveRefusesAnOversizedMessageTakenInBefore) {
  auto port = start();
  auto s = connect("ws://127.0.0.1:" + std::to_string(port) + "/echo");
  ASSERT_TRUE(s) << s.error().message;
  ASSERT_TRUE(send(*s, std::string(kPreKeyMaxFrameLen + 1, 'p')));
  // A deadline already past takes only a message the reader holds, and loses none; in
  // between, the reader runs on until the echo is in.
  Result<Frame> first = fail("not asked");
  for (int i = 0; i < 2000; ++i) {
    first = run_async(io_, stream_next_pre_key(*s, std::chrono::steady_clock::now()));
    if (first || first.error().kind != ErrorKind::TimedOut) break;
    io_.restart();
    io_.run_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(first) << ((first && *first) ? std::to_string((*first)->size()) + " bytes taken"
                                            : "end of stream");
  EXPECT_EQ(first.error().message.rfind("WebSocket protocol error: ", 0), 0u)
      << first.error().message;
  EXPECT_EQ(s->max_frame_len(), WebSocketTransport::kMaxMessage);
  auto e = next(*s);
  ASSERT_TRUE(e);
  EXPECT_FALSE(*e);
}

TEST_F(WebSocketTest, TimedOutSendFailsTheStream) {
  auto port = start();
  auto s = connect("ws://127.0.0.1:" + std::to_string(port) + "/silent");
  ASSERT_TRUE(s) << s.error().message;
  s->set_send_timeout_ms(100);
  testing::expect_stalled_send_fails_the_stream(io_, *s);
}

TEST_F(WebSocketTest, DeadlineEndsTheWholeConnect) {
  testing::BlackHole hole(io_);
  auto ep = hole.ep;
  for (std::uint64_t ms : {0u, 100u}) {
    auto r = connect("wss://127.0.0.1:" + std::to_string(ep.port()) + "/ws/id", ms);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "deadline has elapsed");
  }
  EXPECT_FALSE(logs->contains("try"));
}

TEST_F(WebSocketTest, VerifiedWssIsRememberedAsPortable) {
  certs();
  auto port = start(certs_.cert.string(), certs_.key.string());
  std::string url = "wss://localhost:" + std::to_string(port) + "/echo";
  auto s = connect(url);
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_TRUE(s->connection_info().tls);
  ASSERT_TRUE(send(*s, "over tls"));
  auto f = next(*s);
  ASSERT_TRUE(f && *f);
  EXPECT_EQ((*f)->view(), "over tls");
  EXPECT_EQ(cached_tls_type("https://localhost:" + std::to_string(port)), TlsType::PortableTls);
}

TEST_F(WebSocketTest, SelfSignedNeedsTheInsecureFallback) {
  certs();
  auto port = start(certs_.self_cert.string(), certs_.self_key.string());
  std::string url = "wss://127.0.0.1:" + std::to_string(port) + "/echo";
  auto refused = connect(url);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message.rfind("WebSocket error: TLS error: ", 0), 0u)
      << refused.error().message;
  EXPECT_TRUE(logs->contains("failed, try system-tls"));
  EXPECT_EQ(cached_tls_type(url), std::nullopt);

  allow_insecure();
  logs->clear();
  auto accepted = connect(url);
  ASSERT_TRUE(accepted) << accepted.error().message;
  EXPECT_TRUE(logs->contains("failed, try accept invalid certs"));
  EXPECT_TRUE(logs->contains("certificate checks are off"));
  EXPECT_EQ(cached_tls_type(url), TlsType::PortableTls);
  EXPECT_EQ(cached_accept_invalid_cert(url, true), AcceptInvalidCerts::Yes);
  logs->clear();
  auto again = connect(url);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_FALSE(logs->contains("failed"));                     // one attempt, accepting at once
  EXPECT_TRUE(logs->contains("certificate checks are off"));  // and it says so every time
}

TEST_F(WebSocketTest, ServerOnlyTheSystemTlsSpeaks) {
  certs();
  auto port = start(certs_.cert.string(), certs_.key.string(), true);
  std::string url = "wss://localhost:" + std::to_string(port) + "/echo";
  auto s = connect(url);
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(cached_tls_type(url), TlsType::SystemTls);
  ASSERT_TRUE(send(*s, "legacy"));
  auto f = next(*s);
  ASSERT_TRUE(f && *f);
  logs->clear();
  auto again = connect(url);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_FALSE(logs->contains("failed"));
}

// A host remembered as one the portable TLS speaks gets that one attempt: no fall-back
// to the system TLS, which would reach this server.
TEST_F(WebSocketTest, CachedHostGetsOneAttempt) {
  certs();
  auto port = start(certs_.cert.string(), certs_.key.string(), true);
  std::string url = "wss://localhost:" + std::to_string(port) + "/echo";
  upsert_tls_cache(url, TlsType::PortableTls, false);
  auto s = connect(url);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message.rfind("WebSocket error: ", 0), 0u) << s.error().message;
  EXPECT_FALSE(logs->contains("try system-tls"));
  EXPECT_EQ(cached_tls_type(url), TlsType::PortableTls);
}

// The policy alone decides; no settings are read or written.
TEST_F(WebSocketTest, ToWebsocketUrlTable) {
  TransportPolicy p;
  p.allow_websocket = true;
  p.rendezvous_server = "rs.example:21116";
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"10.0.0.5:21116", "ws://10.0.0.5:21118"},
      {"10.0.0.5:21115", "ws://10.0.0.5:21118"},
      {"10.0.0.5:21117", "ws://10.0.0.5:21119"},
      {"[2001:db8::1]:21116", "ws://[2001:db8::1]:21118"},
      {"rshost:21116", "ws://rshost/ws/id"},
      {"rshost:21117", "ws://rshost/ws/relay"},
      {"rshost", "rshost"},
      {"2001:db8::1", "2001:db8::1"},
      {"wss://rshost/ws/id", "wss://rshost/ws/id"},
      {"", ""},
      {"rshost:2147483647", "rshost:2147483647"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_websocket_url(c.in, p), c.out) << c.in;
  p.secure_websocket = true;
  EXPECT_EQ(to_websocket_url("rshost:21116", p), "wss://rshost/ws/id");
  EXPECT_EQ(to_websocket_url("10.0.0.5:21116", p), "ws://10.0.0.5:21118");
  // The paths follow the rendezvous server's port: it and the port below it are the
  // server's, any other the relay's; without a port it is the default one.
  p.secure_websocket = false;
  p.rendezvous_server = "rshost:30000";
  EXPECT_EQ(to_websocket_url("rshost:30000", p), "ws://rshost/ws/id");
  EXPECT_EQ(to_websocket_url("rshost:29999", p), "ws://rshost/ws/id");
  EXPECT_EQ(to_websocket_url("rshost:21116", p), "ws://rshost/ws/relay");
  p.rendezvous_server = "rshost";
  EXPECT_EQ(to_websocket_url("rshost:21115", p), "ws://rshost/ws/id");
  p.allow_websocket = false;
  EXPECT_EQ(to_websocket_url("rshost:21116", p), "rshost:21116");
  EXPECT_FALSE(std::filesystem::exists(file("2")));
  EXPECT_TRUE(is_ipv4_with_optional_port("255.255.255.255"));
  EXPECT_FALSE(is_ipv4_with_optional_port("256.1.1.1:80"));
  EXPECT_FALSE(is_ipv4_with_optional_port("1.1.1.1:"));
}

TEST_F(WebSocketTest, ConnectTransportChoosesTheCarrier) {
  auto port = start();
  auto ws = run_async(
      io_, connect_transport("ws://127.0.0.1:" + std::to_string(port) + "/echo", 5000, {}));
  ASSERT_TRUE(ws) << ws.error().message;
  EXPECT_EQ(ws->connection_info().kind, CarrierKind::WebSocket);
  auto rtc = run_async(io_, connect_transport("webrtc://peer", 100, {}));
  ASSERT_FALSE(rtc);
  EXPECT_EQ(rtc.error().message, "WebRTC I/O runtime unavailable");
  // "webrtc:/" and one more character is no endpoint: it goes to TCP.
  auto tcp_path = run_async(io_, connect_transport("webrtc:/x", 100, {}));
  ASSERT_FALSE(tcp_path);
  EXPECT_EQ(tcp_path.error().message, "invalid socket address");
  tcp::acceptor a(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  auto direct = run_async(io_, connect_transport(endpoint_text(a.local_endpoint()), 5000, {}));
  ASSERT_TRUE(direct) << direct.error().message;
  EXPECT_EQ(direct->connection_info().kind, CarrierKind::Tcp);
}

// The peer sends a close message and then resets the connection instead of closing
// it: the close message has ended the stream, so the receive reports the end.
TEST_F(WebSocketTest, CloseMessageThenResetEndsTheStream) {
  asio::io_context server_io;
  tcp::acceptor acc(server_io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  std::thread server([&] {
    boost::beast::websocket::stream<tcp::socket> ws(acc.accept());
    ws.accept();
    auto& sock = ws.next_layer();
    const std::uint8_t close_1000[] = {0x88, 0x02, 0x03, 0xe8};  // unmasked, code 1000
    asio::write(sock, asio::buffer(close_1000));
    // The client's answering close message (masked: 2 + 4 + 2 bytes) shows it read ours.
    std::uint8_t reply[8];
    boost::system::error_code ec;
    asio::read(sock, asio::buffer(reply), ec);
    sock.set_option(asio::socket_base::linger(true, 0));  // close sends a reset
    sock.close(ec);
  });
  auto s = connect("ws://127.0.0.1:" + std::to_string(acc.local_endpoint().port()) + "/");
  ASSERT_TRUE(s) << s.error().message;
  auto end = next(*s);
  server.join();
  ASSERT_TRUE(end) << end.error().message;
  EXPECT_FALSE(*end);
}

}  // namespace
}  // namespace jvq_common
