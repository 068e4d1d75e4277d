#pragma once
// What the app's parts reach of the core they are added to: its runtime, the stored
// peers, the process role, the global streams of the windows, and the values a run sets
// beyond the settings (named flags and the peers it knows).
#include <nlohmann/json.hpp>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "app_core/roles.hpp"
#include "jvq_common/transport/runtime.hpp"
#include "ui_abi/caller.hpp"

namespace app_core {

class PeerStore;

// Named flags of a run ("displays", "hide_cm", "account_auth", ...).
using Flags = std::map<std::string, nlohmann::json>;

class PartHost {
 public:
  virtual ~PartHost() = default;

  // Pushes an item to the global streams of the windows of this app type ("main",
  // "remote,3", ...): false when no such stream is open.
  virtual bool push_global(const std::string& app_type, const std::string& event_text) = 0;
  // Pushes an item to the global stream of one window: false when it has none open.
  virtual bool push_to_window(ui_abi::WindowId window, const std::string& event_text) = 0;
  // Pushes an item to the global stream of every window but `except`; the number reached.
  virtual std::size_t push_to_other_windows(ui_abi::WindowId except,
                                            const std::string& event_text) = 0;

  // The stored peers' records, shared by every part.
  virtual PeerStore& peer_store() = 0;
  virtual ProcessRole role() const = 0;
  virtual jvq_common::Runtime& runtime() = 0;

  virtual const Flags& flags() const = 0;
  // The peers the run knows, each an object with a text "id".
  virtual const std::vector<nlohmann::json>& known_peers() const = 0;
};

}  // namespace app_core
