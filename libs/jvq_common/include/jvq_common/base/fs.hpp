#pragma once
// Durable file helpers shared by every store: private directories and
// write-to-temporary-then-rename with fsync of the file and its directory.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "jvq_common/base/error.hpp"

namespace jvq_common::fs {

class UniqueFd;

// The step of write_file_atomic that failed, for callers that report kinds of failure.
enum class WriteStep { Create, Chmod, Write, Sync, Rename, SyncDir };

struct WriteOptions {
  mode_t mode = 0600;
  // fsync the file before the rename and the directory after it.
  bool durable = true;
  // File name of the temporary file beside the target; empty picks a random hidden
  // name. A fixed name left over by an earlier run makes the write fail, and the
  // leftover is removed so that the next write succeeds.
  std::string temp_name;
  // When set, receives the failing step.
  WriteStep* failed_step = nullptr;
  // False: `target` must not exist yet. The name is claimed only by the final move of the
  // complete file, which fails (EEXIST) when anything holds it; a crash never leaves a
  // partial file under the target's name.
  bool replace = true;
};

// Creates `dir` (and missing parents with the same mode) and checks that the final
// directory is a real directory (not a symlink) owned by the effective user. With
// `enforce_mode` an existing directory whose mode differs is chmod-ed to `mode`.
[[nodiscard]] Result<void> ensure_private_dir(const std::filesystem::path& dir, mode_t mode = 0700,
                                              bool enforce_mode = true);

// Writes `bytes` to a fresh temporary file beside `target` (O_CREAT|O_EXCL|O_NOFOLLOW,
// mode from `opts`), then renames it over `target`. The temporary file is removed on
// any failure, so `target` is either the old or the new content, never partial.
[[nodiscard]] Result<void> write_file_atomic(const std::filesystem::path& target,
                                             std::string_view bytes, const WriteOptions& opts = {});

[[nodiscard]] Result<void> fsync_dir(const std::filesystem::path& dir);

// Whether `name` is a temporary file that write_file_atomic (random name) leaves beside
// `target_name` when it is killed: "." + target_name + ".tmp-" + 16 hex digits.
bool is_atomic_temp_name(std::string_view name, std::string_view target_name);

// Removes the regular files in `dir` whose name `is_temp` accepts and that were last
// modified at least `min_age` ago: leftovers of writers killed between creating a
// temporary file and moving it into place. Younger ones may belong to a writer still at
// work. A missing directory holds none. Returns how many were removed.
[[nodiscard]] Result<std::size_t> remove_stale_temp_files(
    const std::filesystem::path& dir, const std::function<bool(std::string_view)>& is_temp,
    std::chrono::seconds min_age = std::chrono::seconds(60));
// The same at the default age, its outcome logged under `log_target`: a failure as a
// warning (leftovers cost space, never the store that opens), a removal as information.
void clear_stale_temp_files(const std::filesystem::path& dir,
                            const std::function<bool(std::string_view)>& is_temp,
                            const char* log_target);

enum class FollowLink { No, Yes };

// Opens an existing file for reading, beneath `dir_fd` when `path` is relative (AT_FDCWD:
// the working directory). Every reader of stored files goes through here: the open never
// waits (O_NONBLOCK, so a FIFO or device named like a file cannot hang the caller and
// whatever lock it holds), a final symbolic link is refused unless `follow` says
// otherwise, and anything but a regular file is refused ("<path> is not a regular
// file"). Errors of the open carry the errno value as their `detail` (an int).
[[nodiscard]] Result<UniqueFd> open_regular_file(int dir_fd, const std::filesystem::path& path,
                                                 FollowLink follow = FollowLink::No);

// The detail of a read refused because the file holds more than its `max_size`.
struct FileTooLarge {};

// Reads a whole regular file opened as above, refusing more than `max_size` bytes
// (an error with the FileTooLarge detail); `shown` names it in messages.
[[nodiscard]] Result<std::string> read_regular_file_at(int dir_fd,
                                                       const std::filesystem::path& name,
                                                       const std::filesystem::path& shown,
                                                       std::size_t max_size = 64u << 20,
                                                       FollowLink follow = FollowLink::No);

// Reads a whole regular file (see open_regular_file), refusing more than `max_size` bytes.
[[nodiscard]] Result<std::string> read_file(const std::filesystem::path& path,
                                            std::size_t max_size = 64u << 20,
                                            FollowLink follow = FollowLink::No);

// Reads from an open descriptor to its end, refusing more than `max_size` bytes;
// `path` only names the file in messages.
[[nodiscard]] Result<std::string> read_fd(int fd, const std::filesystem::path& path,
                                          std::size_t max_size = 64u << 20);

// Appends `bytes` in one write(2) to a file opened with O_APPEND (created with `mode`).
[[nodiscard]] Result<void> append_file(const std::filesystem::path& path, std::string_view bytes,
                                       mode_t mode = 0600, bool durable = true);

// Appends as much of `bytes` as keeps the file at most `cap` bytes long (created with
// `mode`); returns how many bytes were written. Not synced: for logs that may lose a tail.
[[nodiscard]] Result<std::size_t> append_file_capped(const std::filesystem::path& path,
                                                     std::string_view bytes, std::size_t cap,
                                                     mode_t mode = 0600);

// A log file kept open for appending while something writes it often: opened (created
// with `mode`, never through a symbolic link) on the first append, closed on close() or
// destruction. Not synced. Not thread-safe: one writer at a time.
class AppendFile {
 public:
  explicit AppendFile(std::filesystem::path path, mode_t mode = 0600)
      : path_(std::move(path)), mode_(mode) {}
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  ~AppendFile() { close(); }

