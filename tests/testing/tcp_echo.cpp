#include "testing/tcp_echo.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace quillon_testing {

using jvq_common::fs::UniqueFd;

EchoServer::EchoServer() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_.get(), 4) != 0 ||
      ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("echo server");
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { serve(); });
}

EchoServer::~EchoServer() {
  stop_ = true;
  thread_.join();
  for (auto& t : connections_) t.join();
}

void EchoServer::serve() {
  while (!stop_) {
    pollfd p{fd_.get(), POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    UniqueFd c(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!c) continue;
    connections_.emplace_back([this, c = std::move(c)] { echo(c.get()); });
  }
}

void EchoServer::echo(int fd) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  char buf[4096];
  while (!stop_ && std::chrono::steady_clock::now() < until) {
    pollfd q{fd, POLLIN, 0};
    if (::poll(&q, 1, 50) <= 0) continue;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0 || ::write(fd, buf, static_cast<std::size_t>(n)) != n) break;
  }
}

std::string round_trip(unsigned short port, const std::string& text, const char* ipv4) {
  UniqueFd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  timeval tv{10, 0};
  ::setsockopt(s.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(s.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  if (::inet_pton(AF_INET, ipv4, &a.sin_addr) != 1) return {};
  a.sin_port = htons(port);
  if (::connect(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return {};
  std::string got;
  char buf[4096];
  std::size_t sent = 0;
  // Written and read in turns, so that neither side's buffers fill up while the other
  // waits.
  while (got.size() < text.size()) {
    if (sent < text.size()) {
      const std::size_t piece = std::min<std::size_t>(16 * 1024, text.size() - sent);
      const ssize_t w = ::write(s.get(), text.data() + sent, piece);
      if (w <= 0) return {};
      sent += static_cast<std::size_t>(w);
    }
    while (got.size() < sent) {
      ssize_t n = ::read(s.get(), buf, sizeof buf);
      if (n <= 0) return got;
      got.append(buf, static_cast<std::size_t>(n));
    }
  }
  return got;
}

}  // namespace quillon_testing
