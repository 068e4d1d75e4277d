#pragma once
// Reading the command line's words: command, action, options and flags.
#include <map>
#include <string>
#include <vector>

#include "jvq_common/base/error.hpp"

namespace automation_cli::entry {

using jvq_common::Result;

// Option word (with its "--") to value; a flag holds "true".
using OptionTable = std::map<std::string, std::string>;

// The value given for an option word, or null.
inline const std::string* option(const OptionTable& options, const char* name) {
  auto it = options.find(name);
  return it == options.end() ? nullptr : &it->second;
}

struct CommandLine {
  std::string command;  // word 1
  std::string action;   // word 2 or "list" for commands with an action, else empty
  OptionTable options;
};

// Whether the command takes an action word.
bool takes_action(const std::string& command);

// Words after the program name; not for "local" (its operation is word 2) or an empty list.
[[nodiscard]] Result<CommandLine> read_words(const std::vector<std::string>& words);

}  // namespace automation_cli::entry
