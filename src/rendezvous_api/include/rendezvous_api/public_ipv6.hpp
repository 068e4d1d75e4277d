#pragma once
// Public IPv6 address of this host, for IPv6 hole punching: a local route probe (which
// source address the system would use towards the IPv6 internet) and STUN Binding
// queries to public servers over IPv6, raced. The last address found is kept for the
// process, with port 0, so that a UDP socket can be bound to it.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "jvq_common/base/error.hpp"

namespace rendezvous_api {

namespace asio = boost::asio;
using jvq_common::Result;

// Inside 2000::/3 (so never unspecified, loopback or multicast). IPv4: false.
bool is_public_ipv6(const asio::ip::address& address);

// The cached address (port 0), if a probe has found one.
std::optional<asio::ip::udp::endpoint> public_ipv6_address();

struct Ipv6ProbeSettings {
  // Where the local probe "connects" (nothing is sent): any stable public IPv6 address.
  std::string route_target = "2001:4860:4860::8888";
  // "stun:host:port" entries; empty takes the built-in public STUN servers.
  std::vector<std::string> stun_urls;
  std::chrono::milliseconds stun_deadline{5000};
  std::chrono::milliseconds resend_interval{1000};
  std::chrono::milliseconds query_limit{10000};
  std::function<std::chrono::steady_clock::time_point()> now = [] {
    return std::chrono::steady_clock::now();
  };
};

// Completes when the STUN probe it belongs to has finished. Wait on it from the runtime
// that started the probe; dropping it does not stop the probe.
class StunProbeHandle {
 public:
  struct State;
  explicit StunProbeHandle(std::shared_ptr<State> s) : state_(std::move(s)) {}
  asio::awaitable<void> wait() const;
  bool finished() const;

 private:
  std::shared_ptr<State> state_;
};

// Runs the local probe (at most once per 60 s; none then) and starts the STUN probe on
// the current runtime.
asio::awaitable<std::optional<StunProbeHandle>> probe_local_ipv6(Ipv6ProbeSettings settings);
// The same with the default settings. Not a default argument: g++ 12 frees a defaulted
// argument of a coroutine called inside co_await twice.
inline asio::awaitable<std::optional<StunProbeHandle>> probe_local_ipv6() {
  return probe_local_ipv6(Ipv6ProbeSettings{});
}

// The STUN probe: every server queried at once; the first answer wins within the
// deadline. Its results are the cache and the log.
asio::awaitable<void> probe_public_ipv6_stun(Ipv6ProbeSettings settings);
// The same with the default settings, forwarded for the reason above.
inline asio::awaitable<void> probe_public_ipv6_stun() {
  return probe_public_ipv6_stun(Ipv6ProbeSettings{});
}

struct StunAnswer {
  asio::ip::udp::endpoint mapped;
  std::string server;
};
// One Binding request to "host:port" from an IPv6 socket, resent until an answer with
// the same transaction ID comes from that server. Only an IPv6 address that belongs to
// one of this host's interfaces is accepted.
asio::awaitable<Result<StunAnswer>> query_stun_ipv6(std::string server,
                                                    Ipv6ProbeSettings settings = {});

namespace testing_hooks {
void reset_public_ipv6_cache();
}

}  // namespace rendezvous_api
