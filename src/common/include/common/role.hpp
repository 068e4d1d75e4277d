#pragma once
// Which role this process plays, from the first command-line argument after the
// program path: "--server" marks the per-user server process; no argument, or one
// that does not begin with "--", a main process. Computed once, on first read.
#include <optional>
#include <string_view>

namespace common {

struct RoleFlags {
  bool is_server = false;
  bool is_main = false;
};

// The rule itself; `first_argument` is absent when the program got no arguments.
// Arguments are compared as bytes, so text that is not valid UTF-8 needs no special case.
RoleFlags role_flags_for(std::optional<std::string_view> first_argument);

bool is_server();
bool is_main();

}  // namespace common
