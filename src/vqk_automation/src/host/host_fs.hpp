#pragma once
// File-system steps shared by the record stores of the automation home.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "jvq_common/error.hpp"
#include "jvq_common/fs.hpp"

namespace vqk_automation::detail {

// "<what> <path>: <system error text>".
std::unexpected<jvq_common::Error> os_error(std::string_view what, const std::filesystem::path& path, int err);

// The absolute path without symbolic links, "." or ".." (realpath); it must exist.
jvq_common::Result<std::filesystem::path> canonical_path(const std::filesystem::path& path);

// Calls `entry` with the open directory and each entry name but "." and "..", in the
// order the directory yields them; the first error ends the walk. Record directories
// are opened without following a link (`follow_links` false).
jvq_common::Result<void> for_each_entry(
    const std::filesystem::path& dir, bool follow_links,
    const std::function<jvq_common::Result<void>(int dir_fd, const std::string& name)>& entry);

// The content of a record file that is a regular file itself (no link), at most 1 MiB.
jvq_common::Result<std::string> read_record_at(int dir_fd, const std::string& name,
                                               const std::filesystem::path& path);
jvq_common::Result<std::string> read_record(const std::filesystem::path& path);

}  // namespace vqk_automation::detail
