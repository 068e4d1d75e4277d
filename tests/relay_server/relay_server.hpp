#pragma once
// A loopback relay server: each connection's first frame must be a RequestRelay; two
// connections that name the same UUID are paired and every later frame of one is
// passed to the other unchanged (the relay holds no keys). What each connection
// announced is remembered.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "jvq_common/codec/rendezvous_message.hpp"

namespace quillon_testing {

class RelayServer {
 public:
  struct Options {
    // A connection that finds no partner within this time is closed.
    std::uint32_t pair_wait_ms = 5000;
    // A fixed port instead of a free one (the local stack's 21117).
    std::uint16_t port = 0;
  };
  RelayServer();
  explicit RelayServer(Options options);
  ~RelayServer();
  RelayServer(const RelayServer&) = delete;
  RelayServer& operator=(const RelayServer&) = delete;

  std::uint16_t port() const;
  std::string address() const;  // "127.0.0.1:<port>"
  std::vector<jvq_common::msg::RequestRelay> requests() const;
  std::size_t paired() const;  // pairs spliced so far

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace quillon_testing
