/*
 * Reads, writes, appends and cleans up files through POSIX calls, returning failures as Result
 * values with the path and the system's error text. Atomic writes go to a temporary file in the
 * target's directory, which is synced if asked and then renamed into place; the stale-file sweep
 * removes temporaries that an interrupted write left behind. Reads go through one opener that
 * accepts regular files only, then through a size-limited loop. File stamps let a caller tell
 * whether a file has changed since it was read.
 */
#include "jvq_common/base/fs.hpp"
#include "jvq_common/base/hex.hpp"
#include "jvq_common/base/log.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

namespace jvq_common::fs {
namespace {

// The error number is a parameter so that callers can save errno before cleanup calls overwrite
// it.
std::string errno_text(std::string_view what, const std::filesystem::path& p, int err) {
  return std::string(what) + " " + p.string() + ": " + std::strerror(err);
}

}  // namespace

// Loops because write may accept only part of the data: if 10 bytes are given and 4 are taken, the
// next call starts at offset 4 with 6 left. On failure, the bytes already written stay in the
// file.
Result<void> write_fd(int fd, std::string_view bytes, const std::filesystem::path& p) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text("write", p, errno));
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

Result<void> full_sync(int fd, const std::filesystem::path& p) {
  for (;;) {
#ifdef F_FULLFSYNC
    // On macOS plain fsync can leave data in the drive's own cache; this request flushes that too.
    int rc = ::fcntl(fd, F_FULLFSYNC);
#else
    int rc = ::fsync(fd);
#endif
    if (rc == 0) return {};
    if (errno != EINTR) return fail(errno_text("sync", p, errno));
  }
}

namespace {

// Eight random bytes become 16 hex digits, the length is_atomic_temp_name looks for.
std::string random_suffix() {
  if (sodium_init() < 0) return std::to_string(::getpid());
  unsigned char raw[8];
  randombytes_buf(raw, sizeof raw);
  return hex::encode(std::span<const std::uint8_t>(raw));
}

// rename(2) that refuses to replace an existing `to` (EEXIST).
int rename_no_replace(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  // Only these two errors mean the flag is unsupported. Others, EEXIST among them, are real
  // answers and must not reach the fallback.
  if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
  // A file system without the flag: a hard link claims the name just as exclusively.
  if (::link(from, to) != 0) return -1;
  ::unlink(from);
  return 0;
}

}  // namespace

// The descriptor is forgotten even when close reports an error, because its number may already
// belong to another open file. A second call does nothing and returns 0.
int UniqueFd::close() {
  int rc = 0;
  if (fd_ >= 0) rc = ::close(fd_);
  fd_ = -1;
  return rc;
}

// Syncing a file does not make its name durable; the entry lives in the directory, which needs its
// own sync after a create or rename.
Result<void> fsync_dir(const std::filesystem::path& dir) {
  UniqueFd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return fail(errno_text("open directory", dir, errno));
  if (::fsync(fd.get()) != 0) return fail(errno_text("fsync directory", dir, errno));
  return {};
}

// Makes sure that dir is a real directory owned by the effective user, creating it and its missing
// parents if needed. For a directory that already exists, a differing mode is corrected only when
// enforce_mode is set.
Result<void> ensure_private_dir(const std::filesystem::path& dir, mode_t mode, bool enforce_mode) {
  if (dir.empty()) return fail("empty directory path");
  struct stat st {};
  // lstat rather than stat, so that a symbolic link is seen as a link and rejected below instead
  // of being followed.
  if (::lstat(dir.c_str(), &st) != 0) {
    if (errno != ENOENT) return fail(errno_text("stat", dir, errno));
    auto parent = dir.parent_path();
    if (!parent.empty() && parent != dir) {
      struct stat pst {};
      if (::lstat(parent.c_str(), &pst) != 0) {
        // Works upward until a parent exists: for a/b/c with only a present, b is made first, then
        // c. Parents that already exist are not checked or changed.
        auto r = ensure_private_dir(parent, mode, false);
        if (!r) return r;
      }
    }
    // Another process may create the directory between the two calls. EEXIST is therefore
    // accepted, and the lstat and checks that follow judge whatever is there.
    if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST)
      return fail(errno_text("create directory", dir, errno));
    if (::lstat(dir.c_str(), &st) != 0) return fail(errno_text("stat", dir, errno));
    // mkdir applies the umask; the store's mode is what was asked for.
    if ((st.st_mode & 07777) != mode && ::chmod(dir.c_str(), mode) != 0)
      return fail(errno_text("chmod", dir, errno));
    // Records the mode just set, so the enforce_mode check below does not repeat the chmod.
    st.st_mode = (st.st_mode & ~07777) | mode;
  }
  if (S_ISLNK(st.st_mode)) return fail(dir.string() + " is a symbolic link");
  if (!S_ISDIR(st.st_mode)) return fail(dir.string() + " is not a directory");
  if (st.st_uid != ::geteuid()) return fail(dir.string() + " is not owned by the current user");
  if (enforce_mode && (st.st_mode & 07777) != mode) {
    if (::chmod(dir.c_str(), mode) != 0) return fail(errno_text("chmod", dir, errno));
  }
  return {};
}

