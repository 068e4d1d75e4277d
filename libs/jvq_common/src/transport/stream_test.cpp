#include "jvq_common/transport/stream.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <boost/asio/write.hpp>

#include <thread>

#include "jvq_common/transport/message_stream.hpp"
#include "jvq_common/transport/tcp.hpp"
#include "jvq_common/transport/timeout.hpp"
#include "codec/heap_growth.hpp"
#include "testing/asio_run.hpp"
#include "testing/fail_stream.hpp"
#include "testing/stream_pair.hpp"
#include "testing/testing.hpp"
#include "transport/transport_test_fixture.hpp"

namespace jvq_common {
namespace {

using quillon_testing::run_async;

using testing::as_bytes;

using testing::test_key;

// A client ConnStream connected to a raw server socket on loopback.
class TcpPair : public ::testing::Test {
 protected:
  void SetUp() override {
    auto pair = quillon_testing::connect_loopback_pair(io_, acceptor_);
    ASSERT_TRUE(pair) << pair.error().message;
    client_.emplace(std::move(pair->client));
    server_.emplace(std::move(pair->server));
  }
  void server_write(std::string_view bytes) {
    asio::write(*server_, asio::buffer(bytes.data(), bytes.size()));
  }
  Result<Frame> next() { return run_async(io_, stream_poll_next(*client_)); }
  // A refused frame fails its receive and ends the stream.
  void expect_refused_then_ended(const std::string& message) {
    auto r = next();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, message);
    auto e = next();
    ASSERT_TRUE(e);
    EXPECT_FALSE(*e);
  }
  // The accepted socket as a framed stream of its own.
  ConnStream server_stream() { return quillon_testing::framed(std::move(*server_)); }
  // Seals the client's frames with `k1` and the server's with `k2` (a version-1 exchange).
  void seal_both(ConnStream& server, Key32& k1, Key32& k2) {
    KeyTranscript t{std::vector<std::uint8_t>(32, 1), std::vector<std::uint8_t>(32, 2), 7, 1};
    ASSERT_TRUE(set_key_for_version(*client_, k1, true, t));
    ASSERT_TRUE(set_key_for_version(server, k2, false, t));
  }

  asio::io_context io_;
  tcp::acceptor acceptor_{io_};
  std::optional<ConnStream> client_;
  std::optional<tcp::socket> server_;
};

TEST_F(TcpPair, TwoFramesInOneSegmentThenCleanClose) {
  server_write(
      std::string_view("\x08"
                       "ab\x04"
                       "c",
                       5));
  auto a = next();
  ASSERT_TRUE(a && *a);
  EXPECT_EQ((*a)->view(), "ab");
  // The second frame is already buffered: deliverable without a read, even when
  // the deadline has passed.
  auto b = run_async(io_, stream_next_budgeted(*client_, std::chrono::steady_clock::now() -
                                                             std::chrono::seconds(1)));
  ASSERT_TRUE(b && *b);
  EXPECT_EQ((*b)->view(), "c");
  server_->close();
  for (int i = 0; i < 2; ++i) {
    auto e = next();
    ASSERT_TRUE(e);
    EXPECT_FALSE(*e);
  }
}

TEST_F(TcpPair, PeerClosingMidFrameReportsRemainingBytes) {
  server_write(
      std::string_view("\x08"
                       "a",
                       2));
  server_->close();
  auto r = next();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "bytes remaining on stream");
  auto e = next();
  ASSERT_TRUE(e);
  EXPECT_FALSE(*e);
}

TEST_F(TcpPair, HeaderPastTheCapEndsTheStream) {
  std::uint8_t h[4];
  frame_write_header(FrameCodec::kDefaultMaxFrameLen + 1, h);
  server_write(std::string_view(reinterpret_cast<char*>(h), 4));
  expect_refused_then_ended("Too big packet");
}

