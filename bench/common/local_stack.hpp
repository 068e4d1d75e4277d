#pragma once
// The local stack (tests/local_stack/run) as an MCP server in the namespaces its script
// makes, and programs started inside those namespaces beside it: the stack's own
// quillon-cli with the server's environment, or a real peer (sshd) on the same loopback.
#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/line_peer.hpp"

namespace quillon_bench {

// The namespaces of a running process, held open so that children can join them.
class Namespaces {
 public:
  explicit Namespaces(pid_t pid) {
    for (const char* kind : {"net", "mnt", "user"}) {
      const std::string path = "/proc/" + std::to_string(pid) + "/ns/" + kind;
      int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) throw std::runtime_error("cannot open " + path);
      fds_.push_back(fd);
    }
  }
  ~Namespaces() {
    for (int fd : fds_) ::close(fd);
  }
  Namespaces(const Namespaces&) = delete;
  Namespaces& operator=(const Namespaces&) = delete;

  enum class Join { NetOnly, All };

  // Starts `argv` (an absolute path first) with `env` inside the namespaces; standard
  // input and output are /dev/null unless given (-1), standard error is inherited.
  // With NetOnly the program keeps this process's users and files.
  pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, Join join,
              int out_fd = -1, int in_fd = -1) const {
    pid_t pid = ::fork();
    if (pid != 0) return pid;
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(in_fd >= 0 ? in_fd : null, 0);
    ::dup2(out_fd >= 0 ? out_fd : null, 1);
    if (null > 2) ::close(null);
    // Ends with the benchmark, also when it fails without unwinding.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    exec_inside(argv, env, join);
  }

  // In a child process: joins the namespaces and executes `argv`; never returns.
  [[noreturn]] void exec_inside(const std::vector<std::string>& argv,
                                const std::vector<std::string>& env, Join join) const {
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // The network and mount namespaces belong to the outer user namespace of the two the
    // script makes: they are joined before the inner one, whose user the stack runs as.
    if (::setns(fds_[0], CLONE_NEWNET) != 0) ::_exit(126);
    if (join == Join::All) {
      if (::setns(fds_[1], CLONE_NEWNS) != 0 || ::setns(fds_[2], CLONE_NEWUSER) != 0 ||
          ::chdir("/") != 0)
        ::_exit(126);
    }
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }

 private:
  std::vector<int> fds_;
};

// Waits for a child; true when it exited 0.
inline bool exited_ok(pid_t pid) {
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The same, naming the program and how it ended when it failed.
inline void expect_exit_ok(pid_t pid, const std::string& what) {
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
    throw std::runtime_error(what + ": not started");
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
  throw std::runtime_error(what + (WIFEXITED(status)
                                       ? ": exit status " + std::to_string(WEXITSTATUS(status))
                                       : ": signal " + std::to_string(WTERMSIG(status))));
}

// tests/local_stack/run serving MCP, its state (the device's jobs among it) below `dir`,
// on disk as a user's is, and the file tools' local directory beside it; "initialize" is
// answered before the constructor returns.
class LocalStack {
 public:
  // `bin`: the directory of quillon-cli, local_stack_doubles and local_host_agent.
  LocalStack(const std::string& source_dir, const std::string& bin,
             const std::filesystem::path& dir)
      : bin_(bin) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "state");
    std::filesystem::create_directories(dir / "client");
    ::setenv("QUILLON_LOCAL_STACK_BIN", bin.c_str(), 1);
    // The script covers the state's own path inside: the local directory lies beside it.
    ::setenv("QUILLON_STACK_STATE", (dir / "state").c_str(), 1);
    ::setenv("QUILLON_STACK_CLIENT_ROOT", (dir / "client").c_str(), 1);
    peer_ = std::make_unique<LinePeer>(
        std::vector<std::string>{source_dir + "/tests/local_stack/run", "mcp"});
    const std::string answer =
        peer_->ask("{\"jsonrpc\":\"2.0\",\"id\":0,\"method\":\"initialize\",\"params\":{}}\n");
    if (answer.find("\"protocolVersion\"") == std::string::npos)
      throw std::runtime_error("local stack: initialize failed: " + answer);
    namespaces_ = std::make_unique<Namespaces>(peer_->pid);
    // The server's own environment (HOME, the stack's CA) for the programs started beside it.
    std::ifstream in("/proc/" + std::to_string(peer_->pid) + "/environ", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t at = 0; at < all.size();) {
      std::size_t end = all.find('\0', at);
      if (end == std::string::npos) end = all.size();
      if (end > at) env_.push_back(all.substr(at, end - at));
      at = end + 1;
    }
  }

  LinePeer& mcp() { return *peer_; }
  const Namespaces& namespaces() const { return *namespaces_; }

  // The stack's quillon-cli with `args`, as the MCP server runs it; throws unless it
  // exits 0. Its output is discarded.
  void run_cli(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{bin_ + "/quillon-cli"};
    argv.insert(argv.end(), args.begin(), args.end());
    expect_exit_ok(namespaces_->spawn(argv, env_, Namespaces::Join::All), "quillon-cli " + args[0]);
  }

 private:
  std::string bin_;
  std::unique_ptr<LinePeer> peer_;
  std::unique_ptr<Namespaces> namespaces_;
  std::vector<std::string> env_;
};

}  // namespace quillon_bench
