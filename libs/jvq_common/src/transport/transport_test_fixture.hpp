#pragma once
// Shared pieces of the transport tests: a fresh configuration store and TLS cache per
// test, a listener that never completes a connect, and the WebSocket test server.
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_test_fixture.hpp"
#include "jvq_common/transport/tcp.hpp"
#include "jvq_common/transport/tls.hpp"
#include "testing/asio_run.hpp"
#include "testing/testing.hpp"

namespace jvq_common::testing {

inline std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A key of consecutive bytes from `base` on.
inline Key32 test_key(std::uint8_t base = 0) {
  Key32 k;
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(base + i);
  return k;
}

class TransportTest : public config::testing::ConfigTest {
 protected:
  void SetUp() override {
    config::testing::ConfigTest::SetUp();
    reset_tls_cache();
  }
  void TearDown() override {
    reset_tls_cache();
    config::testing::ConfigTest::TearDown();
  }
  asio::io_context io_;
};

// A loopback listener that never accepts, with its queue filled: further SYNs are
// dropped, so a connect to it neither succeeds nor is refused.
struct BlackHole {
  explicit BlackHole(asio::io_context& io) : acc(io) {
    acc.open(tcp::v4());
    acc.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    acc.listen(0);
    ep = acc.local_endpoint();
    for (int i = 0; i < 4; ++i)
      if (auto s =
              quillon_testing::run_async(io, connect_tcp_timeout(200, unspecified_like(ep), ep)))
        fillers.push_back(std::move(*s));
  }
  tcp::acceptor acc;
  tcp::endpoint ep;
  std::vector<tcp::socket> fillers;
};

// The WebSocket test server (tests/ws_server; `args`: none, or a certificate and key
// and perhaps "legacy") on a port of its own choosing, which it reports through a file
// in `dir`: a port merely found free could be taken by another process before the
// server binds it. `port` stays 0 when the server did not report in time.
struct WsServer {
  explicit WsServer(const std::filesystem::path& dir, const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv{quillon_testing::system_python(),
                                  std::string(QUILLON_SOURCE_DIR) + "/tests/ws_server/ws_server.py",
                                  "0"};
    argv.insert(argv.end(), args.begin(), args.end());
    static int count = 0;
    const auto port_file = dir / ("ws" + std::to_string(++count) + ".port");
    quillon_testing::Child::Options options;
    options.env.push_back("WS_PORT_FILE=" + port_file.string());
    child = std::make_unique<quillon_testing::Child>(argv, options);
    if (!quillon_testing::wait_until([&] { return std::filesystem::exists(port_file); },
                                     std::chrono::seconds(30)))
      return;
    std::ifstream in(port_file);
    in >> port;
  }
  std::unique_ptr<quillon_testing::Child> child;
  unsigned short port = 0;
};

// Sends 1 MiB payloads to a peer that does not read until one times out; after that
// the stream must refuse to send (a retry cannot duplicate a half-sent frame) and
// report its end.
inline void expect_stalled_send_fails_the_stream(asio::io_context& io, ConnStream& s) {
  std::vector<std::uint8_t> chunk(1 << 20, 0x5a);
  Result<void> r;
  // Within a few MiB the socket buffers are full.
  for (int i = 0; i < 64 && r; ++i) r = quillon_testing::run_async(io, stream_send_bytes(s, chunk));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "deadline has elapsed");
  auto again = quillon_testing::run_async(io, stream_send_bytes(s, as_bytes("x")));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "stream closed after a failed send");
  auto after = quillon_testing::run_async(io, stream_poll_next(s));
  ASSERT_TRUE(after);
  EXPECT_FALSE(*after);
}

}  // namespace jvq_common::testing