  // Appends `bytes` in one write(2), so a line and its newline land together.
  [[nodiscard]] Result<void> append(std::string_view bytes);
  // Appends as much as keeps the file at most `cap` bytes long; returns the count written.
  [[nodiscard]] Result<std::size_t> append_capped(std::string_view bytes, std::size_t cap);
  // Closes the file; later appends fail instead of opening it again.
  void close();

 private:
  [[nodiscard]] Result<void> open();
  std::filesystem::path path_;
  mode_t mode_;
  int fd_ = -1;
  bool closed_ = false;
};

// Creates `path` exclusively (O_CREAT|O_EXCL|O_NOFOLLOW) and writes `bytes` into it, not
// synced. Returns false, writing nothing, when the path exists already.
[[nodiscard]] Result<bool> create_file_exclusive(const std::filesystem::path& path,
                                                 std::string_view bytes, mode_t mode = 0600);

// An owned file descriptor, closed on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) {
      close();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { close(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  // Closes now; returns what close(2) returned (0 when nothing was open).
  int close();

 private:
  int fd_ = -1;
};

// Writes all of `bytes` to `fd`, retrying short and interrupted writes; `path` only names
// the file in messages.
[[nodiscard]] Result<void> write_fd(int fd, std::string_view bytes,
                                    const std::filesystem::path& path);
// Flushes a file or directory through to stable storage (F_FULLFSYNC where the system
// has it, repeated while interrupted; fsync elsewhere).
[[nodiscard]] Result<void> full_sync(int fd, const std::filesystem::path& path);

// Resolution that must stay inside a directory. Errors from these carry the errno
// value as their `detail` (an int).
//
// Opens `relative` beneath the directory open as `dir_fd` (O_CLOEXEC is always added):
// an absolute path, ".." above the directory, and a symbolic link whose target lies
// outside it are refused ("path escapes its directory"), and so are the kernel's magic
// links. On a kernel without openat2 the walk below serves instead. An empty path
// opens the directory itself again.
[[nodiscard]] Result<UniqueFd> open_beneath(int dir_fd, const std::filesystem::path& relative,
                                            int flags, mode_t mode = 0);
// The same by a component-by-component walk that follows no symbolic link at all and
// refuses every ".." component.
[[nodiscard]] Result<UniqueFd> open_beneath_walk(int dir_fd, const std::filesystem::path& relative,
                                                 int flags, mode_t mode = 0);
// Opens an absolute path none of whose components is a symbolic link ("path contains a
// symbolic link" otherwise), so a canonical path that was checked earlier still names
// the same place.
[[nodiscard]] Result<UniqueFd> open_without_symlinks(const std::filesystem::path& path, int flags,
                                                     mode_t mode = 0);

// Whether `path` is `base` or lies below it, comparing whole components of their
// lexically normal forms ("/a/bc" is not below "/a/b"). Both should be absolute.
bool path_within(const std::filesystem::path& path, const std::filesystem::path& base);

// One state of a file as its status tells it: the file (device and inode: a file replaced
// through a rename is another one), its length and its modification and change times.
// Any write, truncation, rename over it or change of its mode gives another stamp.
struct FileStamp {
  std::uint64_t device = 0, inode = 0;
  std::int64_t size = 0, mtime_ns = 0, ctime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};
// The stamp of `path` (a final symbolic link followed); none when its status cannot be
// read (missing, or a directory on the way not accessible).
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);
std::optional<FileStamp> file_stamp(int fd);
// Whether what was read from a file with this stamp, at `read_at` or later, may be kept
// for as long as the file keeps the stamp. A file changed in the last second is not: the
// file system's clock advances in ticks, so a change of the same length in place within
// the tick of the last one could leave the times as they were. A file changed "in the
// future" (a clock set back) is not either.
bool stamp_settled(const FileStamp& stamp, std::chrono::system_clock::time_point read_at);

}  // namespace jvq_common::fs
