// Our KCP core against kcp-go (plain segments, the same settings) over loopback UDP,
// as dialer and as listener, directly and through a relay that drops 5 % of the
// datagrams (seeded). Each side sends 8 MiB; the SHA-256 of each direction is compared.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "jvq_common/base/digest.hpp"
#include "kcp_stream/endpoint.hpp"
#include "kcp_stream/kcp.hpp"
#include "testing/testing.hpp"

#ifndef QUILLON_KCP_PEER
#define QUILLON_KCP_PEER ""
#endif

namespace kcp_stream {
namespace {

using Bytes = std::vector<std::uint8_t>;
using SteadyClock = std::chrono::steady_clock;
constexpr std::size_t kBytes = 8 << 20;
constexpr std::uint8_t kDone = 0xAA;

// Cut to 32 bits, this count wraps about every 49.7 days; the core compares times by signed
// difference, so a wrap does no harm.
std::uint32_t now_ms() {
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now().time_since_epoch())
          .count());
}

// Owns one descriptor. Moving leaves -1 behind, so the moved-from object closes nothing. The
// declared move constructor also removes copying, which would close the descriptor twice.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

Fd udp_bound() {
  // Non-blocking, because the receive loops end when the call returns a negative value; on a
  // blocking socket they would hang once the queue is empty.
  Fd s(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0));
  int buf = 4 << 20;
  ::setsockopt(s.fd, SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf);
  ::setsockopt(s.fd, SOL_SOCKET, SO_SNDBUF, &buf, sizeof buf);
  sockaddr_in a = loopback(0);
  EXPECT_EQ(::bind(s.fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return s;
}

std::uint16_t port_of(const Fd& s) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ::getsockname(s.fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

bool same(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

// Forwards between a front socket (where the dialer sends) and a back socket (which
// talks to the listener), dropping datagrams at random.
struct LossRelay {
  Fd front = udp_bound(), back = udp_bound();
  sockaddr_in listener{};
  std::optional<sockaddr_in> dialer;
  std::mt19937 rng{20251217};
  double loss = 0.05;
  std::size_t forwarded = 0, dropped = 0;

  bool drop() { return std::uniform_real_distribution<double>(0, 1)(rng) < loss; }
  // Empties both sockets without waiting and returns. It runs on the test's own thread, between
  // the core's steps, so it needs no locking, but nothing passes the relay unless someone keeps
  // calling it.
  void pump() {
    std::uint8_t buf[2048];
    for (;;) {
      sockaddr_in from{};
      socklen_t len = sizeof from;
      ssize_t n =
          ::recvfrom(front.fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 0) break;
      // Learned before the draw, so even a dropped first datagram tells the relay where answers
      // go.
      dialer = from;
      if (drop()) {
        ++dropped;
        continue;
      }
      ++forwarded;
      ::sendto(back.fd, buf, static_cast<std::size_t>(n), 0,
               reinterpret_cast<const sockaddr*>(&listener), sizeof listener);
    }
    for (;;) {
      ssize_t n = ::recv(back.fd, buf, sizeof buf, 0);
      if (n < 0) break;
      // Without a known dialer there is nowhere to send; such a datagram counts neither as
      // forwarded nor as dropped.
      if (!dialer) continue;
      if (drop()) {
        ++dropped;
        continue;
      }
      ++forwarded;
      ::sendto(front.fd, buf, static_cast<std::size_t>(n), 0,
               reinterpret_cast<const sockaddr*>(&*dialer), sizeof *dialer);
    }
  }
};

using quillon_testing::seeded_bytes;

std::string sha256(const Bytes& b) {
  return jvq_common::sha256_hex(
      std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

struct Outcome {
  bool ok = false;
  std::string error;
  Bytes received;  // without the final marker
  std::uint32_t srtt = 0;
};

// Our side of the exchange: sends `data`, reads as much plus the peer's marker, sends
// its own marker once all was read, and stays until that marker is acknowledged.
// `peer` is where to send (dialer); for a listener it is learned from the first datagram.
Outcome run_ours(const Fd& sock, std::optional<sockaddr_in> peer, const Bytes& data,
                 LossRelay* relay, std::chrono::seconds limit) {
  Outcome out;
  std::optional<Kcp> kcp;
  KcpSettings settings = default_settings(0);
  std::optional<sockaddr_in> to = peer;
  // The output callback reads `to` by reference at each send, so `to` must hold an address before
  // `make` runs: the dialer has it from the start, the listener sets it just before.
  auto make = [&](std::uint32_t conv) {
    kcp.emplace(conv, settings, [&](std::span<const std::uint8_t> d) {
      ::sendto(sock.fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&*to), sizeof *to);
    });
    kcp->update(now_ms());
  };
  if (peer) {
    std::random_device rd;
    make(rd() | 1);
  }
  std::size_t queued = 0;
  bool marker_sent = false, marker_got = false;
  auto deadline = SteadyClock::now() + limit;
  std::uint8_t buf[65536];
  while (SteadyClock::now() < deadline) {
    // Entries with a negative descriptor are ignored by poll, so without a relay only our socket
    // counts. The 1 ms limit lets the loop go on when there is no traffic, since resends depend on
    // the `update` further down.
    pollfd fds[3] = {{sock.fd, POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLIN, 0}};
    if (relay) {
      fds[1].fd = relay->front.fd;
      fds[2].fd = relay->back.fd;
    }
    ::poll(fds, 3, 1);
    if (relay) relay->pump();
    for (;;) {
      sockaddr_in from{};
      socklen_t len = sizeof from;
      ssize_t n = ::recvfrom(sock.fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 0) break;
      std::span<const std::uint8_t> d(buf, static_cast<std::size_t>(n));
      if (!kcp) {
        if (d.size() < Kcp::kOverhead) continue;
        to = from;
        make(Kcp::decode_header(d).conv);
      }
      if (!same(from, *to)) continue;
      if (kcp->input(d, now_ms()) != InputResult::Accepted) {
        out.error = "the peer sent a datagram our core refused";
        return out;
      }
    }
    if (!kcp) continue;
    // Feeds the core only while fewer than two send windows of segments wait, which bounds its
    // queue yet keeps a full window ready for when acknowledgements arrive. A chunk is at most 64
    // KiB, so 8 MiB goes in as 128 chunks.
    while (queued < data.size() && kcp->wait_send() < 2 * kcp->send_window()) {
      std::size_t n = std::min<std::size_t>(64 * 1024, data.size() - queued);
      kcp->send(std::span(data).subspan(queued, n));
      queued += n;
    }
    for (;;) {
      std::size_t n = kcp->recv(buf);
      if (n == 0) break;
      for (std::size_t i = 0; i < n; ++i) {
        // Position decides the meaning, as the payload may contain the marker's value too: the
        // first `data.size()` bytes are payload, since both sides send the same amount, the next
        // must be the marker, and anything after it fails.
        if (out.received.size() < data.size())
          out.received.push_back(buf[i]);
        else if (buf[i] == kDone && !marker_got)
          marker_got = true;
        else {
          out.error = "bytes after the peer's marker";
          return out;
        }
      }
    }
    // Does not wait for the peer's marker: if both sides did, neither would ever send one.
    if (!marker_sent && queued == data.size() && out.received.size() == data.size()) {
      const std::uint8_t m = kDone;
      kcp->send(std::span(&m, 1));
      marker_sent = true;
    }
    kcp->update(now_ms());
    if (kcp->dead()) {
      out.error = "link dead";
      return out;
    }
    // With nothing left waiting, the marker was acknowledged. Leaving earlier would end the calls
    // to `update`, and a lost marker would never be resent.
    if (marker_sent && marker_got && kcp->wait_send() == 0) {
      out.ok = true;
      out.srtt = kcp->srtt();
      return out;
    }
  }
  out.error = "time limit (received " + std::to_string(out.received.size()) + " bytes)";
  return out;
}

// A file that does not exist yet gives an empty string, which lets the caller poll for the output
// of a process that is still starting.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Returns the rest of the line after `key` and a space, or nothing when the key is absent. For
// "LISTEN host:4000" and a newline, `end` is 16 and the length 16 - 0 - 6 - 1 = 9. Without a
// newline substr stops at the end of the text.
std::string field(const std::string& text, const std::string& key) {
  auto at = text.find(key + " ");
  if (at == std::string::npos) return {};
  auto end = text.find('\n', at);
  return text.substr(at + key.size() + 1, end - at - key.size() - 1);
}

class KcpGoInterop : public ::testing::TestWithParam<std::tuple<bool, bool>> {
 protected:
  void SetUp() override {
    if (std::string(QUILLON_KCP_PEER).empty() || !std::filesystem::exists(QUILLON_KCP_PEER))
      GTEST_SKIP() << "kcp-go peer not built: install golang-go and golang-github-xtaci-kcp-dev "
                      "(scripts/install-deps)";
  }
};

TEST_P(KcpGoInterop, EightMebibytesEachWay) {
  auto [we_dial, lossy] = GetParam();
  quillon_testing::TempDir dir;
  auto out_file = dir.path() / "peer.out";
  const Bytes data = seeded_bytes(kBytes, we_dial ? 11 : 12);
  Fd sock = udp_bound();
  std::optional<LossRelay> relay;
  if (lossy) relay.emplace();

  std::optional<quillon_testing::Child> go;
  std::optional<sockaddr_in> peer;
  quillon_testing::Child::Options opts;
  opts.stdout_file = out_file;
  opts.stderr_file = dir.path() / "peer.err";
  if (we_dial) {
    // The listening peer has to start first: its port is known only once it has printed it.
    go.emplace(std::vector<std::string>{QUILLON_KCP_PEER, "listen", std::to_string(kBytes)}, opts);
    std::string addr;
    ASSERT_TRUE(quillon_testing::wait_until([&] {
      addr = field(read_file(out_file), "LISTEN");
      return !addr.empty();
    })) << read_file(dir.path() / "peer.err");
    auto colon = addr.rfind(':');
    sockaddr_in listener = loopback(static_cast<std::uint16_t>(std::stoi(addr.substr(colon + 1))));
    if (relay) {
      relay->listener = listener;
      peer = loopback(port_of(relay->front));
    } else {
      peer = listener;
    }
  } else {
    // Our socket is already bound, so datagrams the peer sends before `run_ours` starts wait in
    // the kernel's buffer. `peer` stays empty, which makes `run_ours` act as the listener.
    std::uint16_t target = port_of(sock);
    if (relay) {
      relay->listener = loopback(port_of(sock));
      target = port_of(relay->front);
    }
    go.emplace(
        std::vector<std::string>{QUILLON_KCP_PEER, "dial", "127.0.0.1:" + std::to_string(target),
                                 std::to_string(kBytes)},
        opts);
  }

  Outcome ours = run_ours(sock, peer, data, relay ? &*relay : nullptr, std::chrono::seconds(150));
  ASSERT_TRUE(ours.ok) << ours.error << "; peer: " << read_file(dir.path() / "peer.err");
  // Keep relaying until the peer is done: its last acknowledgements may still travel.
  auto status = std::optional<int>{};
  for (int i = 0; i < 1000 && !(status = go->wait(std::chrono::milliseconds(5))); ++i)
    if (relay) relay->pump();
  ASSERT_TRUE(status);
  ASSERT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
      << read_file(dir.path() / "peer.err");
  std::string text = read_file(out_file);
  // Rebuilds the peer's stream with a xorshift generator, taking the low byte of each state. The
  // peer must use the same start value and shifts. A zero state would stay zero for ever; `| 1`
  // rules that out.
  const Bytes theirs = [] {
    Bytes b(kBytes);
    std::uint64_t x = 0x9e3779b97f4a7c15ull | 1;
    for (auto& c : b) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      c = static_cast<std::uint8_t>(x);
    }
    return b;
  }();
  EXPECT_EQ(field(text, "RECV"), sha256(data));      // what kcp-go read is what we sent
  EXPECT_EQ(field(text, "SENT"), sha256(theirs));    // the peer's stream is the one we expect
  EXPECT_EQ(sha256(ours.received), sha256(theirs));  // and we read exactly that
  if (relay) {
    // At 5 % loss about one datagram is dropped for 19 forwarded, so one in 40 leaves room for
    // chance: of 40000, some 2000 are dropped against a bound of 38000 / 40 = 950.
    EXPECT_GT(relay->dropped, relay->forwarded / 40);  // the loss really happened
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, KcpGoInterop,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "WeDial" : "WeListen") +
                                  (std::get<1>(info.param) ? "FivePercentLoss" : "Clean");
                         });

}  // namespace
}  // namespace kcp_stream
