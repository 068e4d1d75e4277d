#pragma once
// What the peer operations' files share: the part's state and its blocking work.
#include <boost/asio/post.hpp>

#include <string>

#include "app_core/part_host.hpp"
#include "app_core/pending.hpp"
#include "peers/peers.hpp"
#include "table_part.hpp"

namespace app_core::peers {

struct PeersContext {
  PeersContext(PartHost& c, PeersOptions o) : core(c), options(o) {}
  PartHost& core;
  const PeersOptions options;
  PendingWork pending;

  // Runs `f` on the blocking pool; the part's stop waits for it.
  template <class F>
  void blocking(F f) {
    boost::asio::post(core.runtime().blocking_executor(),
                      [f = std::move(f), token = pending.token()]() mutable { f(); });
  }
};

void add_peer_ops(TablePart& part, PeersContext& ctx);
void add_cache_ops(TablePart& part, PeersContext& ctx);
void add_relay_ops(TablePart& part, PeersContext& ctx);

}  // namespace app_core::peers
