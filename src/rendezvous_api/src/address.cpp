#include "rendezvous_api/address.hpp"

#include "jvq_common/transport/tcp.hpp"

namespace rendezvous_api {

std::string with_default_port(std::string_view address, std::int32_t port) {
  if (jvq_common::is_ipv6_with_port(address)) {
    if (address.starts_with('[')) return std::string(address);
    return "[" + std::string(address) + "]:" + std::to_string(port);
  }
  if (address.find(':') != std::string_view::npos) return std::string(address);
  return std::string(address) + ":" + std::to_string(port);
}

std::string check_port(std::string_view address) {
  return with_default_port(address, RENDEZVOUS_PORT);
}

std::string increase_port(std::string_view address, std::int32_t offset) {
  auto hp = jvq_common::parse_host_port(address);
  if (!hp) return std::string(address);
  // Only real ports move, and only to real ports: a wrapped or negative result would
  // name some other server.
  if (hp->second > 65535) return std::string(address);
  const std::int64_t moved = std::int64_t{hp->second} + offset;
  if (moved < 1 || moved > 65535) return std::string(address);
  return hp->first + ":" + std::to_string(moved);
}

std::string nat_type_name(std::int32_t nat_type) {
  switch (nat_type) {
    case 0:
      return "UNKNOWN_NAT";
    case 1:
      return "ASYMMETRIC";
    case 2:
      return "SYMMETRIC";
  }
  return std::to_string(nat_type);
}

}  // namespace rendezvous_api
