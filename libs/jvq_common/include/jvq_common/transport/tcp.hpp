#pragma once
// TCP connection set-up: reusable bound sockets, connects under a time-out, the
// direct framed connection, and address-text splitting.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "jvq_common/transport/stream.hpp"

namespace jvq_common {

// Unconnected TCP socket bound to `local` with SO_REUSEPORT and SO_REUSEADDR, on a new
// strand of `ex` (the connection's strand).
[[nodiscard]] Result<tcp::socket> new_reuse_socket(const asio::any_io_executor& ex,
                                                   const tcp::endpoint& local);

// The unspecified address (0.0.0.0 or ::, port 0) of `peer`'s family.
tcp::endpoint unspecified_like(const tcp::endpoint& peer);

// Connects a fresh reusable socket bound to `local` to `target` within `timeout_ms`;
// TCP_NODELAY on.
asio::awaitable<Result<tcp::socket>> connect_tcp_timeout(std::uint64_t timeout_ms,
                                                         tcp::endpoint local, tcp::endpoint target);

// The address an IPv4 or IPv6 literal names, else nothing (a name to look up).
std::optional<asio::ip::address> address_literal(const std::string& host);

// Resolves `host`/`port` asynchronously, abandoning the look-up after `timeout_ms`. An
// address literal is answered at once.
asio::awaitable<Result<std::vector<tcp::endpoint>>> resolve_host(std::string host,
                                                                 std::uint16_t port,
                                                                 std::uint64_t timeout_ms);

// Splits "host:port" or "[v6]:port" for resolution (host without brackets).
std::optional<std::pair<std::string, std::uint16_t>> split_socket_target(std::string_view target);

// Direct framed TCP connection to "host:port": every resolved address in turn, each
// within `timeout_ms`; "Failed to connect to <target>" when none answers.
asio::awaitable<Result<ConnStream>> connect_framed_tcp(std::string target,
                                                       std::optional<tcp::endpoint> local,
                                                       std::uint64_t timeout_ms);

// "host:port" or "[v6]:port" with a positive port, else nothing.
std::optional<std::pair<std::string, std::int32_t>> parse_host_port(std::string_view text);
bool is_ipv6_with_port(std::string_view text);

// Decimal text of a socket address: a.b.c.d:port or [v6]:port.
std::string endpoint_text(const tcp::endpoint& ep);

}  // namespace jvq_common
