#include "core_standin/peer_layer.hpp"

#include "loopback/loopback.hpp"

namespace core_standin {

std::vector<nlohmann::json> default_peers() {
  return {
      {{"id", "123456789"}, {"hostname", "plain"}},
      {{"id", "234567890"}, {"hostname", "password"}, {"password", "loopback"}},
      {{"id", "345678901"}, {"hostname", "relay"}, {"relay_hint", true}},
      {{"id", "456789012"}, {"hostname", "offline"}, {"online", false}},
  };
}

void add_loopback_and_app_parts(app_core::AppHost& host) {
  host.add_component(loopback::make_loopback_peer(host));
  host.add_app_parts();
}

}  // namespace core_standin