TEST_F(TcpPair, ALoweredFrameLimitTakesAFrameAtItAndRefusesOneOver) {
  // Below the default cap, so only the setter can refuse the second frame.
  constexpr std::size_t kLimit = 300;
  client_->set_max_frame_len(kLimit);
  EXPECT_EQ(client_->carrier()->max_frame_len(), kLimit);
  std::string wire;
  for (std::size_t n : {kLimit, kLimit + 1}) {
    std::uint8_t h[4];
    frame_write_header(n, h);
    wire.append(reinterpret_cast<char*>(h), frame_header_len(n));
    wire.append(n, 'q');
  }
  server_write(wire);
  auto at = next();
  ASSERT_TRUE(at && *at) << (at ? "end" : at.error().message);
  EXPECT_EQ((*at)->size(), kLimit);
  expect_refused_then_ended("Too big packet");
}

// The first frame of a key exchange is held to the pre-key bound; the stream's own
// bound is back for the frames after it.
TEST_F(TcpPair, APreKeyReceiveTakesAFrameAtItsBoundAndRefusesOneOver) {
  const struct {
    std::size_t first;
    bool taken;
  } cases[] = {{kPreKeyMaxFrameLen, true}, {kPreKeyMaxFrameLen + 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    client_.reset();
    server_.reset();
    acceptor_.close();
    SetUp();
    ConnStream server = server_stream();
    for (std::size_t n : {c.first, std::size_t{1} << 20}) {
      std::vector<std::uint8_t> payload(n, 'k');
      ASSERT_TRUE(run_async(io_, stream_send_bytes(server, payload)));
    }
    auto first = run_async(io_, stream_next_pre_key(*client_, deadline_after_ms(5000)));
    EXPECT_EQ(client_->max_frame_len(), FrameCodec::kDefaultMaxFrameLen);
    if (c.taken) {
      ASSERT_TRUE(first && *first) << (first ? "end" : first.error().message);
      EXPECT_EQ((*first)->size(), c.first);
      auto next_frame = next();
      ASSERT_TRUE(next_frame && *next_frame) << (next_frame ? "end" : next_frame.error().message);
      EXPECT_EQ((*next_frame)->size(), std::size_t{1} << 20);
    } else {
      ASSERT_FALSE(first);
      EXPECT_EQ(first.error().message, "Too big packet");
      auto e = next();
      ASSERT_TRUE(e);
      EXPECT_FALSE(*e);
    }
  }
}

TEST_F(TcpPair, BudgetedReceiveTimesOutWithoutLosingLaterFrames) {
  auto r = run_async(io_, stream_next_budgeted(*client_, deadline_after_ms(30)));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "deadline has elapsed");
  EXPECT_EQ(r.error().kind, ErrorKind::TimedOut);
  server_write(
      std::string_view("\x0c"
                       "xyz",
                       4));
  auto f = next();
  ASSERT_TRUE(f && *f);
  EXPECT_EQ((*f)->view(), "xyz");
}

// A sealed message is written into the connection's one frame buffer and sealed there:
// after the first, a message of 64 KiB takes no heap of its size, and it arrives whole.
TEST_F(TcpPair, AMessageIsEncodedAndSealedInTheConnectionsFrameBuffer) {
  ConnStream server = server_stream();
  Key32 k1 = test_key(), k2 = test_key();
  seal_both(server, k1, k2);
  PeerMessage m;
  auto& packet = m.mutable_automation_packet();
  packet.request_id = "r";
  packet.json = R"({"result":{}})";
  packet.is_reply = true;
  for (int round = 0; round < 3; ++round) {
    std::vector<std::uint8_t> raw(64 * 1024);
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i * 7 + round);
    packet.packet = pb::SharedBytes(std::move(raw));
    Result<void> sent;
    const std::size_t peak =
        quillon_testing::peak_heap_growth([&] { sent = run_async(io_, stream_send_msg(server, m)); });
    ASSERT_TRUE(sent) << sent.error().message;
    // (Round 0 grows the frame buffer.)
    if (round > 0) {
      EXPECT_LT(peak, 16u * 1024) << "round " << round;
    }
    auto got = run_async(io_, next_peer_message(*client_));
    ASSERT_TRUE(got && *got) << (got ? "the stream ended" : got.error().message);
    EXPECT_EQ(**got, m) << "round " << round;
  }
}

