#pragma once
// A job's command process: started from its argument vector (never through a shell) as
// the leader of a new process group, standard input from /dev/null, standard output and
// error on pipes, every other descriptor closed in the child.
#include <sys/types.h>

#include <optional>
#include <string>

#include "job_store/records.hpp"

namespace job_store::detail {

class CommandProcess {
 public:
  // The error carries the operating system's reason. `run_lock` (at least 4, or -1 for
  // none) reaches the command as its descriptor 3, so that a lock on it lasts as long as
  // the command does.
  [[nodiscard]] static Result<CommandProcess> spawn(const CommandSpec& command, int run_lock = -1);

  CommandProcess(CommandProcess&& other) noexcept;
  CommandProcess& operator=(CommandProcess&&) = delete;
  CommandProcess(const CommandProcess&) = delete;
  // Kills the whole process group and reaps the leader unless it was reaped already.
  ~CommandProcess();

  pid_t pid() const { return pid_; }
  // Readable once the process has exited (Linux pidfd); owned by the caller once taken.
  int take_exit_fd();
  int take_stdout();
  int take_stderr();

  // Reaps the exited process; returns its raw wait status.
  [[nodiscard]] Result<int> reap();
  // SIGKILL to the whole process group; a group that no longer exists is no error.
  [[nodiscard]] Result<void> kill_group();

 private:
  CommandProcess() = default;
  pid_t pid_ = -1;
  int exit_fd_ = -1;
  int stdout_ = -1;
  int stderr_ = -1;
  bool reaped_ = false;
};

}  // namespace job_store::detail
