#pragma once
// Automation terminals: shells that controllers run on this device in pseudo-terminals,
// kept in a process-wide table by terminal ID, and their teardown.
#include <sys/types.h>

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "jvq_common/base/error.hpp"

namespace automation_host {

using jvq_common::Result;

// The pseudo-terminal master as the stop needs it.
class TerminalMaster {
 public:
  virtual ~TerminalMaster() = default;
  // The leader of the terminal's foreground process group, when there is one.
  virtual std::optional<pid_t> foreground_leader() = 0;
  // Sets the terminal's size; its foreground processes learn of it by SIGWINCH.
  [[nodiscard]] virtual Result<void> resize(std::uint16_t rows, std::uint16_t cols);
};

// Input into the terminal.
class TerminalWriter {
 public:
  virtual ~TerminalWriter() = default;
  [[nodiscard]] virtual Result<void> write(std::string_view bytes) = 0;
};

// Kills the shell: 0 on success, else the errno value.
class ChildKiller {
 public:
  virtual ~ChildKiller() = default;
  virtual int kill() = 0;
};

struct TerminalChunk {
  std::uint64_t seq = 0;  // 1 for the first chunk
  std::string bytes;
};

// One terminal (`AutomationTerminal`). Shared by the table and whoever works with it;
// its mutable state sits under `mu` and every change of `status` is broadcast on `changed`.
class TerminalSession {
 public:
  struct Handles {
    std::unique_ptr<TerminalMaster> master;
    std::unique_ptr<TerminalWriter> writer;
    std::unique_ptr<ChildKiller> killer;
  };
  TerminalSession(std::string owner, std::string id, std::string shell,
                  std::optional<pid_t> shell_pid, std::uint64_t created_ms, Handles handles);
  virtual ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  const std::string owner;  // grant ID of the controller that opened it
  const std::string id;
  const std::string shell;
  const std::optional<pid_t> shell_pid;  // leads its own session
  const std::uint64_t created_ms;

  std::string status() const;
  // Sends input to the shell.
  [[nodiscard]] Result<void> write_input(std::string_view bytes);
  // Chunks after `after_seq` (oldest ones may have been dropped), waiting up to `wait`
  // while there are none and the shell runs.
  std::vector<TerminalChunk> read_output(std::uint64_t after_seq, std::chrono::milliseconds wait);
  // Waits until `status` is no longer "running"; false after `timeout`.
  bool wait_ended(std::chrono::milliseconds timeout);
  // The shell's exit status once it has been reaped (128 + the signal when a signal
  // ended it).
  std::optional<int> exit_code() const;
  // The leader of the terminal's foreground process group, when there is one.
  std::optional<pid_t> foreground_leader();
  // Sets the terminal's size; at least one row and one column.
  [[nodiscard]] Result<void> resize(std::uint16_t rows, std::uint16_t cols);
  // Called, on the thread that collects the output, after new output arrived or the
  // status changed; null stops the calls, and once that returns none runs any more. The
  // listener must not set a listener itself.
  void set_listener(std::function<void()> listener);

  // Output retained per terminal; older chunks are dropped first.
  static constexpr std::size_t kRetainedOutput = 1u << 20;

 protected:
  friend Result<void> stop_terminal_session(TerminalSession& session);
  void append_output(std::string bytes);
  // The shell ended on its own: "exited" unless a stop came first; its exit status.
  void mark_exited(std::optional<int> code = std::nullopt);
  void notify_listener();

  mutable std::mutex mu;
  std::condition_variable changed;
  std::string status_ = "running";
  std::optional<std::chrono::steady_clock::time_point> ended_at_;
  std::deque<TerminalChunk> output_;
  std::size_t output_bytes_ = 0;
  std::uint64_t next_seq_ = 1;
  std::optional<int> exit_code_;

  std::mutex listener_mu;
  std::function<void()> listener_;

  std::mutex master_mu;
  std::unique_ptr<TerminalMaster> master_;
  std::mutex writer_mu;
  std::unique_ptr<TerminalWriter> writer_;
  std::mutex killer_mu;
  std::unique_ptr<ChildKiller> killer_;
};

// The terminal table; iteration in byte order of the IDs.
struct TerminalRegistry {
  std::mutex mu;
  std::map<std::string, std::shared_ptr<TerminalSession>> sessions;
};
// The process's table (`TERMINAL_SESSIONS`), empty until the first terminal opens.
TerminalRegistry& terminal_sessions();

struct TerminalOptions {
  std::string shell;  // empty: $SHELL when it is an absolute path, else /bin/sh
  std::uint16_t rows = 24, cols = 80;
  std::vector<std::string> extra_env;  // NAME=VALUE, replacing an inherited NAME
  std::string cwd;                     // empty: the host's own
};

// Starts the shell in a new session on a new pseudo-terminal (as its controlling
// terminal) and enters it in `registry` under a fresh ID, status "running".
[[nodiscard]] Result<std::shared_ptr<TerminalSession>> open_terminal_session(
    TerminalRegistry& registry, std::string owner, const TerminalOptions& options);
// Removes the entry (a stopped or finished terminal the controller is done with).
void remove_terminal_session(TerminalRegistry& registry, std::string_view id);

// With the registry lock held by the caller: every session (no owner) or those whose
// owner equals `owner`, in table order.
std::vector<std::shared_ptr<TerminalSession>> select_terminal_sessions(
    const TerminalRegistry& registry, std::optional<std::string_view> owner);

// When running: SIGKILL to the foreground process group and the shell's own group (each
// only when it belongs to the shell's session), then the killer; "cancelled" on success.
// A process already gone is no error. Any other failure leaves it "running".
[[nodiscard]] Result<void> stop_terminal_session(TerminalSession& session);

// SIGHUP to the shell's process group and the foreground group (each only when it
// belongs to the shell's session), as a terminal that hangs up does; after `grace`
// without an end, the stop above.
[[nodiscard]] Result<void> hang_up_terminal_session(TerminalSession& session,
                                                    std::chrono::milliseconds grace);

// One object per terminal in ID order: id, owner, status, created_ms, shell.
nlohmann::json list_terminals(TerminalRegistry& registry);
// "terminal not found", or the result of stopping it.
[[nodiscard]] Result<void> close_terminal(TerminalRegistry& registry, std::string_view id);
// Stops every terminal (no owner) or those of one grant; failures are only logged.
void stop_all_terminals(TerminalRegistry& registry, std::optional<std::string_view> owner);

}  // namespace automation_host
