// Terminals on this machine: a shell in a new session whose controlling terminal is a
// fresh pseudo-terminal, and one thread per terminal that collects its output and
// reaps the shell.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "automation_host/terminal.hpp"
#include "job_store/job_records.hpp"
#include "jvq_common/base/fs.hpp"
#include "jvq_common/base/random.hpp"

extern char** environ;

namespace automation_host {
namespace {

using jvq_common::fail;
using jvq_common::fs::UniqueFd;

std::unexpected<jvq_common::Error> os_error(std::string_view what, int err) {
  return fail(jvq_common::ErrorKind::Io, std::string(what) + ": " + std::strerror(err));
}

class PtyMaster final : public TerminalMaster {
 public:
  explicit PtyMaster(int fd) : fd_(fd) {}
  std::optional<pid_t> foreground_leader() override {
    pid_t pg = ::tcgetpgrp(fd_);
    if (pg <= 0) return std::nullopt;
    return pg;
  }
  Result<void> resize(std::uint16_t rows, std::uint16_t cols) override {
    winsize ws{};
    ws.ws_row = rows;
    ws.ws_col = cols;
    if (::ioctl(fd_, TIOCSWINSZ, &ws) != 0) return os_error("resize terminal", errno);
    return {};
  }

 private:
  int fd_;
};

class PtyWriter final : public TerminalWriter {
 public:
  explicit PtyWriter(int fd) : fd_(fd) {}
  Result<void> write(std::string_view bytes) override {
    return jvq_common::fs::write_fd(fd_, bytes, "terminal");
  }

 private:
  int fd_;
};

// Signals through the process's pidfd, which can never reach a later process that
// happens to get the same ID.
class PidfdKiller final : public ChildKiller {
 public:
  explicit PidfdKiller(int pidfd) : pidfd_(pidfd) {}
  int kill() override {
    if (::syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0) == 0) return 0;
    return errno;
  }

 private:
  int pidfd_;
};

class PtySession final : public TerminalSession {
 public:
  PtySession(std::string owner, std::string id, std::string shell, pid_t pid, UniqueFd master,
             UniqueFd slave, UniqueFd pidfd, UniqueFd wake)
      : TerminalSession(std::move(owner), std::move(id), std::move(shell), pid,
                        job_store::unix_time_ms(),
                        Handles{std::make_unique<PtyMaster>(master.get()),
                                std::make_unique<PtyWriter>(master.get()),
                                std::make_unique<PidfdKiller>(pidfd.get())}),
        pid_(pid),
        master_fd_(std::move(master)),
        slave_fd_(std::move(slave)),
        pidfd_(std::move(pidfd)),
        wake_(std::move(wake)) {
    pump_ = std::thread([this] { pump(); });
  }

  ~PtySession() override {
    if (!reaped_.load()) {
      ::kill(-pid_, SIGKILL);
      ::syscall(SYS_pidfd_send_signal, pidfd_.get(), SIGKILL, nullptr, 0);
    }
    std::uint64_t one = 1;
    (void)!::write(wake_.get(), &one, sizeof one);
    if (pump_.joinable()) pump_.join();
    if (!reaped_.load()) {
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    }
  }

 private:
  void pump() {
    bool master_open = true;
    char buf[65536];
    while (master_open || !reaped_.load()) {
      pollfd fds[3] = {
          {wake_.get(), POLLIN, 0}, {pidfd_.get(), POLLIN, 0}, {master_fd_.get(), POLLIN, 0}};
      nfds_t n = master_open ? 3 : 2;
      if (reaped_.load()) fds[1].fd = -1;
      if (::poll(fds, n, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[0].revents) return;
      if (master_open && fds[2].revents) {
        ssize_t got = ::read(master_fd_.get(), buf, sizeof buf);
        if (got > 0) {
          append_output(std::string(buf, static_cast<std::size_t>(got)));
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
          master_open = false;  // EIO: no process holds the terminal any more
        }
      }
      if (fds[1].fd >= 0 && fds[1].revents) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
          reaped_.store(true);
          // Ours was the last reference apart from the shell's descendants; once they
          // close the terminal too, reading ends with EIO.
          slave_fd_.close();
          mark_exited(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        }
      }
    }
  }

