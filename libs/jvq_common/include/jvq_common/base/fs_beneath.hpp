#pragma once
// File operations beneath a directory handle, built on open_beneath.
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "jvq_common/base/fs.hpp"

namespace jvq_common::fs {

// Operations beneath a directory handle. Each resolves `relative` as open_beneath does
// (".." never climbs above the handle; a link is followed only while it stays beneath
// it), so what a caller checked earlier cannot be swapped for a place outside. Errors
// carry the errno value as their `detail` (an int); EXDEV means the path led outside.

// Metadata of the entry; with FollowLink::No a final symbolic link is reported itself.
[[nodiscard]] Result<struct ::stat> stat_beneath(int dir_fd, const std::filesystem::path& relative,
                                                 FollowLink follow);
// Creates the directory and its missing parents (each with `mode` before the umask);
// a directory already there is fine, anything else in the way fails (EEXIST).
[[nodiscard]] Result<void> mkdir_beneath(int dir_fd, const std::filesystem::path& relative,
                                         mode_t mode = 0777);
[[nodiscard]] Result<void> unlink_beneath(int dir_fd, const std::filesystem::path& relative);
// Moves `from` onto `to` (an existing file there is replaced), both beneath the handle.
[[nodiscard]] Result<void> rename_beneath(int dir_fd, const std::filesystem::path& from,
                                          const std::filesystem::path& to);
// A hard link `to` of the file `from` (a final link of `from` is not followed); fails
// with EEXIST when `to` exists.
[[nodiscard]] Result<void> link_beneath(int dir_fd, const std::filesystem::path& from,
                                        const std::filesystem::path& to);

// The entries of a directory one at a time, in the order it yields them, "." and ".."
// left out.
class DirReader {
 public:
  struct Entry {
    std::string name;
    // A DT_* value; where the file system reports none (DT_UNKNOWN) the type comes from
    // the entry's own metadata, so a file is never mistaken for something else.
    unsigned char type;
  };
  // Takes over a descriptor open for reading as a directory.
  [[nodiscard]] static Result<DirReader> from_fd(UniqueFd fd, std::filesystem::path shown);
  DirReader(DirReader&& o) noexcept;
  DirReader& operator=(DirReader&&) = delete;
  DirReader(const DirReader&) = delete;
  ~DirReader();
  // The next entry; nullopt at the end.
  [[nodiscard]] Result<std::optional<Entry>> next();

 private:
  DirReader(void* dir, std::filesystem::path shown) : dir_(dir), shown_(std::move(shown)) {}
  void* dir_;  // DIR*
  std::filesystem::path shown_;
};
// Opens `relative` beneath the handle as a directory and reads it.
[[nodiscard]] Result<DirReader> read_dir_beneath(int dir_fd, const std::filesystem::path& relative);

}  // namespace jvq_common::fs
