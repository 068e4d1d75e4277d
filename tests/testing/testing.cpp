#include "testing/testing.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace quillon_testing {

std::vector<std::uint8_t> seeded_bytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 r(seed);
  std::vector<std::uint8_t> v(n);
  for (auto& c : v) c = static_cast<std::uint8_t>(r());
  return v;
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/quillon-test-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Make read-only leftovers removable.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  if (const char* v = std::getenv(name_.c_str())) old_ = v;
  if (value)
    ::setenv(name_.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (old_)
    ::setenv(name_.c_str(), old_->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

bool returns_despite_fifo(const std::filesystem::path& path, const std::function<void()>& read,
                          std::chrono::milliseconds timeout) {
  if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path.string());
  auto done = std::async(std::launch::async, read);
  if (done.wait_for(timeout) == std::future_status::ready) {
    done.get();
    return true;
  }
  // A reader blocked in open(2) wakes once a writer opens; closing it gives end of file.
  while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }
  return false;
}

bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout,
                std::chrono::milliseconds step) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return pred();
    std::this_thread::sleep_for(step);
  }
}

std::size_t live_threads() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

std::string thread_names() {
  std::string names;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream f(e.path() / "comm");
    std::string name;
    std::getline(f, name);
    names += " " + name;
  }
  return names;
}

bool wait_exited(pid_t pid, std::chrono::milliseconds timeout) {
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) {
    if (errno == ESRCH) return true;
    throw std::runtime_error(std::string("pidfd_open: ") + std::strerror(errno));
  }
  // The descriptor becomes readable when the process ends.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int ready = 0;
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    ready = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    if (ready >= 0 || errno != EINTR) break;
  }
  ::close(fd);
  return ready > 0;
}

namespace {

// A socket bound with SO_REUSEADDR to the loopback address of `family` at `port`; -1 if
// that port is taken.
int held_socket(int family, int type, unsigned short port) {
  int fd = ::socket(family, type | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_storage ss{};
  socklen_t len = 0;
  if (family == AF_INET6) {
    auto& a = reinterpret_cast<sockaddr_in6&>(ss);
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    a.sin6_port = htons(port);
    len = sizeof a;
  } else {
    auto& a = reinterpret_cast<sockaddr_in&>(ss);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    len = sizeof a;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0) {
    ::close(fd);
    return -1;
  }
  if (type == SOCK_DGRAM) {
    // Connected to a port that sends nothing, so the held socket matches no datagram
    // and every one goes to the server bound beside it.
    auto peer = ss;
    if (family == AF_INET6)
      reinterpret_cast<sockaddr_in6&>(peer).sin6_port = htons(1);
    else
      reinterpret_cast<sockaddr_in&>(peer).sin_port = htons(1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&peer), len) != 0) {
      ::close(fd);
      return -1;
    }
  }
  return fd;
}

}  // namespace

HeldPort::HeldPort(Options options) {
  // The system picks the TCP port; the others of that number may be taken, and then
  // another number is tried.
  for (int attempt = 0; attempt < 50 && port_ == 0; ++attempt) {
    int tcp4 = held_socket(AF_INET, SOCK_STREAM, 0);
    if (tcp4 < 0) continue;
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(tcp4, reinterpret_cast<sockaddr*>(&a), &len);
    const unsigned short p = ntohs(a.sin_port);
    std::vector<int> fds{tcp4};
    auto add = [&](int family, int type) {
      int fd = held_socket(family, type, p);
      if (fd >= 0) fds.push_back(fd);
      return fd >= 0;
    };
    bool all = (!options.udp || add(AF_INET, SOCK_DGRAM)) &&
               (!options.ipv6 || add(AF_INET6, SOCK_STREAM)) &&
               (!options.udp || !options.ipv6 || add(AF_INET6, SOCK_DGRAM));
    if (!all) {
      for (int fd : fds) ::close(fd);
      continue;
    }
    fds_ = std::move(fds);
    port_ = p;
  }
  if (port_ == 0) throw std::runtime_error("no loopback port could be held");
}

HeldPort::~HeldPort() {
  for (int fd : fds_) ::close(fd);
}

