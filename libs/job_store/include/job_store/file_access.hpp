#pragma once
// Local file access on behalf of a grant: the scope and expiry check, the
// authorisation of a canonical path against the grant's file roots, and the file tools
// (stat, mkdir, list, open for reading) that work beneath the opened root only.
#include <nlohmann/json_fwd.hpp>

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "job_store/records.hpp"
#include "jvq_common/base/fs_beneath.hpp"

namespace job_store {

// The prefix of the transfer store's partial files; no file tool shows or opens them.
inline constexpr std::string_view kInternalUploadPrefix = ".quillon-upload-";

// "file operation is not authorized" unless the grant holds `scope` and has not expired
// at `now_ms` (milliseconds since the Unix epoch; the clock's reading when left out).
[[nodiscard]] Result<void> require_grant_scope(const GrantInfo& grant, Scope scope);
[[nodiscard]] Result<void> require_grant_scope(const GrantInfo& grant, Scope scope,
                                               std::uint64_t now_ms);

// The canonical absolute form of `path`: its deepest existing ancestor with every
// symbolic link resolved, followed by the names that do not exist yet, as written.
[[nodiscard]] Result<std::filesystem::path> resolve_target_path(const std::filesystem::path& path);

// An open handle of the deepest root that covers a path, and the path relative to it
// ("." for the root itself).
struct AuthorizedPath {
  jvq_common::fs::UniqueFd root;
  std::filesystem::path relative;
  std::filesystem::path canonical;  // the whole path in canonical form
};

// Authorises `path` against `roots` (compared as stored, by whole components).
[[nodiscard]] Result<AuthorizedPath> authorize_file_path(
    std::span<const std::filesystem::path> roots, const std::filesystem::path& path);

// Turns an error of an access beneath a root handle into the text callers show: a path
// that would have left the root reads "a path led outside of the filesystem".
jvq_common::Error beneath_error(jvq_common::Error error);

// {"path", "kind" ("file", "directory", "special"), "size"}, links followed.
[[nodiscard]] Result<nlohmann::json> stat_file_entry(const GrantInfo& grant,
                                                     const std::filesystem::path& path);
// Creates the directory and its missing parents; an existing directory is fine.
[[nodiscard]] Result<void> make_directory_entry(const GrantInfo& grant,
                                                const std::filesystem::path& path);
// One page of a directory: {"path", "entries": [{"name", "kind"}], "next_offset"}; the
// page holds at most `limit` entries (1 for 0, at most 1000), partial files left out.
[[nodiscard]] Result<nlohmann::json> list_directory_entries(const GrantInfo& grant,
                                                            const std::filesystem::path& path,
                                                            std::uint64_t offset,
                                                            std::uint64_t limit);
// A regular file open for reading.
[[nodiscard]] Result<jvq_common::fs::UniqueFd> open_regular_file(const GrantInfo& grant,
                                                                 const std::filesystem::path& path);

// A regular file open for reading, kept across the requests of a running download: its
// canonical path, its directory (by handle) and name there, and which file it is.
struct KeptFile {
  jvq_common::fs::UniqueFd fd;
  std::filesystem::path canonical;
  jvq_common::fs::UniqueFd dir;
  std::string name;
  dev_t device = 0;
  ino_t inode = 0;
};
// Opens `path` as open_regular_file does, with its errors.
[[nodiscard]] Result<KeptFile> open_kept_file(const GrantInfo& grant,
                                              const std::filesystem::path& path);
// Whether the kept file may still be read for `grant` without resolving its path again
// (Current): the grant holds `files_read` and has not expired, the canonical path lies
// under one of its roots as they are now, the kept file itself still lies beneath one of
// them (by the descriptor's own name: a rename of a directory above it shows), and the
// name in the kept directory still leads to it (not through a link). Outside: the file
// was moved out of every root, and no chunk may come from it. Stale: anything else, for
// which the caller opens the path afresh, with that path's errors.
enum class KeptFileState { Current, Stale, Outside };
KeptFileState kept_file_state(const GrantInfo& grant, const KeptFile& file);

// The error of a path, or a kept file, outside every root of the grant.
inline constexpr std::string_view kOutsideRoots = "path is outside the authorized directories";

}  // namespace job_store
