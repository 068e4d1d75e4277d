#include "jobs/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

extern char** environ;

namespace job_store::detail {
namespace {

using jvq_common::fail;

constexpr int kPipeSize = 1 << 20;  // the most an unprivileged process may ask for by default

// Moves a descriptor to 3 or above, keeping close-on-exec, so that the child's dup2 onto
// 0, 1 and 2 can never clobber another of its pipe ends.
int above_stdio(int fd) {
  if (fd >= 3) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved;
}

bool is_executable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A program name without a slash is looked up in the command's own PATH, as the exec
// family would with the command's environment.
[[nodiscard]] Result<std::string> resolve_program(const std::string& program,
                                                  const std::string* path_var) {
  if (program.find('/') != std::string::npos) return program;
  std::string search = path_var ? *path_var : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  for (;;) {
    auto end = search.find(':', start);
    std::string dir =
        search.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
    if (is_executable_file(candidate)) return candidate;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return fail(std::strerror(ENOENT));
}

struct FileActions {
  posix_spawn_file_actions_t fa;
  FileActions() { posix_spawn_file_actions_init(&fa); }
  ~FileActions() { posix_spawn_file_actions_destroy(&fa); }
};

struct SpawnAttr {
  posix_spawnattr_t attr;
  SpawnAttr() { posix_spawnattr_init(&attr); }
  ~SpawnAttr() { posix_spawnattr_destroy(&attr); }
};

}  // namespace

Result<CommandProcess> CommandProcess::spawn(const CommandSpec& command, int run_lock) {
  // The host's environment with the job's variables added or replaced.
  std::map<std::string, std::string> env;
  std::vector<std::string> order;
  for (char** e = environ; e && *e; ++e) {
    std::string kv(*e);
    auto eq = kv.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    std::string key = kv.substr(0, eq);
    if (env.emplace(key, kv.substr(eq + 1)).second) order.push_back(key);
  }
  for (const auto& [k, v] : command.env) {
    if (env.emplace(k, v).second)
      order.push_back(k);
    else
      env[k] = v;
  }
  std::vector<std::string> env_strings;
  env_strings.reserve(order.size());
  for (const auto& k : order) env_strings.push_back(k + "=" + env[k]);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  auto path_it = env.find("PATH");
  auto resolved =
      resolve_program(command.program, path_it == env.end() ? nullptr : &path_it->second);
  if (!resolved) return std::unexpected(resolved.error());

  std::vector<std::string> argv_strings;
  argv_strings.push_back(command.program);
  argv_strings.insert(argv_strings.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return fail(std::strerror(errno));
  if (::pipe2(err, O_CLOEXEC) != 0) {
    int e = errno;
    ::close(out[0]);
    ::close(out[1]);
    return fail(std::strerror(e));
  }
  for (int* fd : {&out[0], &out[1], &err[0], &err[1]}) *fd = above_stdio(*fd);
#ifdef F_SETPIPE_SZ
  // A deeper pipe lets a fast writer run on while its copier stores what it wrote, instead
  // of the two taking turns every 64 KiB. Best effort: the default size works too.
  for (int fd : {out[0], err[0]})
    if (fd >= 0) (void)::fcntl(fd, F_SETPIPE_SZ, kPipeSize);
#endif
  auto close_all = [&] {
    for (int fd : {out[0], out[1], err[0], err[1]})
      if (fd >= 0) ::close(fd);
  };
  for (int fd : {out[0], out[1], err[0], err[1]}) {
    if (fd < 0) {
      int e = errno;
      close_all();
      return fail(std::strerror(e));
    }
  }

  FileActions actions;
  posix_spawn_file_actions_addopen(&actions.fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions.fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions.fa, err[1], 2);
  if (run_lock >= 0) posix_spawn_file_actions_adddup2(&actions.fa, run_lock, 3);
  posix_spawn_file_actions_addchdir_np(&actions.fa, command.cwd.c_str());
  // Nothing else of the host (store locks, other jobs' pipes, sockets) reaches the command.
  posix_spawn_file_actions_addclosefrom_np(&actions.fa, run_lock >= 0 ? 4 : 3);

  SpawnAttr attr;
  sigset_t none, defaults;
  sigemptyset(&none);
  sigfillset(&defaults);
  sigdelset(&defaults, SIGKILL);
  sigdelset(&defaults, SIGSTOP);
  posix_spawnattr_setflags(&attr.attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attr.attr, 0);
  posix_spawnattr_setsigmask(&attr.attr, &none);
  posix_spawnattr_setsigdefault(&attr.attr, &defaults);

  pid_t pid = -1;
  int rc =
      ::posix_spawn(&pid, resolved->c_str(), &actions.fa, &attr.attr, argv.data(), envp.data());
  ::close(out[1]);
  ::close(err[1]);
  if (rc != 0) {
    ::close(out[0]);
    ::close(err[0]);
    return fail(std::strerror(rc));
  }
  CommandProcess p;
  p.pid_ = pid;
  p.stdout_ = out[0];
  p.stderr_ = err[0];
  p.exit_fd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (p.exit_fd_ < 0) return fail(std::string("cannot watch the command: ") + std::strerror(errno));
  return p;
}

CommandProcess::CommandProcess(CommandProcess&& o) noexcept
    : pid_(o.pid_),
      exit_fd_(o.exit_fd_),
      stdout_(o.stdout_),
      stderr_(o.stderr_),
      reaped_(o.reaped_) {
  o.pid_ = -1;
  o.exit_fd_ = o.stdout_ = o.stderr_ = -1;
  o.reaped_ = true;
}

CommandProcess::~CommandProcess() {
  for (int fd : {exit_fd_, stdout_, stderr_})
    if (fd >= 0) ::close(fd);
  if (pid_ > 0 && !reaped_) {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
  }
}

int CommandProcess::take_exit_fd() { return std::exchange(exit_fd_, -1); }
int CommandProcess::take_stdout() { return std::exchange(stdout_, -1); }
int CommandProcess::take_stderr() { return std::exchange(stderr_, -1); }

Result<int> CommandProcess::reap() {
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid_, &status, 0);
    if (r == pid_) break;
    if (r < 0 && errno == EINTR) continue;
    return fail(std::strerror(errno));
  }
  reaped_ = true;
  return status;
}

Result<void> CommandProcess::kill_group() {
  if (::kill(-pid_, SIGKILL) != 0 && errno != ESRCH) return fail(std::strerror(errno));
  return {};
}

}  // namespace job_store::detail
