#pragma once
// A local OpenSSH server, the anchor peer of the benchmarks (ssh commands, scp copies):
// its own host key, config and client key (key authentication only), started inside a
// given network namespace on its loopback and ended with this object. sshd runs as root (the
// machine's user here) with a private /run for its privilege-separation directory, so nothing of
// the machine's own ssh set-up is read or changed.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/local_stack.hpp"

namespace quillon_bench {

class LocalSshd {
 public:
  static constexpr const char* kSshd = "/usr/sbin/sshd";
  static constexpr const char* kSsh = "/usr/bin/ssh";
  static constexpr const char* kScp = "/usr/bin/scp";
  static constexpr const char* kKeygen = "/usr/bin/ssh-keygen";
  // The host alias of the client config.
  static constexpr const char* kHost = "bench";

  // `dir` must be short (the control socket's path) and not shared with another server.
  LocalSshd(const Namespaces& ns, std::filesystem::path dir) : ns_(ns), dir_(std::move(dir)) {
    if (::geteuid() != 0) throw std::runtime_error("local sshd: the benchmark runs sshd as root");
    if (::access(kSshd, X_OK) != 0)
      throw std::runtime_error("local sshd: openssh-server is missing (scripts/install-deps)");
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    ::chmod(dir_.c_str(), 0700);
    keygen(dir_ / "host_key");
    keygen(dir_ / "client_key");
    std::filesystem::copy_file(dir_ / "client_key.pub", dir_ / "authorized_keys");
    const passwd* pw = ::getpwuid(::geteuid());
    if (!pw) throw std::runtime_error("local sshd: no user name");
    home_ = pw->pw_dir;
    write(dir_ / "sshd_config",
          "ListenAddress 127.0.0.1:22\n"
          "HostKey " +
              (dir_ / "host_key").string() +
              "\n"
              "AuthorizedKeysFile " +
              (dir_ / "authorized_keys").string() +
              "\n"
              "AuthenticationMethods publickey\n"
              "PubkeyAuthentication yes\nPasswordAuthentication no\n"
              "KbdInteractiveAuthentication no\nPermitRootLogin prohibit-password\n"
              "UsePAM no\nStrictModes no\nUseDNS no\nPidFile none\nPrintMotd no\n"
              "PrintLastLog no\nX11Forwarding no\nLogLevel ERROR\n"
              "Subsystem sftp internal-sftp\n");
    write(dir_ / "known_hosts", "127.0.0.1 " + read(dir_ / "host_key.pub"));
    write(dir_ / "ssh_config",
          std::string("Host ") + kHost + "\n  HostName 127.0.0.1\n  Port 22\n  User " +
              pw->pw_name + "\n  IdentityFile " + (dir_ / "client_key").string() +
              "\n  IdentitiesOnly yes\n  UserKnownHostsFile " + (dir_ / "known_hosts").string() +
              "\n  GlobalKnownHostsFile /dev/null\n  StrictHostKeyChecking yes\n"
              "  BatchMode yes\n  LogLevel ERROR\n  ControlPath none\n");
    sshd_ = start_sshd();
    // Bounded: up to 10 s for the server to answer a command.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!run({"true"})) {
      int status = 0;
      if (::waitpid(sshd_, &status, WNOHANG) == sshd_) {
        sshd_ = -1;
        throw std::runtime_error("local sshd: sshd ended at start-up");
      }
      if (std::chrono::steady_clock::now() > give_up) {
        stop_sshd();
        throw std::runtime_error("local sshd: no answer after 10 s");
      }
    }
  }
  ~LocalSshd() {
    stop_master();
    stop_sshd();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  LocalSshd(const LocalSshd&) = delete;
  LocalSshd& operator=(const LocalSshd&) = delete;

  // ssh's arguments up to the host, then `command`.
  std::vector<std::string> ssh_argv(const std::vector<std::string>& command,
                                    bool through_master = false) const {
    std::vector<std::string> argv{kSsh, "-F", (dir_ / "ssh_config").string()};
    if (through_master) argv.insert(argv.end(), {"-o", "ControlPath=" + control_path()});
    argv.push_back(kHost);
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
  }
  // A new connection runs `command`; true when it exits 0.
  bool run(const std::vector<std::string>& command) const {
    return exited_ok(ns_.spawn(ssh_argv(command), environment(), Namespaces::Join::NetOnly));
  }

  // One connection kept open as ControlMaster; `run_reused` goes through it.
  void start_master() {
    auto argv = ssh_argv({}, true);
    argv.insert(argv.begin() + 1, {"-M", "-N", "-o", "ControlPersist=no"});
    master_ = ns_.spawn(argv, environment(), Namespaces::Join::NetOnly);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      auto check = ssh_argv({}, true);
      check.insert(check.begin() + 1, {"-q", "-O", "check"});
      if (exited_ok(ns_.spawn(check, environment(), Namespaces::Join::NetOnly))) return;
      if (std::chrono::steady_clock::now() > give_up)
        throw std::runtime_error("local sshd: the master connection is not up after 10 s");
    }
  }
  bool run_reused(const std::vector<std::string>& command) const {
    return exited_ok(ns_.spawn(ssh_argv(command, true), environment(), Namespaces::Join::NetOnly));
  }

