#pragma once
// What the peer operations' files share: the part's state and its blocking work.
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <array>
#include <mutex>
#include <optional>
#include <string>

#include "app_core/part_host.hpp"
#include "app_core/pending.hpp"
#include "peers/peers.hpp"
#include "table_part.hpp"

namespace app_core::peers {

struct PeersContext {
  using Strand = boost::asio::strand<jvq_common::Runtime::Executor>;
  PeersContext(PartHost& c, PeersOptions o) : core(c), options(o) {
    for (auto& line : lines) line.emplace(boost::asio::make_strand(core.runtime().blocking_executor()));
  }
  PartHost& core;
  const PeersOptions options;
  PendingWork pending;

  // Runs `f` on the blocking pool; the part's stop waits for it.
  template <class F>
  void blocking(F f) {
    boost::asio::post(core.runtime().blocking_executor(),
                      [f = std::move(f), token = pending.token()]() mutable { f(); });
  }
  // Runs `f` on the blocking pool after the work posted to the same line before it: the
  // saves, loads and clears of one cache land in the order they were asked for. False
  // once the part stopped.
  template <class F>
  bool in_line(std::size_t line, F f) {
    std::lock_guard lk(lines_mu);
    if (!lines[line]) return false;
    boost::asio::post(*lines[line], [f = std::move(f), token = pending.token()]() mutable { f(); });
    return true;
  }
  // The strands may not outlive the runtime's pools, which stop after the part.
  void close_lines() {
    std::lock_guard lk(lines_mu);
    for (auto& line : lines) line.reset();
  }

  std::mutex lines_mu;
  std::array<std::optional<Strand>, 2> lines;
};

void add_peer_ops(TablePart& part, PeersContext& ctx);
void add_cache_ops(TablePart& part, PeersContext& ctx);
void add_relay_ops(TablePart& part, PeersContext& ctx);

}  // namespace app_core::peers