std::unique_ptr<Child> start_listening(const std::vector<std::string>& argv,
                                       const Child::Options& options, const HeldPort& port,
                                       std::chrono::milliseconds timeout) {
  auto child = std::make_unique<Child>(argv, options);
  bool exited = false;
  const bool up = wait_until(
      [&] {
        exited = !child->running();
        return exited || wait_for_tcp(port.port(), std::chrono::milliseconds(0));
      },
      timeout, std::chrono::milliseconds(20));
  if (!up || exited) return nullptr;
  return child;
}

std::optional<std::string> program_path(const std::string& name) {
  if (name.find('/') != std::string::npos) {
    if (::access(name.c_str(), X_OK) == 0) return name;
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  for (const char* extra : {":/usr/sbin", ":/sbin"}) p += extra;
  std::size_t start = 0;
  while (start <= p.size()) {
    auto end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::string dir = p.substr(start, end - start);
    if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
    start = end + 1;
  }
  return std::nullopt;
}

bool have_program(const std::string& name) { return program_path(name).has_value(); }

namespace {

std::vector<char*> to_argv(const std::vector<std::string>& v) {
  std::vector<char*> out;
  for (const auto& s : v) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, const Options& opts) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  // An extra entry replaces the inherited one of its name: getenv finds the first.
  for (const auto& e : opts.env) {
    std::string key = e.substr(0, e.find('=') + 1);
    std::erase_if(env, [&](const std::string& have) { return have.starts_with(key); });
    env.push_back(e);
  }
  // Built before the fork: the child of a threaded process may not allocate (another
  // thread may have held the allocator's lock at the fork, and the child would hang).
  auto a = to_argv(argv);
  auto e = to_argv(env);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::setpgid(0, 0);
    if (opts.stdin_file) {
      int fd = ::open(opts.stdin_file->c_str(), O_RDONLY);
      if (fd >= 0) ::dup2(fd, 0);
    }
    if (opts.stdout_file) {
      int fd = ::open(opts.stdout_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd >= 0) ::dup2(fd, 1);
    }
    if (opts.stderr_file) {
      int fd = ::open(opts.stderr_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd >= 0) ::dup2(fd, 2);
    }
    if (opts.cwd && ::chdir(opts.cwd->c_str()) != 0) ::_exit(126);
    ::execvpe(a[0], a.data(), e.data());
    ::_exit(127);
  }
  ::setpgid(pid_, pid_);
}

Child::~Child() {
  if (pid_ > 0 && !status_) {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    int st = 0;
    ::waitpid(pid_, &st, 0);
  }
}

bool Child::running() {
  if (status_) return false;
  int st = 0;
  pid_t r = ::waitpid(pid_, &st, WNOHANG);
  if (r == pid_) {
    status_ = st;
    return false;
  }
  return true;
}

std::optional<int> Child::wait(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  if (!wait_exited(pid_, timeout)) return std::nullopt;
  // It has ended: reaping it does not block.
  int st = 0;
  pid_t r;
  while ((r = ::waitpid(pid_, &st, 0)) < 0 && errno == EINTR) {}
  if (r == pid_) status_ = st;
  return status_;
}

void Child::kill(int sig) {
  if (pid_ > 0 && !status_) ::kill(pid_, sig);
}

std::optional<std::string> InMemoryTmpdir::in_memory() {
  if (::access("/dev/shm", W_OK) == 0) return "/dev/shm";
  const char* given = std::getenv("TMPDIR");
  return given ? std::optional<std::string>(given) : std::nullopt;
}

