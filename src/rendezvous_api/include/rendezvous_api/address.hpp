#pragma once
// Rendezvous server address texts ("host", "host:port", a bare IPv6 literal, or
// "[literal]:port") and the NAT type names printed in log lines.
#include <cstdint>
#include <string>
#include <string_view>

namespace rendezvous_api {

inline constexpr std::int32_t RENDEZVOUS_PORT = 21116;

// The text with `port` added where it carries none: a bare IPv6 literal becomes
// "[literal]:port", any other text without ':' gets ":port".
std::string with_default_port(std::string_view address, std::int32_t port);
// with_default_port with the rendezvous port.
std::string check_port(std::string_view address);

// The text with its port moved by `offset`; unchanged when it carries no readable
// port (bare IPv6 literals included) or when the moved port would leave 1-65535.
std::string increase_port(std::string_view address, std::int32_t offset);

// UNKNOWN_NAT, ASYMMETRIC, SYMMETRIC; other values print as their number.
std::string nat_type_name(std::int32_t nat_type);

}  // namespace rendezvous_api