// Readers of target see either the old content or the complete new content, since the name moves
// only after everything is written. With replace unset, an existing target makes the call fail.
// When failed_step is given, it receives the stage that failed and is left untouched on success.
Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                               const WriteOptions& opts) {
  if (target.filename().empty()) return fail("invalid file path " + target.string());
  auto dir = target.parent_path();
  // The temporary sits beside the target because rename cannot cross file systems. For target
  // "conf" the generated name is ".conf.tmp-" plus the random suffix.
  auto tmp = (dir.empty() ? std::filesystem::path(".") : dir) /
             (opts.temp_name.empty() ? "." + target.filename().string() + ".tmp-" + random_suffix()
                                     : opts.temp_name);
  auto failed_at = [&](WriteStep step) {
    if (opts.failed_step) *opts.failed_step = step;
  };
  UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, opts.mode));
  if (fd.get() < 0) {
    int err = errno;
    failed_at(WriteStep::Create);
    // A caller-chosen name can be left over from an interrupted run. This attempt still fails, but
    // removing the leftover lets the next one succeed.
    if (err == EEXIST && !opts.temp_name.empty()) ::unlink(tmp.c_str());
    return fail(errno_text("create", tmp, err));
  }
  // The Error is built before this runs, so close and unlink cannot disturb the errno it reports.
  auto cleanup = [&](WriteStep step, Error e) -> Result<void> {
    failed_at(step);
    fd.close();
    ::unlink(tmp.c_str());
    return std::unexpected(std::move(e));
  };
  // The umask must not widen or narrow the record's mode.
  if (::fchmod(fd.get(), opts.mode) != 0)
    return cleanup(WriteStep::Chmod, Error(errno_text("chmod", tmp, errno)));
  if (auto r = write_fd(fd.get(), bytes, tmp); !r) return cleanup(WriteStep::Write, r.error());
  if (opts.durable) {
    // The data must reach the disk before the rename; otherwise a crash could leave the target
    // name on an empty or partial file.
    if (auto r = full_sync(fd.get(), tmp); !r) return cleanup(WriteStep::Sync, r.error());
  }
  // Closed explicitly because some file systems report a delayed write error only here; the rename
  // must not happen after one.
  if (fd.close() != 0) {
    failed_at(WriteStep::Write);
    ::unlink(tmp.c_str());
    return fail(errno_text("close", tmp, errno));
  }
  const int moved = opts.replace ? ::rename(tmp.c_str(), target.c_str())
                                 : rename_no_replace(tmp.c_str(), target.c_str());
  if (moved != 0) {
    int err = errno;
    failed_at(WriteStep::Rename);
    ::unlink(tmp.c_str());
    return fail(errno_text("rename to", target, err));
  }
  // The rename has already taken effect, so a failure here means the new content is in place but
  // may not survive a crash.
  if (opts.durable) {
    auto r = fsync_dir(dir.empty() ? std::filesystem::path(".") : dir);
    if (!r) failed_at(WriteStep::SyncDir);
    return r;
  }
  return {};
}

namespace {

// Opens first and checks the type on the descriptor, so the file checked is the file read even if
// the name is changed meanwhile. O_NONBLOCK keeps the open from hanging on a FIFO that has no
// writer. `name` is what gets opened; `shown` appears only in messages.
[[nodiscard]] Result<UniqueFd> open_regular(int dir_fd, const std::filesystem::path& name,
                                            const std::filesystem::path& shown, FollowLink follow) {
  const int flags =
      O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow == FollowLink::Yes ? 0 : O_NOFOLLOW);
  UniqueFd fd(::openat(dir_fd, name.c_str(), flags));
  if (!fd) {
    const int err = errno;
    Error e(ErrorKind::Io, errno_text("open", shown, err));
    // Keeps the errno as a number, so callers can tell a missing file from other failures without
    // parsing text.
    e.detail = err;
    return std::unexpected(std::move(e));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(ErrorKind::Io, errno_text("stat", shown, errno));
  if (!S_ISREG(st.st_mode)) return fail(shown.string() + " is not a regular file");
  return fd;
}

}  // namespace

