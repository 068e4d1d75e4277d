#pragma once
// File-system steps shared by the record stores of the automation home.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "jvq_common/base/error.hpp"
#include "jvq_common/base/fs.hpp"

namespace automation_host::detail {

// "<what> <path>: <system error text>".
std::unexpected<jvq_common::Error> os_error(std::string_view what,
                                            const std::filesystem::path& path, int err);

// The absolute path without symbolic links, "." or ".." (realpath); it must exist.
[[nodiscard]] jvq_common::Result<std::filesystem::path> canonical_path(
    const std::filesystem::path& path);

// Calls `entry` with the open directory and each entry name but "." and "..", in the
// order the directory yields them; the first error ends the walk. Record directories
// are opened without following a link (`follow_links` false).
[[nodiscard]] jvq_common::Result<void> for_each_entry(
    const std::filesystem::path& dir, bool follow_links,
    const std::function<jvq_common::Result<void>(int dir_fd, const std::string& name)>& entry);

// The content of a record file that is a regular file itself (no link), at most 1 MiB.
[[nodiscard]] jvq_common::Result<std::string> read_record_at(int dir_fd, const std::string& name,
                                                             const std::filesystem::path& path);
[[nodiscard]] jvq_common::Result<std::string> read_record(const std::filesystem::path& path);

// Writes a record through "<stem>.<uuid>.tmp" beside it: flushed, moved into place and
// the directory flushed. With `replace` false the record's name must be free; it is
// claimed only by the move of the complete file, so a crash never leaves a partial
// record under it.
[[nodiscard]] jvq_common::Result<void> write_record_file(const std::filesystem::path& path,
                                                         std::string_view bytes, bool replace);

// Whether `name` is one of the temporaries `write_record_file` writes.
bool is_record_temp_name(std::string_view name);

// Removes the record temporaries in `dir` that a killed writer left (a minute old or
// more); failures are logged, not returned.
void remove_stale_record_temps(const std::filesystem::path& dir);

// Logs (throttled) that a record file was left out of a listing because it does not
// parse; one bad file must not hide every other record.
void log_skipped_record(const std::filesystem::path& path, const jvq_common::Error& error);

}  // namespace automation_host::detail
