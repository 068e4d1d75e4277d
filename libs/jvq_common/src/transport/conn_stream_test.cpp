#include "jvq_common/transport/conn_stream.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "jvq_common/transport/tcp.hpp"
#include "jvq_common/transport/webrtc_carrier.hpp"
#include "testing/asio_run.hpp"
#include "transport/transport_test_fixture.hpp"

namespace jvq_common {
namespace {

using quillon_testing::run_async;
using testing::test_key;

class FakeWebRtc : public WebRtcStream {
 public:
  asio::awaitable<Result<Frame>> recv_reassemble() override { co_return Frame{}; }
  asio::awaitable<Result<void>> send_gated(ByteBuf) override { co_return Result<void>{}; }
  void mark_secured() override { *marked = true; }
  bool secured() const override { return *marked; }
  void close_async() noexcept override { *closed = true; }
  std::unique_ptr<WebRtcStream> clone() const override {
    if (!shareable) return nullptr;
    auto c = std::make_unique<FakeWebRtc>();
    c->marked = marked;
    c->closed = closed;
    return c;
  }
  std::shared_ptr<bool> marked = std::make_shared<bool>(false);
  std::shared_ptr<bool> closed = std::make_shared<bool>(false);
  bool shareable = false;
};

TEST(SetKeyForVersion, VersionsAndRefusals) {
  asio::io_context io;
  tcp::socket s(io);
  ConnStream tcp_stream(
      std::make_unique<TcpTransport>(make_tcp_byte_stream(std::move(s)), tcp::endpoint{}));
  Key32 k = test_key(1);
  ASSERT_TRUE(set_key_for_version(tcp_stream, k, true, KeyTranscript{}));
  EXPECT_EQ((*tcp_stream.stream_key())->key(), test_key(1));
  EXPECT_FALSE((*tcp_stream.stream_key())->recv_key());

  KeyTranscript bad{std::vector<std::uint8_t>(31, 1), std::vector<std::uint8_t>(32, 2), 1, 1};
  k = test_key(2);
  auto r = set_key_for_version(tcp_stream, k, true, bad);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "key exchange transcript has a public key of the wrong length");
  EXPECT_EQ((*tcp_stream.stream_key())->key(), test_key(1));  // previous state kept
  EXPECT_EQ(k, Key32{});

  k = test_key(3);
  KeyTranscript v7{{}, {}, 7, 7};
  r = set_key_for_version(tcp_stream, k, true, v7);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "unsupported key exchange version 7");
  EXPECT_EQ(k, Key32{});

  auto fake = std::make_unique<FakeWebRtc>();
  FakeWebRtc* raw = fake.get();
  auto closed = fake->closed;
  {
    ConnStream rtc(std::move(fake));
    k = test_key(4);
    KeyTranscript v1{std::vector<std::uint8_t>(32, 1), std::vector<std::uint8_t>(32, 2), 1, 1};
    r = set_key_for_version(rtc, k, true, v1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "key exchange version 1 does not apply to WebRTC");
    EXPECT_EQ(k, Key32{});
    k = test_key(5);
    ASSERT_TRUE(set_key_for_version(rtc, k, true, KeyTranscript{}));
    EXPECT_TRUE(*raw->marked);
    EXPECT_EQ(k, Key32{});
    EXPECT_EQ(rtc.stream_key(), nullptr);
  }
  EXPECT_TRUE(*closed);  // dropping hands the close to the WebRTC side
}

// What a stream tells of its connection, whatever the carrier: framed TCP its own address,
// each carrier whether a key exchange secured it; a WebRTC carrier hands out a second
// handle on its connection when it can share itself, which closes nothing when dropped.
TEST(ConnectionInfo, EachCarrierTellsItsKindAddressesAndWhetherItIsSecured) {
  asio::io_context io;
  const tcp::endpoint here(asio::ip::make_address("127.0.0.1"), 4242);
  ConnStream tcp_stream(
      std::make_unique<TcpTransport>(make_tcp_byte_stream(tcp::socket(io)), here));
  ConnectionInfo info = tcp_stream.connection_info();
  EXPECT_EQ(info.kind, CarrierKind::Tcp);
  EXPECT_EQ(info.local_addr, here);
  EXPECT_FALSE(info.peer_addr);
  EXPECT_FALSE(info.tls);
  EXPECT_FALSE(info.secured);
  EXPECT_EQ(tcp_stream.webrtc_handle(), nullptr);
  Key32 k = test_key(1);
  ASSERT_TRUE(set_key_for_version(tcp_stream, k, true, KeyTranscript{}));
  EXPECT_TRUE(tcp_stream.connection_info().secured);

  for (const bool shareable : {false, true}) {
    SCOPED_TRACE(shareable ? "shareable" : "not shareable");
    auto fake = std::make_unique<FakeWebRtc>();
    fake->shareable = shareable;
    auto closed = fake->closed;
    {
      ConnStream rtc(std::move(fake));
      info = rtc.connection_info();
      EXPECT_EQ(info.kind, CarrierKind::WebRtc);
      EXPECT_FALSE(info.local_addr || info.peer_addr || info.tls || info.secured);
      k = test_key(2);
      ASSERT_TRUE(set_key_for_version(rtc, k, true, KeyTranscript{}));
      EXPECT_TRUE(rtc.connection_info().secured);
      EXPECT_FALSE(run_async(io, rtc.carrier()->remote_dtls_fingerprint()));
      auto handle = rtc.webrtc_handle();
      ASSERT_EQ(handle != nullptr, shareable);
      if (handle) {
        EXPECT_TRUE(handle->connection_info().secured);  // the same connection
      }
      handle.reset();
      EXPECT_FALSE(*closed);
    }
    EXPECT_TRUE(*closed);
  }

  ConnStream gone(std::move(tcp_stream));
  info = tcp_stream.connection_info();  // the stream moved from
  EXPECT_EQ(info.kind, CarrierKind::None);
  EXPECT_FALSE(info.local_addr || info.secured);
  EXPECT_EQ(tcp_stream.webrtc_handle(), nullptr);
}

TEST(SetKeyForVersion, WebRtcConnectWithoutRuntime) {
  asio::io_context io;
  auto r = run_async(io, webrtc_stream_connect("webrtc://x", 100, WebRtcPolicy{}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "WebRTC I/O runtime unavailable");
}

}  // namespace
}  // namespace jvq_common