TEST_F(TcpPair, SealedFramesBothWaysLargeAndSmall) {
  ConnStream server = server_stream();
  Key32 k1 = test_key(), k2 = test_key();
  seal_both(server, k1, k2);
  EXPECT_EQ((*client_->stream_key())->key(), *(*server.stream_key())->recv_key());
  EXPECT_EQ((*server.stream_key())->key(), *(*client_->stream_key())->recv_key());
  EXPECT_EQ(k1, Key32{});  // the session key was wiped

  std::vector<std::vector<std::uint8_t>> payloads;
  for (std::size_t n : {0u, 1u, 100u, 64u * 1024u, 1u << 20, 3u}) {
    std::vector<std::uint8_t> p(n);
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(i * 31 + n);
    payloads.push_back(std::move(p));
  }
  auto exchange = [&](ConnStream& from, ConnStream& to) -> asio::awaitable<bool> {
    for (const auto& p : payloads) {
      // Send and receive concurrently: a 1 MiB frame does not fit the socket buffers.
      using namespace asio::experimental::awaitable_operators;
      auto [s, r] = co_await (stream_send_bytes(from, p) && stream_poll_next(to));
      if (!s || !r || !*r || (*r)->to_vector() != p) co_return false;
    }
    co_return true;
  };
  EXPECT_TRUE(run_async(io_, exchange(*client_, server)));
  EXPECT_TRUE(run_async(io_, exchange(server, *client_)));
  EXPECT_EQ((*client_->stream_key())->send_seq(), payloads.size());
}

// Frames written back to back, large ones among frames of other sizes: a read sized
// for a frame like the last one takes in parts of the frames after it.
TEST(TcpTransport, BackToBackFramesAroundLargeOnes) {
  struct Case {
    std::vector<std::size_t> sizes;
    std::size_t cut;  // bytes left off the end of the wire before the peer closes
  };
  const std::size_t k64 = 64 * 1024;
  const std::vector<Case> cases = {
      {{k64, 100, k64, k64 + 1, 200 * 1024, 16 * 1024, 16 * 1024 - 1, k64, 0, k64, 3}, 0},
      {{k64, k64, 300 * 1024, 5, k64 - 7, k64}, 0},
      {{k64, k64}, 1000},  // the stream ends within the second large frame
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "frames: " << c.sizes.size() << ", cut " << c.cut);
    asio::io_context io;
    tcp::acceptor acceptor(io);
    auto pair = quillon_testing::connect_loopback_pair(io, acceptor);
    ASSERT_TRUE(pair) << pair.error().message;
    std::vector<ByteBuf> payloads;
    ByteBuf wire;
    for (std::size_t n : c.sizes) {
      ByteBuf p;
      std::uint8_t* d = p.extend(n);
      for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<std::uint8_t>(i * 7 + n);
      ASSERT_TRUE(frame_encode(p.span(), wire));
      payloads.push_back(std::move(p));
    }
    wire.truncate(wire.size() - c.cut);
    // Written from a thread of its own: the frames do not fit the socket buffers.
    std::thread writer([&] {
      boost::system::error_code ec;
      asio::write(pair->server, asio::buffer(wire.data(), wire.size()), ec);
      pair->server.close(ec);
    });
    auto next = [&] { return run_async(io, stream_poll_next(pair->client)); };
    std::vector<Result<Frame>> got;
    for (std::size_t i = 0; i < c.sizes.size() + 1; ++i) {
      got.push_back(next());
      if (!got.back() || !*got.back()) break;
    }
    got.push_back(next());
    pair->client = ConnStream(std::unique_ptr<TcpTransport>());  // lets a stuck writer fail
    writer.join();
    std::size_t whole = c.cut ? payloads.size() - 1 : payloads.size();
    ASSERT_EQ(got.size(), whole + 2);
    for (std::size_t i = 0; i < whole; ++i) {
      ASSERT_TRUE(got[i] && *got[i]) << "frame " << i;
      EXPECT_TRUE(**got[i] == payloads[i]) << "frame " << i << " of " << c.sizes[i] << " bytes";
    }
    if (c.cut) {
      ASSERT_FALSE(got[whole]);
      EXPECT_EQ(got[whole].error().message, "bytes remaining on stream");
    } else {
      ASSERT_TRUE(got[whole]);
      EXPECT_FALSE(*got[whole]);
    }
    ASSERT_TRUE(got.back());  // every later receive reports the end
    EXPECT_FALSE(*got.back());
  }
}

