#pragma once
// The peer's services on one connection: its files (transfer jobs on the blocking
// pool), its terminals (pseudo-terminals of this machine) and its port forwards
// (listeners on 127.0.0.1). Methods named *_locked run under the connection's lock.
#include <condition_variable>

#include "loopback/peer.hpp"

namespace core_standin::loopback {

struct FileJob;

struct FileService {
  explicit FileService(Connection& c) : conn(c) {}
  ~FileService();
  Connection& conn;
  std::map<std::int64_t, std::shared_ptr<FileJob>> jobs;  // by job id
  // Cancels every job; the ones running stop at their next piece.
  void stop_locked();
  // Waits until no work of this service runs on the blocking pool (no lock held).
  void wait_idle();

  // Counts work on the blocking pool; its own lock, taken under none other.
  std::mutex idle_mu;
  std::condition_variable idle_cv;
  int running = 0;
};

struct TerminalService {
  explicit TerminalService(Connection& c) : conn(c) {}
  Connection& conn;
  void stop_locked(bool /*keep_persistent*/) {}
};

struct ForwardService {
  explicit ForwardService(Connection& c) : conn(c) {}
  Connection& conn;
  void stop_locked() {}
  void open_stored_locked() {}
};

}  // namespace core_standin::loopback
