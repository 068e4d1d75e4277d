#pragma once
// Shared by the executables of the test doubles: "--name value" arguments, and a wait
// for SIGTERM or SIGINT so that a test or a script starts a double as
// a process, reads the lines it prints and stops it with a signal.
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

namespace quillon_testing {

// "--name value" pairs and "--flag" switches (value "1").
inline std::map<std::string, std::string> double_args(int argc, char** argv) {
  std::map<std::string, std::string> out;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (!a.starts_with("--")) continue;
    a = a.substr(2);
    if (i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0) {
      out[a] = argv[++i];
    } else {
      out[a] = "1";
    }
  }
  return out;
}

// Blocks the two signals in this thread (call before starting other threads, which
// inherit the mask) and returns a waiter.
inline sigset_t block_stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  return set;
}

inline void wait_for_stop_signal(const sigset_t& set) {
  int sig = 0;
  sigwait(&set, &sig);
}

// SIGTERM once the parent ends (a double of a harness that may die without stopping it);
// false when the parent has already gone. A later change of user clears the setting.
inline bool stop_with_parent() {
  const pid_t parent = ::getppid();
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  return ::getppid() == parent;
}

}  // namespace quillon_testing