TEST_F(TcpPair, FrameFailingAuthenticationEndsTheStream) {
  Key32 k = test_key(9);
  ASSERT_TRUE(set_key_for_version(*client_, k, true, KeyTranscript{}));
  StreamKey sender(test_key(9));
  ByteBuf wire;
  ASSERT_TRUE(frame_encode(ByteBuf().span(), wire));  // empty heartbeat passes in the clear
  ByteBuf good = sender.seal(as_bytes("one"));
  ASSERT_TRUE(frame_encode(good.span(), wire));
  ByteBuf bad = sender.seal(as_bytes("two"));
  bad[bad.size() - 1] ^= 1;
  ASSERT_TRUE(frame_encode(bad.span(), wire));
  ByteBuf three = sender.seal(as_bytes("three"));
  ASSERT_TRUE(frame_encode(three.span(), wire));
  server_write(wire.view());

  auto hb = next();
  ASSERT_TRUE(hb && *hb);
  EXPECT_TRUE((*hb)->empty());
  auto one = next();
  ASSERT_TRUE(one && *one);
  EXPECT_EQ((*one)->view(), "one");
  auto two = next();
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().message, "decryption error");
  auto after = next();
  ASSERT_TRUE(after);
  EXPECT_FALSE(*after);
}

TEST_F(TcpPair, TimedOutSendFailsTheStream) {
  client_->set_send_timeout_ms(1);
  testing::expect_stalled_send_fails_the_stream(io_, *client_);  // the peer never reads
}

// Every read and write under a sealed frame stream fails once in turn, while it sends
// and receives small and large frames: each failure is reported as an error, never as
// a frame, an end of stream or a success.
TEST_F(TcpPair, EveryFailedReadOrWriteIsAnError) {
  const std::string large(40 * 1024, 'L');  // read into storage of its own
  const std::vector<std::string> frames = {"a", "small frame", large, "after"};
  auto runs = quillon_testing::run_every_failure(
      [&](const std::shared_ptr<quillon_testing::FailCounter>& counter) {
        tcp::acceptor acc(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
        auto ep = acc.local_endpoint();
        auto sock = run_async(io_, connect_tcp_timeout(5000, unspecified_like(ep), ep));
        if (!sock) return false;
        ConnStream server = quillon_testing::framed(acc.accept());
        auto le = sock->local_endpoint();
        ConnStream client(
            std::make_unique<TcpTransport>(std::make_unique<quillon_testing::FailByteStream>(
                                               make_tcp_byte_stream(std::move(*sock)), counter),
                                           le));
        Key32 k = test_key(3), k2 = test_key(3);
        if (!set_key_for_version(client, k, true, KeyTranscript{}) ||
            !set_key_for_version(server, k2, false, KeyTranscript{}))
          return false;
        for (const auto& f : frames) {
          if (!run_async(io_, stream_send_bytes(client, as_bytes(f)))) return false;
          auto at_server = run_async(io_, stream_poll_next(server));
          if (!at_server || !*at_server || (*at_server)->view() != f) {
            ADD_FAILURE() << "the server did not get what the client reported sent";
            return false;
          }
          if (!run_async(io_, stream_send_bytes(server, as_bytes(f)))) return false;
          auto back = run_async(io_, stream_poll_next(client));
          if (!back) return false;
          if (!*back || (*back)->view() != f) {
            ADD_FAILURE() << "a failed read gave a wrong frame or an end";
            return false;
          }
        }
        return true;
      });
  EXPECT_GE(runs, 2 * frames.size());
}

}  // namespace
}  // namespace jvq_common
