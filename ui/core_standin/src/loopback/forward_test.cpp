// Port forwards through the real bridge: a loopback echo server reached through a rule,
// rules to other hosts refused; and the peer's chat echo and voice call.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "jvq_common/base/fs.hpp"
#include "jvq_common/peer_config/peer_config.hpp"
#include "loopback/probe_testing.hpp"

namespace core_standin::loopback {
namespace {

using jvq_common::fs::UniqueFd;
using testing::LoopbackCore;
using testing::Probe;
using testing::ProbeOptions;

// An echo server on 127.0.0.1, each connection served on a thread of its own for at most
// 10 s, so that a connection the forward keeps open does not hold up the next one.
class EchoServer {
 public:
  EchoServer() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd_.get(), 4) != 0 ||
        ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("echo server");
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~EchoServer() {
    stop_ = true;
    thread_.join();
    for (auto& t : connections_) t.join();
  }
  unsigned short port() const { return port_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_.get(), POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      UniqueFd c(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!c) continue;
      connections_.emplace_back([this, c = std::move(c)] { echo(c.get()); });
    }
  }
  void echo(int fd) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    char buf[4096];
    while (!stop_ && std::chrono::steady_clock::now() < until) {
      pollfd q{fd, POLLIN, 0};
      if (::poll(&q, 1, 50) <= 0) continue;
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0 || ::write(fd, buf, static_cast<std::size_t>(n)) != n) break;
    }
  }
  UniqueFd fd_;
  unsigned short port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<std::thread> connections_;  // touched by the accepting thread only, then joined
};

// Connects to 127.0.0.1:port, sends `text` and reads as many bytes back; empty on failure.
std::string round_trip(unsigned short port, const std::string& text) {
  UniqueFd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  timeval tv{10, 0};
  ::setsockopt(s.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (::connect(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return {};
  if (::write(s.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) return {};
  std::string got;
  char buf[4096];
  while (got.size() < text.size()) {
    ssize_t n = ::read(s.get(), buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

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