  pid_t pid_;
  UniqueFd master_fd_, slave_fd_, pidfd_, wake_;
  std::atomic<bool> reaped_{false};
  std::thread pump_;
};

std::string default_shell() {
  const char* env = std::getenv("SHELL");
  if (env && env[0] == '/' && ::access(env, X_OK) == 0) return env;
  return "/bin/sh";
}

}  // namespace

Result<std::shared_ptr<TerminalSession>> open_terminal_session(TerminalRegistry& registry,
                                                               std::string owner,
                                                               const TerminalOptions& options) {
  std::string shell = options.shell.empty() ? default_shell() : options.shell;
  if (shell.empty() || shell[0] != '/' || ::access(shell.c_str(), X_OK) != 0)
    return fail("shell is not an executable absolute path: " + shell);
  if (!options.cwd.empty()) {
    struct stat st {};
    if (options.cwd[0] != '/' || ::stat(options.cwd.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return fail("working directory is not an existing absolute directory: " + options.cwd);
  }
  auto id = jvq_common::random_uuid_v4();
  if (!id) return std::unexpected(id.error());

  UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master) return os_error("open pseudo-terminal", errno);
  if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0)
    return os_error("unlock pseudo-terminal", errno);
  char name[128];
  if (::ptsname_r(master.get(), name, sizeof name) != 0)
    return os_error("name pseudo-terminal", errno);
  UniqueFd slave(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!slave) return os_error("open terminal", errno);
  winsize ws{};
  ws.ws_row = options.rows;
  ws.ws_col = options.cols;
  ::ioctl(master.get(), TIOCSWINSZ, &ws);
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake) return os_error("eventfd", errno);

  // Everything the child needs is built before fork: it only makes system calls.
  // A name given in extra_env replaces the inherited one: the first of two wins in getenv.
  auto given = [&options](std::string_view kv) {
    const auto name = kv.substr(0, kv.find('=') + 1);
    for (const auto& e : options.extra_env)
      if (std::string_view(e).starts_with(name)) return true;
    return false;
  };
  std::vector<std::string> env_store;
  for (char** e = environ; e && *e; ++e) {
    std::string_view kv(*e);
    if (!kv.starts_with("TERM=") && !given(kv)) env_store.emplace_back(kv);
  }
  if (!given("TERM=")) env_store.emplace_back("TERM=xterm-256color");
  for (const auto& kv : options.extra_env) env_store.push_back(kv);
  std::vector<char*> envp;
  for (auto& kv : env_store) envp.push_back(kv.data());
  envp.push_back(nullptr);
  std::vector<char*> argv{shell.data(), nullptr};
  const int slave_fd = slave.get();
  const char* cwd = options.cwd.empty() ? nullptr : options.cwd.c_str();

  pid_t pid = ::fork();
  if (pid < 0) return os_error("fork", errno);
  if (pid == 0) {
    ::setsid();
    ::ioctl(slave_fd, TIOCSCTTY, 0);
    ::dup2(slave_fd, 0);
    ::dup2(slave_fd, 1);
    ::dup2(slave_fd, 2);
    ::syscall(SYS_close_range, 3u, ~0u, 0u);
    if (cwd && ::chdir(cwd) != 0) ::_exit(127);
    // Dispositions the host ignores would otherwise reach the shell through exec.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD, SIGHUP, SIGTERM})
      ::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!pidfd) {
    int err = errno;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return os_error("pidfd_open", err);
  }
  auto session =
      std::make_shared<PtySession>(std::move(owner), id->to_string(), shell, pid, std::move(master),
                                   std::move(slave), std::move(pidfd), std::move(wake));
  std::lock_guard lk(registry.mu);
  registry.sessions.emplace(session->id, session);
  return std::shared_ptr<TerminalSession>(session);
}

}  // namespace automation_host
