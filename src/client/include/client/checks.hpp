#pragma once
// Checks the session client makes before it connects: an incoming-only device refuses
// outgoing connections, and the user's host agent confirms a switch-sides UUID.
#include <boost/asio/awaitable.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <shared_mutex>
#include <string>
#include <string_view>

namespace client {

// Process-wide forced settings; this deliverable only reads them.
struct HardSettings {
  std::shared_mutex mu;
  std::map<std::string, std::string, std::less<>> values;
};
HardSettings& HARD_SETTINGS();

// "conn-type" is exactly "incoming".
bool is_incoming_only();

struct SwitchSidesLimits {
  std::uint64_t connect_ms = 1000;
  std::uint64_t answer_ms = 1000;
};

// Asks the host agent whether it knows `uuid` for `peer_id` ("Check", or "Consume"
// when `consume`); true only for its matching answer true. Every failure is false.
boost::asio::awaitable<bool> confirm_switch_sides_uuid(std::string peer_id,
                                                       std::array<std::uint8_t, 16> uuid,
                                                       bool consume, SwitchSidesLimits limits = {});

}  // namespace client
