#pragma once
// The built-in servers of quillon-cli: written into empty stored options at start-up
// and forced for this process through the configuration store's override tables.
#include <string>

namespace vqk_defaults {

struct BuiltinServers {
  std::string ice_servers;      // "stun:<host>:3478"
  std::string api_server;       // https://host
  std::string rendezvous_host;  // dotted IPv4
  std::string relay_server;     // <host>:21117
  std::string key;              // Base64 public key of the rendezvous server
};

// The values this program was built with.
BuiltinServers builtin_servers();

// Fills "ice-servers" when it is empty.
void apply_builtin_ice_servers(const BuiltinServers& servers = builtin_servers());
// Fills the empty server options, then forces the server, punch and UI settings.
void apply_builtin_server_defaults(const BuiltinServers& servers = builtin_servers());

}  // namespace vqk_defaults
