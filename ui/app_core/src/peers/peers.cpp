#include "peers/peers.hpp"

#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "peers/peers_internal.hpp"

namespace app_core::peers {

namespace {

class Peers : public TablePart {
 public:
  Peers(PartHost& core, PeersOptions options) : ctx_(core, options) {
    add_peer_ops(*this, ctx_);
    add_cache_ops(*this, ctx_);
    add_relay_ops(*this, ctx_);
  }
  void stop() override {
    if (!ctx_.pending.wait_idle(std::chrono::seconds(20)))
      JVQ_WARN(kTarget, "peer work still running at the stop");
    ctx_.close_lines();
  }

 private:
  PeersContext ctx_;
};

}  // namespace

std::unique_ptr<Component> make_peers(PartHost& core, PeersOptions options) {
  return std::make_unique<Peers>(core, options);
}

}  // namespace app_core::peers
