#include "jvq_common/base/process_role.hpp"

#include <cstdio>
#include <memory>

namespace jvq_common {

RoleFlags role_flags_for(std::optional<std::string_view> first) {
  if (!first) return {false, true};
  return {*first == "--server", !first->starts_with("--")};
}

std::optional<std::string> read_first_argument(const std::string& cmdline_path) {
  // The kernel bounds one argument to 128 KiB; a longer "first argument" is no list of
  // arguments at all.
  constexpr std::size_t kMaxArgument = 128 * 1024;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(cmdline_path.c_str(), "rbe"),
                                                    &std::fclose);
  if (!f) return std::nullopt;
  int c;
  while ((c = std::fgetc(f.get())) != EOF && c != '\0') {}
  if (c == EOF) return std::nullopt;  // the program path alone
  std::string arg;
  while ((c = std::fgetc(f.get())) != EOF && c != '\0') {
    if (arg.size() == kMaxArgument) return std::nullopt;
    arg.push_back(static_cast<char>(c));
  }
  // A list that ends right after the program path's NUL has no first argument.
  if (c == EOF && arg.empty()) return std::nullopt;
  return arg;
}

const std::optional<std::string>& process_first_argument() {
  static const std::optional<std::string> first = read_first_argument("/proc/self/cmdline");
  return first;
}

}  // namespace jvq_common
