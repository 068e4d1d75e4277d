#pragma once
// Running the system's command-line tools (ifconfig, who, launchctl) from an argument
// vector: never through a shell, so no argument can change what is run.
#include <sys/types.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "jvq_common/base/error.hpp"

namespace macos {

struct CommandOutput {
  int wait_status = 0;  // as waitpid reports it; 0 is a normal exit with code 0
  std::string out;      // standard output

  bool exited_zero() const { return wait_status == 0; }
};

class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  // Runs argv[0] (an absolute path) with the rest as its arguments and waits for it.
  // Fails only when the program cannot be started.
  [[nodiscard]] virtual jvq_common::Result<CommandOutput> run(
      const std::vector<std::string>& argv) = 0;
};

// posix_spawn with standard input from /dev/null, standard output captured and
// standard error inherited.
class SpawnCommandRunner final : public CommandRunner {
 public:
  [[nodiscard]] jvq_common::Result<CommandOutput> run(
      const std::vector<std::string>& argv) override;
};

// Test double: answers from a script and records every argument vector.
class ScriptedCommandRunner final : public CommandRunner {
 public:
  using Responder =
      std::function<jvq_common::Result<CommandOutput>(const std::vector<std::string>&)>;
  explicit ScriptedCommandRunner(Responder r) : respond_(std::move(r)) {}
  [[nodiscard]] jvq_common::Result<CommandOutput> run(
      const std::vector<std::string>& argv) override;
  std::vector<std::vector<std::string>> calls() const;
  void clear();

  static CommandOutput exit_code(int code, std::string out = {}) {
    return CommandOutput{(code & 0xff) << 8, std::move(out)};
  }

 private:
  Responder respond_;
  mutable std::mutex mu_;
  std::vector<std::vector<std::string>> calls_;
};

}  // namespace macos
