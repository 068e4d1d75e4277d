#pragma once
// `run_cli`: one command line, one JSON result.
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "automation_cli/cli.hpp"

namespace automation_cli::entry {

struct CliContext {
  const AutomationOps& ops;
  CliSettings settings;
  int in_fd = 0;
  int err_fd = 2;
};

AsyncResult<nlohmann::json> run_cli(std::vector<std::string> words, CliContext context);

// The message and, after ": ", each cause in turn.
std::string error_text(const jvq_common::Error& error);

// The process's exit status for a successful result.
int result_exit_status(const nlohmann::json& value, bool attach_mode);

}  // namespace automation_cli::entry
