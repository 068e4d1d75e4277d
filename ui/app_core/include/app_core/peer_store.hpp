#pragma once
// The stored peers: each peer's record of the "peers/" files kept in memory once read and
// written behind on the blocking pool, for every part that reads or changes one (the
// loopback peer's sessions, the peer operations); which peers are stored, newest first;
// and which peers sessions are connected to now.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app_core/pending.hpp"
#include "jvq_common/base/error.hpp"
#include "jvq_common/peer_config/peer_config.hpp"
#include "jvq_common/transport/runtime.hpp"

namespace app_core {

// One peer's record. Lock order: a part's own locks, then `mu`; `store_mu` is taken only
// by the writes, under no other lock.
struct PeerSettings {
  std::mutex mu;
  jvq_common::PeerConfig config;  // guarded by mu
  std::mutex store_mu;            // one file write at a time
  bool removed = false;           // guarded by store_mu: later writes of it do nothing
};

class PeerStore {
 public:
  explicit PeerStore(jvq_common::Runtime& runtime);

  // The peer's record, read from its file at the first use.
  std::shared_ptr<PeerSettings> settings(const std::string& id);
  // Writes the peer's record behind; each write takes the newest record, so writes that
  // run out of order still leave the newest in the file. The peer becomes a stored one.
  void store(const std::string& id);
  // Forgets the peer and removes its file; a write still queued for it does nothing.
  [[nodiscard]] jvq_common::Result<void> remove(const std::string& id);
  bool exists(const std::string& id);
  // The stored peers, the one used last first.
  std::vector<std::string> stored_ids();

  // A session to the peer is up: the peer is stored (it becomes the newest) and counted
  // as connected until the matching note_disconnected.
  void note_connected(const std::string& id);
  void note_disconnected(const std::string& id);
  // Each connected peer with the whole seconds since its first session came up.
  std::map<std::string, std::int64_t> connected_seconds();
  // The peers sessions stored since the previous call.
  std::vector<std::string> take_new_stored();

  // Waits (bounded) until every queued write ran.
  void flush();

 private:
  void load_ids_locked();
  void touch_locked(const std::string& id);

  jvq_common::Runtime& runtime_;
  PendingWork pending_;
  std::mutex mu_;  // guards what follows; taken before a record's own lock
  std::map<std::string, std::shared_ptr<PeerSettings>> settings_;
  bool ids_loaded_ = false;
  std::vector<std::string> ids_;  // newest first
  std::vector<std::string> new_stored_;
  struct Connected {
    int sessions = 0;
    std::chrono::steady_clock::time_point since;
  };
  std::map<std::string, Connected> connected_;
};

}  // namespace app_core
