#include "macos/command.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace macos {
namespace {

std::string errno_text(const std::string& what, int err) {
  return what + ": " + std::strerror(err);
}

}  // namespace

jvq_common::Result<CommandOutput> SpawnCommandRunner::run(const std::vector<std::string>& argv) {
  if (argv.empty()) return jvq_common::fail("empty command");
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return jvq_common::fail(errno_text("pipe", errno));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (rc != 0) {
    ::close(pipe_fds[0]);
    return jvq_common::fail(errno_text("cannot run " + argv[0], rc));
  }

  CommandOutput result;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return jvq_common::fail(errno_text("waitpid", errno));
  }
  result.wait_status = status;
  return result;
}

jvq_common::Result<CommandOutput> ScriptedCommandRunner::run(const std::vector<std::string>& argv) {
  {
    std::lock_guard lk(mu_);
    calls_.push_back(argv);
  }
  return respond_(argv);
}

std::vector<std::vector<std::string>> ScriptedCommandRunner::calls() const {
  std::lock_guard lk(mu_);
  return calls_;
}

void ScriptedCommandRunner::clear() {
  std::lock_guard lk(mu_);
  calls_.clear();
}

}  // namespace macos