Result<UniqueFd> open_regular_file(int dir_fd, const std::filesystem::path& path,
                                   FollowLink follow) {
  return open_regular(dir_fd, path, path, follow);
}

Result<std::string> read_regular_file_at(int dir_fd, const std::filesystem::path& name,
                                         const std::filesystem::path& shown, std::size_t max_size,
                                         FollowLink follow) {
  auto fd = open_regular(dir_fd, name, shown, follow);
  if (!fd) return std::unexpected(std::move(fd.error()));
  return read_fd(fd->get(), shown, max_size);
}

Result<std::string> read_file(const std::filesystem::path& path, std::size_t max_size,
                              FollowLink follow) {
  return read_regular_file_at(AT_FDCWD, path, path, max_size, follow);
}

// Reads from the descriptor's current position to the end. The limit is inclusive: with max_size
// 10, ten bytes are returned and eleven are an error.
Result<std::string> read_fd(int fd, const std::filesystem::path& path, std::size_t max_size) {
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text("read", path, errno));
    }
    if (n == 0) break;
    // Checked before appending, so the result never grows past max_size, even if the file grows
    // during the read.
    if (out.size() + static_cast<std::size_t>(n) > max_size) {
      Error e(path.string() + " is larger than " + std::to_string(max_size) + " bytes");
      // A distinct detail type lets callers recognise this case apart from I/O errors.
      e.detail = FileTooLarge{};
      return std::unexpected(std::move(e));
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

Result<void> append_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode,
                         bool durable) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode));
  if (fd.get() < 0) return fail(errno_text("open", path, errno));
  // One write(2) so a line and its newline land together.
  ssize_t n;
  do {
    n = ::write(fd.get(), bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) return fail(errno_text("append", path, errno));
  // The rest is not retried, because another appender's data could land between the two parts.
  if (static_cast<std::size_t>(n) != bytes.size()) return fail("short append to " + path.string());
  if (durable && ::fdatasync(fd.get()) != 0) return fail(errno_text("fsync", path, errno));
  return {};
}

// Opens on first use and keeps the descriptor for later appends. Once close has been called,
// reopening is refused.
Result<void> AppendFile::open() {
  if (closed_) return fail("append to closed file " + path_.string());
  if (fd_ >= 0) return {};
  fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode_);
  if (fd_ < 0) return fail(errno_text("open", path_, errno));
  return {};
}

void AppendFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  closed_ = true;
}

Result<void> AppendFile::append(std::string_view bytes) {
  if (auto r = open(); !r) return r;
  ssize_t n;
  do {
    n = ::write(fd_, bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) return fail(errno_text("append", path_, errno));
  if (static_cast<std::size_t>(n) != bytes.size()) return fail("short append to " + path_.string());
  return {};
}

// Writes only the part of bytes that fits under cap and returns its length. With cap 100 and a
// 90-byte file, 20 bytes are cut to 10 and the result is 10.
Result<std::size_t> AppendFile::append_capped(std::string_view bytes, std::size_t cap) {
  if (auto r = open(); !r) return std::unexpected(r.error());
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return fail(errno_text("stat", path_, errno));
  auto size = static_cast<std::size_t>(st.st_size);
  // The comparison comes first because the subtraction is unsigned and would wrap for a file
  // already over the cap.
  std::size_t room = size >= cap ? 0 : cap - size;
  std::size_t n = std::min(room, bytes.size());
  if (n > 0) {
    if (auto r = write_fd(fd_, bytes.substr(0, n), path_); !r) return std::unexpected(r.error());
  }
  return n;
}

Result<std::size_t> append_file_capped(const std::filesystem::path& path, std::string_view bytes,
                                       std::size_t cap, mode_t mode) {
  AppendFile f(path, mode);
  return f.append_capped(bytes, cap);
}

// Returns true if this call created the file and false if the name was already taken, so one of
// several competing callers wins. Other failures are errors.
Result<bool> create_file_exclusive(const std::filesystem::path& path, std::string_view bytes,
                                   mode_t mode) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (fd.get() < 0) {
    if (errno == EEXIST) return false;
    return fail(errno_text("create", path, errno));
  }
  if (auto r = write_fd(fd.get(), bytes, path); !r) return std::unexpected(r.error());
  if (fd.close() != 0) return fail(errno_text("close", path, errno));
  return true;
}

}  // namespace jvq_common::fs

