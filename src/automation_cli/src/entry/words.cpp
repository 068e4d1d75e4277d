#include "entry/words.hpp"

#include <array>
#include <string_view>

namespace automation_cli::entry {

namespace {

constexpr std::array<std::string_view, 5> kFlags = {"--json", "--stdin", "--detach", "--follow",
                                                    "--overwrite"};
constexpr std::array<std::string_view, 5> kActionCommands = {"devices", "desktop", "files", "jobs",
                                                             "terminal"};

template <class A>
bool contains(const A& list, std::string_view word) {
  for (auto w : list) {
    if (w == word) return true;
  }
  return false;
}

}  // namespace

bool takes_action(const std::string& command) { return contains(kActionCommands, command); }

Result<CommandLine> read_words(const std::vector<std::string>& words) {
  CommandLine line;
  if (words.empty()) return line;
  line.command = words[0];
  std::size_t i = 1;
  if (takes_action(line.command)) {
    if (words.size() == 1) {
      line.action = "list";
    } else {
      line.action = words[1];
      // An empty action word is read again as an option word, and fails there.
      if (!words[1].empty()) i = 2;
    }
  }
  for (; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word.size() < 2 || !word.starts_with("--"))
      return jvq_common::fail("unexpected argument " + word);
    if (contains(kFlags, word)) {
      line.options[word] = "true";
      continue;
    }
    if (i + 1 == words.size()) return jvq_common::fail("option value is missing");
    line.options[word] = words[++i];
  }
  return line;
}

}  // namespace automation_cli::entry
