#pragma once
// The peer's services on one connection: its files (transfer jobs on the blocking
// pool), its terminals (pseudo-terminals of this machine) and its port forwards
// (listeners on 127.0.0.1). Methods named *_locked run under the connection's lock.
#include <condition_variable>

#include <deque>

#include "automation_host/terminal.hpp"
#include "loopback/peer.hpp"

namespace core_standin::loopback {

struct FileJob;

struct FileService {
  explicit FileService(Connection& c) : conn(c) {}
  ~FileService();
  Connection& conn;
  std::map<std::int64_t, std::shared_ptr<FileJob>> jobs;  // by job id
  // Cancels every job; the ones running stop at their next piece. The transfer jobs that
  // had not ended are kept with the peer's settings, for its next file transfer.
  void stop_locked();
  // The jobs kept from earlier connections, each sent as "load_last_job" once (and
  // forgotten: the UI adds back the ones it wants, and they are kept again if they do not
  // end on this connection).
  void send_stored_locked();
};

struct TerminalService {
  explicit TerminalService(Connection& c);
  ~TerminalService();
  Connection& conn;
  struct Term {
    std::shared_ptr<automation_host::TerminalSession> session;
    std::uint64_t sent = 0;         // the last output piece sent
    bool attached = true;           // its output goes to the sessions' streams
    std::deque<std::string> input;  // typed, not yet written
    bool writing = false;
  };
  std::map<std::int32_t, Term> terms;  // by terminal id
  automation_host::TerminalRegistry registry;
  // Hangs every terminal up, or, with `keep_persistent` and the peer's "terminal-persistent"
  // setting, keeps them running for the next connection, which replays their output.
  void stop_locked(bool keep_persistent);
  // Whether the connection's last session leaves its terminals running: the peer is
  // "terminal-persistent" and one runs.
  bool keeps_locked();
  // Keeps the detached terminals for the script's keep time, after which the peer ends them
  // unless the connection (now at `generation`) was taken back.
  void keep_locked(std::uint64_t generation);
  boost::asio::steady_timer keep_timer;  // strand only
  // From the strand: sends the terminal's new output, and "closed" once it ended.
  void pump(std::int32_t id);
  // Hangs the terminal up; "closed" follows once the shell was reaped.
  void hang_up_locked(std::int32_t id);
  // Hangs it up without a word to the streams and forgets it.
  void retire_locked(std::int32_t id);
};

struct ForwardService {
  explicit ForwardService(Connection& c) : conn(c) {}
  ~ForwardService();
  Connection& conn;
  struct Listener;
  std::map<std::int32_t, std::shared_ptr<Listener>> listeners;  // by local port
  // Listens on 127.0.0.1 for the rule; the error when the port cannot be had.
  [[nodiscard]] jvq_common::Result<void> open_locked(const jvq_common::PortForward& rule);
  // Returns once the port is free; the listeners' tasks never take the connection's lock.
  void close_locked(std::int32_t local_port);
  void stop_locked();
  // The listeners of the peer's stored rules; a port that cannot be had is logged.
  void open_stored_locked();
  // Waits (bounded) until every closed listener and its connections ended (no lock held).
  void wait_closed();
  std::vector<std::weak_ptr<void>> closing;  // guarded by the connection's lock
};

}  // namespace core_standin::loopback
