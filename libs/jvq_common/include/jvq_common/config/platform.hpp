#pragma once
// What the configuration store needs from the operating system, behind one narrow
// interface so tests can stand in for the machine.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "jvq_common/base/error.hpp"

namespace jvq_common::config {

inline constexpr std::uint8_t kAfLinkFamily = 18;

// A link-layer address in the layout of a BSD `sockaddr_dl`: the data area holds
// the interface name (`sdl_nlen` bytes) followed by the address (`sdl_alen` bytes).
struct LinkLayerRecord {
  std::uint8_t sdl_len = 20;
  std::uint8_t sdl_family = kAfLinkFamily;
  std::uint8_t sdl_nlen = 0;
  std::uint8_t sdl_alen = 0;
  std::array<std::uint8_t, 12> sdl_data{};
};

class SystemInfo {
 public:
  virtual ~SystemInfo() = default;
  // A machine identity that is the same for every user (and root) on every run.
  [[nodiscard]] virtual Result<std::string> machine_uid() = 0;
  // Link-layer addresses of the interfaces, in the system's order.
  [[nodiscard]] virtual Result<std::vector<LinkLayerRecord>> link_layer_addresses() = 0;
  [[nodiscard]] virtual Result<std::string> host_name() = 0;
  // Name of the effective user, when the user database knows it.
  virtual std::optional<std::string> effective_user_name() = 0;
};

// This machine's implementation: /etc/machine-id, getifaddrs (AF_PACKET),
// gethostname, getpwuid_r.
std::shared_ptr<SystemInfo> host_system_info();
std::shared_ptr<SystemInfo> system_info();
// Replaces the process's SystemInfo (tests); nullptr restores the host's.
void install_system_info(std::shared_ptr<SystemInfo> info);

}  // namespace jvq_common::config
