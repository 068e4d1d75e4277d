#include "macos/system_log.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

extern char* program_invocation_short_name;

namespace macos {

void StderrSystemLog::log(std::string_view message) {
  std::string line = std::string(program_invocation_short_name) + "[" + std::to_string(::getpid()) +
                     "] " + std::string(message) + "\n";
  // One write so that lines of several threads do not interleave.
  [[maybe_unused]] auto n = ::write(2, line.data(), line.size());
}

void RecordingSystemLog::log(std::string_view message) {
  std::lock_guard lk(mu_);
  lines_.emplace_back(message);
}

std::vector<std::string> RecordingSystemLog::lines() const {
  std::lock_guard lk(mu_);
  return lines_;
}

bool RecordingSystemLog::contains(std::string_view line) const { return count(line) > 0; }

std::size_t RecordingSystemLog::count(std::string_view line) const {
  std::lock_guard lk(mu_);
  return static_cast<std::size_t>(std::count(lines_.begin(), lines_.end(), line));
}

void RecordingSystemLog::clear() {
  std::lock_guard lk(mu_);
  lines_.clear();
}

}  // namespace macos
