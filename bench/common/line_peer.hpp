#pragma once
// A child process spoken to in lines over pipes (an MCP server, a canned answerer).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace quillon_bench {

// Starts `argv` with the given standard input and output (-1: inherited) and, when `home`
// is not empty, HOME there.
inline pid_t spawn(const std::vector<std::string>& argv, int in_fd, int out_fd,
                   const std::string& home = {}) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (in_fd >= 0) ::dup2(in_fd, 0);
    if (out_fd >= 0) ::dup2(out_fd, 1);
    if (!home.empty()) ::setenv("HOME", home.c_str(), 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

struct LinePeer {
  pid_t pid = -1;
  int to = -1;
  FILE* from = nullptr;

  explicit LinePeer(const std::vector<std::string>& argv, const std::string& home = {}) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();
    pid = spawn(argv, in[0], out[1], home);
    ::close(in[0]);
    ::close(out[1]);
    to = in[1];
    from = ::fdopen(out[0], "r");
  }
  ~LinePeer() {
    if (to >= 0) ::close(to);
    std::fclose(from);
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  // Sends one line and reads the answer's line into `buf` (the last piece of a longer one).
  void round_trip(const char* line, std::vector<char>& buf) {
    std::size_t len = std::strlen(line);
    if (::write(to, line, len) != static_cast<ssize_t>(len)) std::abort();
    if (!std::fgets(buf.data(), static_cast<int>(buf.size()), from)) std::abort();
    while (!std::strchr(buf.data(), '\n')) {
      if (!std::fgets(buf.data(), static_cast<int>(buf.size()), from)) std::abort();
    }
  }
  // The whole answer line.
  std::string ask(const std::string& line) {
    if (::write(to, line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::abort();
    std::string answer;
    std::vector<char> buf(1 << 16);
    while (answer.empty() || answer.back() != '\n') {
      if (!std::fgets(buf.data(), static_cast<int>(buf.size()), from)) std::abort();
      answer += buf.data();
    }
    return answer;
  }
  // Closes its input and waits for its end; false unless it exits 0.
  bool finish() {
    ::close(to);
    to = -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
};

}  // namespace quillon_bench