namespace jvq_common::fs {

// Matches the names write_file_atomic generates for one target: dot, target name, mark, 16
// lowercase hex digits. For "conf" that is 1 + 4 + 5 + 16 = 26 characters. The exact length is
// tested first, so the later substr calls and the suffix range stay in bounds.
bool is_atomic_temp_name(std::string_view name, std::string_view target_name) {
  constexpr std::string_view kMark = ".tmp-";
  constexpr std::size_t kHexDigits = 16;
  if (name.size() != 1 + target_name.size() + kMark.size() + kHexDigits) return false;
  if (name[0] != '.' || name.substr(1, target_name.size()) != target_name) return false;
  if (name.substr(1 + target_name.size(), kMark.size()) != kMark) return false;
  return std::all_of(name.end() - kHexDigits, name.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Removes regular files that is_temp accepts and that were last modified at least min_age ago; the
// age limit spares files another process may still be writing. A missing directory counts as
// nothing to remove.
Result<std::size_t> remove_stale_temp_files(const std::filesystem::path& dir,
                                            const std::function<bool(std::string_view)>& is_temp,
                                            std::chrono::seconds min_age) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) return std::size_t{0};
    return fail(errno_text("open directory", dir, errno));
  }
  // closedir closes the descriptor it was given, so the listing gets a duplicate and fd stays
  // usable for the calls relative to the directory.
  int list_fd = ::dup(fd.get());
  if (list_fd < 0) return fail(errno_text("open directory", dir, errno));
  std::unique_ptr<DIR, int (*)(DIR*)> d(::fdopendir(list_fd), ::closedir);
  if (!d) {
    int err = errno;
    ::close(list_fd);
    return fail(errno_text("open directory", dir, err));
  }
  const std::time_t cutoff = std::time(nullptr) - static_cast<std::time_t>(min_age.count());
  std::size_t removed = 0;
  for (;;) {
    // readdir returns null both at the end and on error; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    dirent* e = ::readdir(d.get());
    if (!e) {
      if (errno != 0) return fail(errno_text("read directory", dir, errno));
      break;
    }
    if (!is_temp(e->d_name)) continue;
    struct stat st {};
    // An entry may vanish between listing and stat, when another process renames or removes it. It
    // is skipped rather than failing the sweep.
    if (::fstatat(fd.get(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_mtime > cutoff) continue;
    if (::unlinkat(fd.get(), e->d_name, 0) == 0) ++removed;
  }
  if (removed > 0) (void)full_sync(fd.get(), dir);
  return removed;
}

// Cleanup is best effort: a failure is logged and the caller carries on.
void clear_stale_temp_files(const std::filesystem::path& dir,
                            const std::function<bool(std::string_view)>& is_temp,
                            const char* log_target) {
  auto removed = remove_stale_temp_files(dir, is_temp);
  if (!removed)
    JVQ_WARN(log_target, "cannot clear stale temporary files in {}: {}", dir.string(),
             removed.error().message);
  else if (*removed > 0)
    JVQ_INFO(log_target, "removed {} stale temporary files in {}", *removed, dir.string());
}

namespace {

std::int64_t nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

FileStamp stamp_of(const struct stat& st) {
  return FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                   static_cast<std::int64_t>(st.st_size), nanoseconds(st.st_mtim),
                   nanoseconds(st.st_ctim)};
}

}  // namespace

// Follows symbolic links, so the stamp describes the file pointed to. Any stat failure, not just a
// missing file, gives nullopt.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return stamp_of(st);
}

std::optional<FileStamp> file_stamp(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return stamp_of(st);
}

// Tells whether a stamp can be relied on to reveal later changes. A write soon after the read may
// get the same timestamp on a file system with coarse times, so the last change must be at least
// one second older than the read. Changed at 5.0 s and read at 5.4 s is not settled; read at 6.0 s
// it is.
bool stamp_settled(const FileStamp& stamp, std::chrono::system_clock::time_point read_at) {
  constexpr std::int64_t kSettleNs = 1'000'000'000;
  const std::int64_t at = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              read_at.time_since_epoch())
                              .count();
  const std::int64_t last = std::max(stamp.mtime_ns, stamp.ctime_ns);
  // A change time later than the read, as after a clock step, also counts as unsettled.
  return last <= at && at - last >= kSettleNs;
}

}  // namespace jvq_common::fs
