#pragma once
// Server and peer addresses as text ("host:port", "[v6]:port", bare literals): telling
// an IP address from a peer ID, the first address of a host, and the IPv4 relay
// address rewritten to a name that resolves on an IPv6-only network.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "jvq_common/base/error.hpp"

namespace client {

namespace asio = boost::asio;
using jvq_common::Error;
using jvq_common::Result;

// Dotted IPv4 with an optional ":port", a bare IPv6 literal, or "[v6]:port".
bool is_ip_address_text(std::string_view text);

// "host:port" whose host is an address literal, as its socket address; else none.
std::optional<asio::ip::udp::endpoint> literal_socket_address(std::string_view text);

// The first address the system resolver gives for "host:port", looked up on the
// runtime's blocking pool. Errors: the resolver's, or "Failed to look up host for
// <text>" for an empty answer.
asio::awaitable<Result<asio::ip::udp::endpoint>> lookup_first_address(std::string text);

// The wildcard DNS domain of this build.
std::string_view wildcard_dns_domain();

// An IPv4 literal (with or without port) becomes "<ip>.<domain>[:port]" unless
// `keep` is set; everything else comes back unchanged.
std::string ipv4_to_dns_name(std::string_view address, bool keep);

// "Failed to secure tcp: " followed by the message of `e`.
Error secure_tcp_error(Error e);

}  // namespace client
