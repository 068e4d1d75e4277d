#pragma once
// Small decisions of the connection set-up, kept apart so each can be tested alone: which
// peer texts are dialled directly, how long the direct attempts may take, and whether the
// TCP attempt binds to the address the rendezvous connection used.
#include <boost/asio/ip/address.hpp>

#include <cstdint>
#include <string_view>

namespace client {

// "host.domain:port" in any mix of case: labels of letters, digits and inner hyphens
// (1 to 63), a last label of letters and inner hyphens (2 to 63), one to five digits.
// Linear in the length of the text.
bool is_domain_address(std::string_view text);

struct ConnectTimeoutInputs {
  bool is_local = false;
  std::int32_t peer_nat = 0;  // 0 unknown, 1 asymmetric, 2 symmetric
  bool relay_server_empty = false;
  std::int32_t my_nat = 0;  // already asked again when it was unknown
  std::int32_t direct_failures = 0;
  std::uint64_t punch_ms = 0;
};
std::uint64_t connect_timeout_ms(const ConnectTimeoutInputs& in);

// 198.18.0.0/15, the range tunnelling VPN clients give their virtual interface.
bool is_tunnel_address(const boost::asio::ip::address& a);

}  // namespace client
