#pragma once
// The peer operations: the stored peers of past sessions, the favourites, the peers found
// on the local network (the scenario's peers marked "lan"), per-peer options and UI
// values, online states (the scenario's "online"), the address-book and group caches and
// the HTTP relay. Answers that take work come as events to the window that asked.
#include <chrono>
#include <memory>

#include "app_core/component.hpp"

namespace app_core {
class PartHost;
}

namespace app_core::peers {

struct PeersOptions {
  // The relay's bound on one request, whole (the UI polls without end).
  std::chrono::milliseconds relay_deadline{30'000};
};

std::unique_ptr<Component> make_peers(PartHost& core, PeersOptions options = {});

}  // namespace app_core::peers
