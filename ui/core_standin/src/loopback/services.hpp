#pragma once
// The peer's services on one connection: its files (transfer jobs on the blocking
// pool), its terminals (pseudo-terminals of this machine) and its port forwards
// (listeners on 127.0.0.1). Methods named *_locked run under the connection's lock.
#include "loopback/peer.hpp"

namespace core_standin::loopback {

struct FileService {
  explicit FileService(Connection& c) : conn(c) {}
  Connection& conn;
  void stop_locked() {}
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
