#include "automation_host/file_roots.hpp"

#include <fcntl.h>

#include <optional>

namespace automation_host {
namespace stdfs = std::filesystem;
using jvq_common::fail;

namespace {

// The normal form without a trailing separator, so it compares as a directory.
stdfs::path normal_dir(const stdfs::path& p) {
  auto n = p.lexically_normal();
  if (!n.has_filename() && n != n.root_path()) n = n.parent_path();
  return n;
}

}  // namespace

jvq_common::Result<jvq_common::fs::UniqueFd> open_in_file_roots(std::span<const stdfs::path> roots,
                                                                const stdfs::path& requested,
                                                                int flags, mode_t mode) {
  constexpr const char* kOutside = "path is outside the allowed directories";
  if (!requested.is_absolute()) return fail(jvq_common::ErrorKind::InvalidInput, kOutside);
  for (const auto& part : requested)
    if (part == "..") return fail(jvq_common::ErrorKind::InvalidInput, kOutside);
  const auto path = requested.lexically_normal();
  std::optional<stdfs::path> best;
  std::size_t best_depth = 0;
  for (const auto& given : roots) {
    auto root = normal_dir(given);
    if (!root.is_absolute() || !jvq_common::fs::path_within(path, root)) continue;
    auto depth = static_cast<std::size_t>(std::distance(root.begin(), root.end()));
    if (!best || depth > best_depth) {
      best = std::move(root);
      best_depth = depth;
    }
  }
  if (!best) return fail(jvq_common::ErrorKind::InvalidInput, kOutside);
  auto root_fd = jvq_common::fs::open_without_symlinks(*best, O_PATH | O_DIRECTORY);
  if (!root_fd) return std::unexpected(root_fd.error());
  return jvq_common::fs::open_beneath(root_fd->get(), normal_dir(path).lexically_relative(*best),
                                      flags, mode);
}

}  // namespace automation_host