KilledRun run_and_kill(
    const std::function<void(const std::function<void(std::string_view)>&)>& work,
    std::chrono::microseconds kill_after) {
  KilledRun run;
  int acks[2];
  if (::pipe2(acks, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::close(acks[0]);
    // One write(2) per line: a line is in the pipe whole or not at all when the kill lands.
    work([fd = acks[1]](std::string_view line) {
      std::string l(line);
      l.push_back('\n');
      if (::write(fd, l.data(), l.size()) < 0) ::_exit(125);
    });
    ::_exit(0);
  }
  ::close(acks[1]);
  // Acks are read as they come; the pipe ends when the child does, so a child that
  // finishes early is not waited for.
  std::string text;
  char buf[4096];
  const auto deadline = std::chrono::steady_clock::now() + kill_after;
  bool ended = false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    struct pollfd p {
      acks[0], POLLIN, 0
    };
    struct timespec ts {
      static_cast<time_t>(left.count() / 1000000000), static_cast<long>(left.count() % 1000000000)
    };
    int r = ::ppoll(&p, 1, &ts, nullptr);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    ssize_t n = ::read(acks[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ended = true;
      break;
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
  if (!ended) ::kill(pid, SIGKILL);
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
  run.finished = WIFEXITED(st) && WEXITSTATUS(st) == 0;
  for (;;) {
    ssize_t n = ::read(acks[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(acks[0]);
  for (std::size_t start = 0, nl; (nl = text.find('\n', start)) != std::string::npos;
       start = nl + 1)
    run.acks.push_back(text.substr(start, nl - start));
  return run;
}

namespace {

constexpr const char* kExeDirEnv = "QUILLON_TESTING_EXE_DIR";

bool others_may_execute(const std::filesystem::path& exe) {
  struct stat st {};
  if (::stat(exe.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
  for (auto dir = exe.parent_path(); !dir.empty(); dir = dir.parent_path()) {
    if (::stat(dir.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
    if (dir == dir.root_path()) break;
  }
  return true;
}

// The copies live as long as the process that made them.
struct ExeCopies {
  std::filesystem::path dir;
  ~ExeCopies() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};

}  // namespace

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream os;
  os << in.rdbuf();
  return os.str();
}

std::uint64_t process_io_count(std::string_view key) {
  std::istringstream io(read_file("/proc/self/io"));
  std::string name;
  std::uint64_t value = 0;
  while (io >> name >> value)
    if (name.size() == key.size() + 1 && name.starts_with(key) && name.back() == ':') return value;
  throw std::runtime_error("no " + std::string(key) + " in /proc/self/io");
}

std::filesystem::path executable_for_other_users(const std::filesystem::path& exe) {
  const auto absolute = std::filesystem::absolute(exe);
  if (const char* dir = std::getenv(kExeDirEnv)) {
    auto copy = std::filesystem::path(dir) / absolute.filename();
    if (std::filesystem::exists(copy)) return copy;
  }
  if (others_may_execute(absolute)) return absolute;
  static ExeCopies copies;
  if (copies.dir.empty()) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quillon-exe-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed: " + tmpl);
    copies.dir = tmpl;
    std::filesystem::permissions(copies.dir, std::filesystem::perms(0755));
    ::setenv(kExeDirEnv, copies.dir.c_str(), 1);
  }
  auto copy = copies.dir / absolute.filename();
  if (!std::filesystem::exists(copy)) {
    std::filesystem::copy_file(absolute, copy);
    std::filesystem::permissions(copy, std::filesystem::perms(0755));
  }
  return copy;
}

RunResult run_command(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                      const std::string& stdin_data) {
  RunResult res;
  int out_pipe[2], in_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(in_pipe, O_CLOEXEC) != 0) return res;
  auto a = to_argv(argv);  // before the fork, as in Child
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::execvp(a[0], a.data());
    // Said on the captured output, so that the caller's message names the cause.
    const int e = errno;
    dprintf(1, "cannot execute %s: %s\n", a[0], std::strerror(e));
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(in_pipe[0]);
  if (!stdin_data.empty()) {
    std::size_t off = 0;
    while (off < stdin_data.size()) {
      ssize_t n = ::write(in_pipe[1], stdin_data.data() + off, stdin_data.size() - off);
      if (n <= 0) break;
      off += static_cast<std::size_t>(n);
    }
  }
  ::close(in_pipe[1]);
  auto deadline = std::chrono::steady_clock::now() + timeout;
  char buf[4096];
  bool timed_out = false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd p{out_pipe[0], POLLIN, 0};
    int pr = ::poll(&p, 1, static_cast<int>(left.count()));
    if (pr < 0 && errno == EINTR) continue;
    if (pr <= 0) {
      timed_out = true;
      break;
    }
    ssize_t n = ::read(out_pipe[0], buf, sizeof buf);
    if (n <= 0) break;
    res.out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out_pipe[0]);
  if (timed_out) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  if (!timed_out && WIFEXITED(st)) res.exit_code = WEXITSTATUS(st);
  return res;
}

bool wait_for_tcp(unsigned short port, std::chrono::milliseconds timeout) {
  return wait_until(
      [&] {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        return ok;
      },
      timeout, std::chrono::milliseconds(20));
}

std::string system_python() {
  if (::access("/usr/bin/python3", X_OK) == 0) return "/usr/bin/python3";
  return "python3";
}

}  // namespace quillon_testing