  // A path on the server as scp names it.
  static std::string remote(const std::filesystem::path& path) {
    return std::string(kHost) + ":" + path.string();
  }
  // A new connection copies `from` to `to` (either may be remote()); true when scp exits 0.
  bool copy(const std::string& from, const std::string& to) const {
    return exited_ok(ns_.spawn({kScp, "-q", "-F", (dir_ / "ssh_config").string(), from, to},
                               environment(), Namespaces::Join::NetOnly));
  }

  const std::filesystem::path& dir() const { return dir_; }

 private:
  static void keygen(const std::filesystem::path& key) {
    pid_t pid = ::fork();
    if (pid == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::execl(kKeygen, kKeygen, "-q", "-t", "ed25519", "-N", "", "-f", key.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (!exited_ok(pid)) throw std::runtime_error("local sshd: ssh-keygen failed");
  }
  static void write(const std::filesystem::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("local sshd: cannot write " + p.string());
  }
  static std::string read(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<std::string> environment() const {
    std::vector<std::string> env{"PATH=/usr/bin:/bin", "HOME=" + dir_.string()};
    return env;
  }
  std::string control_path() const { return (dir_ / "cm").string(); }

  // sshd in the foreground, in the network namespace and in a mount namespace of its own
  // whose /run holds only its privilege-separation directory.
  pid_t start_sshd() {
    const std::string config = (dir_ / "sshd_config").string();
    pid_t pid = ::fork();
    if (pid != 0) return pid;
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    if (null > 2) ::close(null);
    // Ends with the benchmark, also when it fails without unwinding.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0 || ::mkdir("/run/sshd", 0755) != 0 ||
        ::mount("tmpfs", home_.c_str(), "tmpfs", 0, "mode=0700") != 0)
      ::_exit(125);
    ns_.exec_inside({kSshd, "-D", "-e", "-f", config}, environment(), Namespaces::Join::NetOnly);
  }

  void stop_sshd() {
    if (sshd_ <= 0) return;
    ::kill(sshd_, SIGTERM);
    ::waitpid(sshd_, nullptr, 0);
    sshd_ = -1;
  }

  void stop_master() {
    if (master_ <= 0) return;
    auto exit = ssh_argv({}, true);
    exit.insert(exit.begin() + 1, {"-q", "-O", "exit"});
    (void)exited_ok(ns_.spawn(exit, environment(), Namespaces::Join::NetOnly));
    ::kill(master_, SIGTERM);
    ::waitpid(master_, nullptr, 0);
    master_ = -1;
  }

  const Namespaces& ns_;
  std::filesystem::path dir_;
  std::string home_;
  pid_t sshd_ = -1;
  pid_t master_ = -1;
};

}  // namespace quillon_bench
