#pragma once
// What the session client settles before it reaches a peer: the rendezvous servers
// and the NAT type (asked of the host agent first), the UDP sockets of the UDP and IPv6
// paths, whether TCP hole punching runs, and how long the relay path waits.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/udp_punch.hpp"
#include "jvq_common/base/error.hpp"

namespace client {

struct RendezvousServers {
  std::string current;
  std::vector<std::string> others;  // each with a port
  bool contained = false;           // the current server was listed among the others
  bool operator==(const RendezvousServers&) const = default;
};

// The host agent's "rendezvous_server" value ("current,other,..."), else the local
// settings; the current server is dropped from the others (which get port 21116).
// The host agent is asked once per process and again only once the settings file its
// answer comes from (Config2's, shared with this process) has changed, or after
// forget_host_agent_answers.
boost::asio::awaitable<RendezvousServers> query_rendezvous_servers(std::uint64_t timeout_ms);
// The host agent's NAT type (stored locally), else the stored one; asked as above.
boost::asio::awaitable<std::int32_t> query_nat_type(std::uint64_t timeout_ms);
// Makes the next queries ask the host agent again (a connection through its answer failed).
void forget_host_agent_answers();

struct BoundUdp {
  std::shared_ptr<UdpSocket> socket;      // unspecified address of the server's family, port 0
  boost::asio::ip::udp::endpoint server;  // the server's address as resolved
};
struct BindLimits {
  std::uint64_t lookup_ms = 1000;
};
// A UDP socket (on its own strand of the caller's executor) for reaching `server`
// ("host:port"). Errors: the look-up's time-out or failure, or the bind's.
boost::asio::awaitable<jvq_common::Result<BoundUdp>> bind_udp_for_server(std::string server,
                                                                         BindLimits limits = {});

// A UDP socket bound to this host's public IPv6 address (port chosen by the system) and
// that address in the rendezvous byte form; none without a known address or socket.
boost::asio::awaitable<
    std::optional<std::pair<std::shared_ptr<UdpSocket>, std::vector<std::uint8_t>>>>
bind_public_ipv6_socket();

bool use_tcp_punch();
// "relay-fallback-delay" seconds as milliseconds; 2500 unless a positive finite number.
std::uint64_t relay_fallback_delay_ms();
// The same rule for a given text.
std::uint64_t relay_fallback_delay_ms_of(std::string_view text);

}  // namespace client
