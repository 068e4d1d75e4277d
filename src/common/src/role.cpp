#include "common/role.hpp"

#include <mutex>
#include <string>

#include "jvq_common/fs.hpp"

namespace common {

RoleFlags role_flags_for(std::optional<std::string_view> first) {
  if (!first) return {false, true};
  return {*first == "--server", !first->starts_with("--")};
}

namespace {

const RoleFlags& process_flags() {
  static const RoleFlags flags = [] {
    // NUL-separated arguments, the program path first.
    auto cmdline = jvq_common::fs::read_file("/proc/self/cmdline", 1 << 20);
    if (!cmdline) return role_flags_for(std::nullopt);
    std::string_view all = *cmdline;
    auto end_of_path = all.find('\0');
    if (end_of_path == std::string_view::npos || end_of_path + 1 >= all.size())
      return role_flags_for(std::nullopt);
    std::string_view rest = all.substr(end_of_path + 1);
    return role_flags_for(rest.substr(0, rest.find('\0')));
  }();
  return flags;
}

}  // namespace

bool is_server() { return process_flags().is_server; }
bool is_main() { return process_flags().is_main; }

}  // namespace common
