#include "jvq_common/transport/stream.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <boost/asio/write.hpp>

#include <thread>

#include "jvq_common/transport/message_stream.hpp"
#include "jvq_common/transport/tcp.hpp"
#include "jvq_common/transport/timeout.hpp"
#include "testing/asio_run.hpp"
#include "testing/fail_stream.hpp"
#include "testing/stream_pair.hpp"
#include "testing/testing.hpp"
#include "transport/transport_test_fixture.hpp"

namespace jvq_common {
namespace {

using quillon_testing::run_async;

using testing::as_bytes;

Key32 test_key(std::uint8_t base = 0) {
  Key32 k;
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(base + i);
  return k;
}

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
  EXPECT_EQ(client_->tcp()->max_frame_len(), kLimit);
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

TEST_F(TcpPair, SealedFramesBothWaysLargeAndSmall) {
  ConnStream server = server_stream();
  Key32 k1 = test_key(), k2 = test_key();
  KeyTranscript t{std::vector<std::uint8_t>(32, 1), std::vector<std::uint8_t>(32, 2), 7, 1};
  ASSERT_TRUE(set_key_for_version(*client_, k1, true, t));
  ASSERT_TRUE(set_key_for_version(server, k2, false, t));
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

TEST(StreamKey, NoncesAndShortFrames) {
  auto n1 = StreamKey::nonce(1), n2 = StreamKey::nonce(2);
  std::array<std::uint8_t, 24> e1{}, e2{};
  e1[0] = 1;
  e2[0] = 2;
  EXPECT_EQ(n1, e1);
  EXPECT_EQ(n2, e2);

  StreamKey a(test_key()), b(test_key());
  ByteBuf empty = a.seal({});
  EXPECT_EQ(empty.size(), 16u);
  ASSERT_TRUE(b.decrypt_frame(empty));
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(b.recv_seq(), 1u);

  ByteBuf one(as_bytes("z"));
  ASSERT_TRUE(b.decrypt_frame(one));
  EXPECT_EQ(one.view(), "z");
  EXPECT_EQ(b.recv_seq(), 1u);

  for (std::size_t n = 2; n < 16; ++n) {
    ByteBuf f(std::vector<std::uint8_t>(n, 3));
    auto r = b.decrypt_frame(f);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "decryption error");
  }
  EXPECT_EQ(b.recv_seq(), 15u);
}

class FakeWebRtc : public WebRtcStream {
 public:
  asio::awaitable<Result<Frame>> recv_reassemble() override { co_return Frame{}; }
  asio::awaitable<Result<void>> send_gated(ByteBuf) override { co_return Result<void>{}; }
  void mark_secured() override { secured = true; }
  void close_async() noexcept override { *closed = true; }
  bool secured = false;
  std::shared_ptr<bool> closed = std::make_shared<bool>(false);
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
    EXPECT_TRUE(raw->secured);
    EXPECT_EQ(k, Key32{});
    EXPECT_EQ(rtc.stream_key(), nullptr);
  }
  EXPECT_TRUE(*closed);  // dropping hands the close to the WebRTC side
}

TEST(SetKeyForVersion, WebRtcConnectWithoutRuntime) {
  asio::io_context io;
  auto r = run_async(io, webrtc_stream_connect("webrtc://x", 100));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "WebRTC I/O runtime unavailable");
}

std::string hex(std::span<const std::uint8_t> b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (auto c : b) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

TEST(StreamKey, MatchesPyNaClSecretBox) {
  auto py = quillon_testing::system_python();
  const char* script = R"(
import nacl.secret, sys
key = bytes(range(32))
box = nacl.secret.SecretBox(key)
for i, m in ((1, b"hello"), (2, b""), (3, b"x" * 300)):
    nonce = i.to_bytes(8, "little") + bytes(16)
    print(box.encrypt(m, nonce).ciphertext.hex())
)";
  auto out = quillon_testing::run_command({py, "-c", script});
  if (out.exit_code != 0) GTEST_SKIP() << "python3-nacl not available";
  std::vector<std::string> lines;
  std::string cur;
  for (char c : out.out) {
    if (c == '\n') {
      lines.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  ASSERT_EQ(lines.size(), 3u);
  StreamKey ours(test_key()), theirs(test_key());
  std::string msgs[] = {"hello", "", std::string(300, 'x')};
  for (int i = 0; i < 3; ++i) {
    ByteBuf sealed = ours.seal(as_bytes(msgs[i]));
    EXPECT_EQ(hex(sealed.span()), lines[i]);
    // And what PyNaCl sealed opens here with the same counter.
    ByteBuf in;
    for (std::size_t j = 0; j + 1 < lines[i].size(); j += 2)
      in.append(std::vector<std::uint8_t>{
          static_cast<std::uint8_t>(std::stoi(lines[i].substr(j, 2), nullptr, 16))});
    ASSERT_TRUE(theirs.decrypt_frame(in));
    EXPECT_EQ(in.view(), msgs[i]);
  }
}

TEST(DeriveSessionKeys, MatchesKeyedBlake2bOfTheTranscript) {
  auto py = quillon_testing::system_python();
  std::string label(kSessionKeyLabel.begin(), kSessionKeyLabel.end());
  std::string script =
      "import hashlib\n"
      "k = bytes(range(32))\n"
      "for d in (1, 2):\n"
      "    h = hashlib.blake2b(key=k, digest_size=32)\n"
      "    h.update(b'" +
      label +
      "' + bytes([d]) + (7).to_bytes(4,'little') + (1).to_bytes(4,'little')"
      " + bytes([1])*32 + bytes([2])*32)\n"
      "    print(h.hexdigest())\n";
  auto out = quillon_testing::run_command({py, "-c", script});
  ASSERT_EQ(out.exit_code, 0);
  Key32 shared = test_key();
  KeyTranscript t{std::vector<std::uint8_t>(32, 1), std::vector<std::uint8_t>(32, 2), 7, 1};
  auto k = derive_session_keys(shared, true, t);
  ASSERT_TRUE(k);
  EXPECT_EQ(hex(k->key()) + "\n" + hex(*k->recv_key()) + "\n", out.out);
  EXPECT_EQ(shared, Key32{});
}

}  // namespace
}  // namespace jvq_common
