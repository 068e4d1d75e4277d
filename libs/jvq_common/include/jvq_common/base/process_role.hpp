#pragma once
// Which role this process plays, from the first command-line argument after the
// program path: "--server" marks the per-user server process; no argument, or one
// that does not begin with "--", a main process.
#include <optional>
#include <string>
#include <string_view>

namespace jvq_common {

struct RoleFlags {
  bool is_server = false;
  bool is_main = false;
};

// The rule itself; `first_argument` is absent when the program got no arguments.
// Arguments are compared as bytes, so text that is not valid UTF-8 needs no special case.
RoleFlags role_flags_for(std::optional<std::string_view> first_argument);

// The first argument after the program path in a NUL-separated argument list such as
// /proc/self/cmdline, read no further than its end: the arguments after it may be
// longer than any limit a whole read could set. Absent without one, or unreadable.
std::optional<std::string> read_first_argument(const std::string& cmdline_path);

// This process's first argument, read once (the arguments of a process do not change).
const std::optional<std::string>& process_first_argument();

}  // namespace jvq_common
