// quillon-app's core: the app's parts over the loopback peers, whatever the environment says.
#include "app_core/app_host.hpp"
#include "core.hpp"
#include "core_standin/peer_layer.hpp"

namespace quillon_app {

namespace {

struct ShippedCore : RunningCore {
  explicit ShippedCore(app_core::ProcessRole role) : host(role, {}, core_standin::default_peers()) {
    core_standin::add_loopback_and_app_parts(host);
    host.install();
  }
  app_core::AppHost host;
};

}  // namespace

jvq_common::Result<std::unique_ptr<RunningCore>> start_core(app_core::ProcessRole role) {
  return std::make_unique<ShippedCore>(role);
}

}  // namespace quillon_app
