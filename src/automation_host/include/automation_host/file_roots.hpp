#pragma once
// File access under a grant's allowed directories. The roots were stored as canonical
// paths when the grant was approved; every later access goes through here, so nothing
// placed or swapped into the file system since can lead it elsewhere.
#include <sys/types.h>

#include <filesystem>
#include <span>

#include "jvq_common/base/error.hpp"
#include "jvq_common/base/fs.hpp"

namespace automation_host {

// Opens `requested`, an absolute path without "..", for a grant whose allowed
// directories are `roots`. The path must lie within one of them by whole components
// (the most specific one is used); that directory is opened without following any
// symbolic link, and the rest of the path is resolved beneath it, where a link that
// leads out of it is refused. Fails with "path is outside the allowed directories"
// before touching the file system when the path itself names no place inside them.
[[nodiscard]] jvq_common::Result<jvq_common::fs::UniqueFd> open_in_file_roots(
    std::span<const std::filesystem::path> roots, const std::filesystem::path& requested, int flags,
    mode_t mode = 0);

}  // namespace automation_host
