#include "macos/system_paths.hpp"

#include <cstdlib>

namespace macos {
namespace {

std::filesystem::path rebase(const std::filesystem::path& root, const std::filesystem::path& p) {
  return root / p.relative_path();
}

}  // namespace

SystemPaths SystemPaths::under_root(const std::filesystem::path& root) {
  SystemPaths p;
  if (root.empty() || root == "/") return p;
  p.launch_daemons_dir = rebase(root, p.launch_daemons_dir);
  p.launch_agents_dir = rebase(root, p.launch_agents_dir);
  p.applications_dir = rebase(root, p.applications_dir);
  p.update_failure_marker = rebase(root, p.update_failure_marker);
  p.console_device = rebase(root, p.console_device);
  p.awdl_pause_marker = rebase(root, p.awdl_pause_marker);
  p.ipc_socket_root = rebase(root, p.ipc_socket_root);
  p.ifconfig = rebase(root, p.ifconfig).string();
  p.who = rebase(root, p.who).string();
  p.launchctl = rebase(root, p.launchctl).string();
  return p;
}

SystemPaths system_paths_from_environment() {
  const char* root = std::getenv(kSystemRootEnv);
  if (root == nullptr || *root == '\0') return SystemPaths{};
  return SystemPaths::under_root(root);
}

}  // namespace macos
