#pragma once
// A TCP echo server on 127.0.0.1 and a client's round trip through a port, for tests of
// what carries TCP (forwards, tunnels).
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "jvq_common/base/fs.hpp"

namespace quillon_testing {

// Each connection is served on a thread of its own for at most 10 s, so that a
// connection a forward keeps open does not hold up the next one.
class EchoServer {
 public:
  EchoServer();
  ~EchoServer();
  EchoServer(const EchoServer&) = delete;
  EchoServer& operator=(const EchoServer&) = delete;
  unsigned short port() const { return port_; }

 private:
  void serve();
  void echo(int fd);
  jvq_common::fs::UniqueFd fd_;
  unsigned short port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<std::thread> connections_;  // touched by the accepting thread only, then joined
};

// Connects to `ipv4`:port, sends `text` and reads as many bytes back (10 s at most);
// empty when the connection is refused or ends first.
std::string round_trip(unsigned short port, const std::string& text, const char* ipv4 = "127.0.0.1");

}  // namespace quillon_testing
