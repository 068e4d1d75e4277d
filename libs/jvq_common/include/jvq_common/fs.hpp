#pragma once
// Durable file helpers shared by every store: private directories and
// write-to-temporary-then-rename with fsync of the file and its directory.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "jvq_common/error.hpp"

namespace jvq_common::fs {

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
};

// Creates `dir` (and missing parents with the same mode) and checks that the final
// directory is a real directory (not a symlink) owned by the effective user. With
// `enforce_mode` an existing directory whose mode differs is chmod-ed to `mode`.
Result<void> ensure_private_dir(const std::filesystem::path& dir, mode_t mode = 0700,
                                bool enforce_mode = true);

// Writes `bytes` to a fresh temporary file beside `target` (O_CREAT|O_EXCL|O_NOFOLLOW,
// mode from `opts`), then renames it over `target`. The temporary file is removed on
// any failure, so `target` is either the old or the new content, never partial.
Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                               const WriteOptions& opts = {});

Result<void> fsync_dir(const std::filesystem::path& dir);

// Reads a whole regular file, refusing more than `max_size` bytes.
Result<std::string> read_file(const std::filesystem::path& path,
                              std::size_t max_size = 64u << 20);

// Reads from an open descriptor to its end, refusing more than `max_size` bytes;
// `path` only names the file in messages.
Result<std::string> read_fd(int fd, const std::filesystem::path& path,
                            std::size_t max_size = 64u << 20);

// Appends `bytes` in one write(2) to a file opened with O_APPEND (created with `mode`).
Result<void> append_file(const std::filesystem::path& path, std::string_view bytes,
                         mode_t mode = 0600, bool durable = true);

// Appends as much of `bytes` as keeps the file at most `cap` bytes long (created with
// `mode`); returns how many bytes were written. Not synced: for logs that may lose a tail.
Result<std::size_t> append_file_capped(const std::filesystem::path& path, std::string_view bytes,
                                       std::size_t cap, mode_t mode = 0600);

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
  Result<void> append(std::string_view bytes);
  // Appends as much as keeps the file at most `cap` bytes long; returns the count written.
  Result<std::size_t> append_capped(std::string_view bytes, std::size_t cap);
  // Closes the file; later appends fail instead of opening it again.
  void close();

 private:
  Result<void> open();
  std::filesystem::path path_;
  mode_t mode_;
  int fd_ = -1;
  bool closed_ = false;
};

// Creates `path` exclusively (O_CREAT|O_EXCL|O_NOFOLLOW) and writes `bytes` into it, not
// synced. Returns false, writing nothing, when the path exists already.
Result<bool> create_file_exclusive(const std::filesystem::path& path, std::string_view bytes,
                                   mode_t mode = 0600);

}  // namespace jvq_common::fs
