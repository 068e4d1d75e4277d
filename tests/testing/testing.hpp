#pragma once

// Which sanitizer instruments this build: g++ announces it by a macro, clang by a feature.
#if defined(__SANITIZE_ADDRESS__)
#define QUILLON_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLON_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define QUILLON_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUILLON_TSAN 1
#endif
#endif
#ifndef QUILLON_ASAN
#define QUILLON_ASAN 0
#endif
#ifndef QUILLON_TSAN
#define QUILLON_TSAN 0
#endif
// Sanitizer builds run unoptimised and instrumented (several times slower): tests that
// bound the time of a fixed amount of work use smaller volumes or wider bounds there.
#define QUILLON_INSTRUMENTED (QUILLON_ASAN || QUILLON_TSAN)
// Helpers shared by the test executables.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_testing {

// Paths below the clone's source or build directory, from a path relative to it ("." for
// the directory itself). Test code names its data and programs through these (the
// build's test macros expand to them), never through an absolute path compiled in.
const char* source_path(std::string_view rel);
const char* build_path(std::string_view rel);

// `n` bytes of a fixed pseudo-random sequence: the same seed gives the same bytes.
std::vector<std::uint8_t> seeded_bytes(std::size_t n, std::uint32_t seed);

// The error message of a failed result, for assertion messages.
std::string err(const auto& r) { return r ? std::string("<no error>") : r.error().message; }

// A fresh directory under TMPDIR, removed with its contents on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets (or, with nullopt, unsets) an environment variable for the scope.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Polls `pred` until it holds or `timeout` passes; returns its last value.
bool wait_until(const std::function<bool()>& pred,
                std::chrono::milliseconds timeout = std::chrono::seconds(10),
                std::chrono::milliseconds step = std::chrono::milliseconds(10));

// The threads of this process (/proc/self/task), and their names for a failure message.
// A joined thread leaves /proc a moment after the join: wait_until the count.
std::size_t live_threads();
std::string thread_names();

// Waits until process `pid` has ended (a zombie not yet reaped counts as ended) or is
// not there; false once `timeout` passes first. Any process, not only a child.
bool wait_exited(pid_t pid, std::chrono::milliseconds timeout);

// A loopback port held for a server that the test starts: bound with SO_REUSEADDR and
// never listening, so the system gives the port to no other socket (no bind to port 0,
// no outgoing connection's local port) while a server that binds with SO_REUSEADDR, as
// the usual daemons do, still can. Until such a server listens, connections to it are
// refused. (A port merely found free is free for a moment only: another process may
// take it before the server binds it, and then answer in its place.) With `udp`, the
// UDP port of that number is held as well; with `ipv6`, the same on ::1.
class HeldPort {
 public:
  struct Options {
    bool udp = false;
    bool ipv6 = false;
  };
  HeldPort() : HeldPort(Options{}) {}
  explicit HeldPort(Options options);
  ~HeldPort();
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;
  unsigned short port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  std::vector<int> fds_;
  unsigned short port_ = 0;
};

// Whether an executable is on PATH (or, for an absolute path, exists).
bool have_program(const std::string& name);
// Where `name` is found: on PATH, then in /usr/sbin and /sbin (a user's PATH often lacks
// them, which is where servers lie).
std::optional<std::string> program_path(const std::string& name);

// A child process started from an argument vector; killed (SIGKILL to its process
// group) and reaped on destruction.
class Child {
 public:
  struct Options {
    std::vector<std::string> env;  // extra NAME=VALUE entries, replacing inherited ones
    std::optional<std::filesystem::path> stdout_file;
    std::optional<std::filesystem::path> stderr_file;
    std::optional<std::filesystem::path> cwd;
    std::optional<std::filesystem::path> stdin_file;  // e.g. a FIFO the test writes to
  };
  Child(const std::vector<std::string>& argv, const Options& opts);
  explicit Child(const std::vector<std::string>& argv) : Child(argv, Options{}) {}
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  pid_t pid() const { return pid_; }
  bool running();
  // Waits for exit up to `timeout`; returns the wait status, nullopt on time-out.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  void kill(int sig);

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Where another user (the unprivileged one a test run as root gives itself up to) can
// execute `exe`: `exe` itself when every directory above it lets others through; else a
// copy in a directory of this process that others can reach (a clone below a 0700 home),
// which the process's children find through QUILLON_TESTING_EXE_DIR, so that a test run
// again as that user uses the same copies.
std::filesystem::path executable_for_other_users(const std::filesystem::path& exe);

// Runs a command to completion (bounded by `timeout`), capturing standard output.
struct RunResult {
  int exit_code = -1;  // -1 on signal or time-out
  std::string out;
};
RunResult run_command(const std::vector<std::string>& argv,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30),
                      const std::string& stdin_data = {});

// Waits until something accepts TCP connections on 127.0.0.1:port.
bool wait_for_tcp(unsigned short port,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Starts a server on a held port and waits until it accepts there; null when it exits
// or does not listen within `timeout` (its error output then is in the options' file).
std::unique_ptr<Child> start_listening(
    const std::vector<std::string>& argv, const Child::Options& options, const HeldPort& port,
    std::chrono::milliseconds timeout = std::chrono::seconds(15));

// Makes a FIFO at `path` (nobody ever writes it) and runs `read` on a thread; returns
// whether `read` came back within `timeout`. A reader that did block is freed by opening
// the write end, so a failing test still ends.
bool returns_despite_fifo(const std::filesystem::path& path, const std::function<void()>& read,
                          std::chrono::milliseconds timeout = std::chrono::seconds(5));

// One run of a crash campaign: `work` runs in a forked copy of this process (no exec)
// and is killed with SIGKILL after `kill_after`, wherever it is. `work` reports what it
// has completed by calling `ack` with one line per acknowledged step; the lines that
// reached the parent before the kill are returned, in order.
struct KilledRun {
  std::vector<std::string> acks;
  bool finished = false;  // `work` returned before the kill
};
KilledRun run_and_kill(
    const std::function<void(const std::function<void(std::string_view)>& ack)>& work,
    std::chrono::microseconds kill_after);

// Points TMPDIR at memory (/dev/shm, when writable) for the scope. Crash campaigns kill
// the process, not the machine, so the page cache survives and their stores may live
// where a flush costs nothing. A base class of a fixture, so that it comes before the
// fixture's TempDir.
struct InMemoryTmpdir {
  static std::optional<std::string> in_memory();
  ScopedEnv tmpdir{"TMPDIR", in_memory()};
};

// The Debian Python (with python3-nacl and friends), not a user-installed one.
std::string system_python();

// The whole content of a file (empty when it cannot be read).
std::string read_file(const std::filesystem::path& p);
// A counter of this whole process (every thread's) from /proc/self/io: "syscr" counts the
// read-like system calls so far, "syscw" the write-like ones; throws when there is none.
std::uint64_t process_io_count(std::string_view key);

}  // namespace quillon_testing
