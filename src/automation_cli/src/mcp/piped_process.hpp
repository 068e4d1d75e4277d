/*
 * Starts a program with its three standard streams on pipes and lets a test talk to it under time
 * limits. The constructor forks and executes; send writes to the child, while read_line,
 * wait_stderr and finish go through pump, which drains both output pipes into buffers. Reading
 * both keeps the child from blocking on the stream the test isn't looking at. finish reaps the
 * child and records its status; without that, the destructor kills and reaps it.
 */
#pragma once
// Test helper (header only, for the test executable): a child process with its standard
// input, output and error on pipes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "testing/testing.hpp"

namespace automation_cli::testing {

class PipedProcess {
 public:
  using ms = std::chrono::milliseconds;

  explicit PipedProcess(const std::vector<std::string>& argv,
                        const std::vector<std::string>& env = {}) {
    int in[2], out[2], err[2];
    // Close-on-exec keeps the parent's pipe ends out of the executed program. The dup2 copies on
    // 0, 1 and 2 don't carry the flag, so they survive the exec.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
      std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      // Entries have the form NAME=value. putenv keeps the pointer, which stays valid because
      // `env` lives until the exec.
      for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> args;
      // The first element must be a path, as execv does not search PATH.
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
  }

  ~PipedProcess() {
    // A set status means the child was already reaped and its process ID may belong to another
    // process. The negative ID below signals the child's whole group, so its own children go too.
    if (!status_) {
      ::kill(-pid_, SIGKILL);
      int st = 0;
      ::waitpid(pid_, &st, 0);
    }
    for (int fd : {in_, out_, err_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  PipedProcess(const PipedProcess&) = delete;
  PipedProcess& operator=(const PipedProcess&) = delete;

  // False once the child stopped reading.
  bool send(const std::string& bytes) {
    // A pipe may take only part of the bytes, so the rest is written from `off`.
    std::size_t off = 0;
    while (off < bytes.size()) {
      ssize_t n = ::write(in_, bytes.data() + off, bytes.size() - off);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      off += static_cast<std::size_t>(n);
    }
    return true;
  }
  void close_stdin() { close_fd(in_); }
  void close_stdout() { close_fd(out_); }
  void signal(int sig) { ::kill(pid_, sig); }

  // The next line of standard output without its line feed; nullopt at its end or
  // after `timeout`.
  std::optional<std::string> read_line(ms timeout = ms(30'000)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      // The buffer is searched before the end is tested, so lines that arrived before end of
      // output are still returned. From "a\nb" it returns "a"; "b" has no line feed and stays for
      // finish().
      if (auto lf = out_buf_.find('\n'); lf != std::string::npos) {
        std::string line = out_buf_.substr(0, lf);
        out_buf_.erase(0, lf + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<ms>(deadline - std::chrono::steady_clock::now());
      if (out_eof_ || left.count() <= 0) return std::nullopt;
      pump(left);
    }
  }

  bool wait_stderr(const std::string& needle, ms timeout = ms(30'000)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (err_buf_.find(needle) == std::string::npos) {
      auto left = std::chrono::duration_cast<ms>(deadline - std::chrono::steady_clock::now());
      // An ended standard error alone does not stop the wait; both streams must have ended, or the
      // time be up.
      if (left.count() <= 0 || (err_eof_ && out_eof_)) return false;
      pump(left);
    }
    return true;
  }

  struct Ended {
    int status = -1;  // -1 on a signal or time-out
    std::string out;
    std::string err;
  };
  // Closes standard input (unless told not to) and collects everything until the child
  // exits (bounded).
  Ended finish(ms timeout = ms(30'000), bool close_input = true) {
    if (close_input) close_stdin();
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!(out_eof_ && err_eof_)) {
      auto left = std::chrono::duration_cast<ms>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pump(left);
    }
    Ended e;
    int st = 0;
    for (;;) {
      // Polled without blocking, since a child can close its outputs and go on running.
      pid_t r = ::waitpid(pid_, &st, WNOHANG);
      if (r == pid_) {
        status_ = st;
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) break;
      ::usleep(10'000);
    }
    // After a time-out `status_` stays empty, which leaves the killing to the destructor.
    if (status_ && WIFEXITED(*status_)) e.status = WEXITSTATUS(*status_);
    e.out = std::move(out_buf_);
    // Copied, not moved, so err() still works after finish().
    e.err = err_buf_;
    return e;
  }

  const std::string& err() const { return err_buf_; }

 private:
  void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
    // The parent no longer reads this stream, so it counts as ended and the loops don't wait for
    // it.
    if (&fd == &out_) out_eof_ = true;
  }

  // Waits once for output, up to `timeout`, and reads at most one block from each ready pipe.
  // Callers loop against their own deadline.
  void pump(ms timeout) {
    pollfd fds[2];
    int n = 0;
    // Maps a poll slot back to its stream, since an ended stream gets no slot: with output ended,
    // slot 0 is standard error.
    int which[2];
    if (!out_eof_ && out_ >= 0) {
      fds[n] = {out_, POLLIN, 0};
      which[n++] = 0;
    }
    if (!err_eof_) {
      fds[n] = {err_, POLLIN, 0};
      which[n++] = 1;
    }
    if (n == 0) return;
    if (::poll(fds, n, static_cast<int>(timeout.count())) <= 0) return;
    for (int i = 0; i < n; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      // An interrupted read is no end; the next pump tries again.
      bool eof = got <= 0 && !(got < 0 && errno == EINTR);
      if (which[i] == 0) {
        if (eof)
          out_eof_ = true;
        else if (got > 0)
          out_buf_.append(buf, static_cast<std::size_t>(got));
      } else {
        if (eof)
          err_eof_ = true;
        else if (got > 0)
          err_buf_.append(buf, static_cast<std::size_t>(got));
      }
    }
  }

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string out_buf_, err_buf_;
  bool out_eof_ = false, err_eof_ = false;
  std::optional<int> status_;
};

inline std::string fake_cli_path() {
  return std::string(QUILLON_BINARY_DIR) + "/tests/mcp/quillon-cli-fake";
}

// Runs the scripted-device quillon-cli with `words` and `input` to its end.
inline PipedProcess::Ended run_fake_cli(std::vector<std::string> words,
                                        const std::string& input = {},
                                        const std::vector<std::string>& env = {}) {
  words.insert(words.begin(), fake_cli_path());
  PipedProcess p(words, env);
  p.send(input);
  return p.finish();
}

}  // namespace automation_cli::testing
