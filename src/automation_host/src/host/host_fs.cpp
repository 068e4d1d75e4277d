/*
 * Walks directories and reads and writes record files for the stores built on top.
 * `write_record_file` picks the temporary names that `is_record_temp_name` recognises and
 * `remove_stale_record_temps` clears, so these must change together. Errors carry the path and the
 * system's text.
 */
#include "host/host_fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "jvq_common/base/log.hpp"
#include "jvq_common/base/log_throttle.hpp"
#include "jvq_common/base/random.hpp"
#include "jvq_common/base/uuid.hpp"

namespace automation_host::detail {
namespace stdfs = std::filesystem;
using jvq_common::Result;
using jvq_common::fs::UniqueFd;

// The error number is passed as a value because a later call may overwrite `errno`; callers save
// it where something runs in between.
std::unexpected<jvq_common::Error> os_error(std::string_view what, const stdfs::path& p, int err) {
  return jvq_common::fail(jvq_common::ErrorKind::Io,
                          std::string(what) + " " + p.string() + ": " + std::strerror(err));
}

Result<stdfs::path> canonical_path(const stdfs::path& p) {
  char buf[PATH_MAX];
  if (::realpath(p.c_str(), buf) == nullptr) return os_error("resolve", p, errno);
  return stdfs::path(buf);
}

Result<void> for_each_entry(const stdfs::path& dir, bool follow_links,
                            const std::function<Result<void>(int, const std::string&)>& entry) {
  UniqueFd fd(
      ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_links ? 0 : O_NOFOLLOW)));
  if (!fd) return os_error("open directory", dir, errno);
  // `fdopendir` takes over the descriptor it is given and `closedir` closes it. The duplicate goes
  // to the stream, so `fd` stays open for the callback.
  int list_fd = ::dup(fd.get());
  if (list_fd < 0) return os_error("open directory", dir, errno);
  std::unique_ptr<DIR, int (*)(DIR*)> d(::fdopendir(list_fd), ::closedir);
  if (!d) {
    // Saved before `close`, which may change `errno`.
    int err = errno;
    ::close(list_fd);
    return os_error("open directory", dir, err);
  }
  for (;;) {
    // `readdir` returns null both at the end and on failure; only an `errno` cleared beforehand
    // tells them apart.
    errno = 0;
    dirent* e = ::readdir(d.get());
    if (!e) {
      if (errno != 0) return os_error("read directory", dir, errno);
      return {};
    }
    // Copied, because the next `readdir` may overwrite the entry.
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (auto r = entry(fd.get(), name); !r) return r;
  }
}

Result<std::string> read_record_at(int dir_fd, const std::string& name, const stdfs::path& path) {
  return jvq_common::fs::read_regular_file_at(dir_fd, name, path, 1u << 20);
}

Result<std::string> read_record(const stdfs::path& path) {
  auto dir = path.parent_path();
  // A bare file name has an empty parent and is looked up in the working directory. The parent may
  // be a link here, though the record itself may not.
  UniqueFd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return os_error("open", path, errno);
  return read_record_at(fd.get(), path.filename().string(), path);
}

namespace {

constexpr const char* kLogTarget = "libcorvella::automation_host::host";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::size_t kUuidText = 36;

}  // namespace

Result<void> write_record_file(const stdfs::path& path, std::string_view bytes, bool replace) {
  auto uuid = jvq_common::random_uuid_v4();
  if (!uuid) return std::unexpected(uuid.error());
  jvq_common::fs::WriteOptions opts;
  // For "enabled" this gives "enabled.<uuid>.tmp", so two writers of one record do not share a
  // temporary.
  opts.temp_name = path.stem().native() + "." + uuid->to_string() + std::string(kTempSuffix);
  opts.replace = replace;
  return jvq_common::fs::write_file_atomic(path, bytes, opts);
}

bool is_record_temp_name(std::string_view name) {
  // Also keeps the subtraction below from wrapping.
  if (name.size() <= 1 + kUuidText + kTempSuffix.size() || !name.ends_with(kTempSuffix))
    return false;
  // "a.<uuid>.tmp" has 42 characters, so the dot is expected at 42 - 4 - 36 - 1 = 1, right after
  // the stem.
  const auto dot = name.size() - kTempSuffix.size() - kUuidText - 1;
  if (name[dot] != '.') return false;
  const auto id = name.substr(dot + 1, kUuidText);
  auto uuid = jvq_common::Uuid::parse(id);
  // Comparing the text again refuses spellings that parse but that the writer does not produce.
  return uuid && uuid->to_string() == id;
}

void remove_stale_record_temps(const stdfs::path& dir) {
  jvq_common::fs::clear_stale_temp_files(dir, is_record_temp_name, kLogTarget);
}

void log_skipped_record(const stdfs::path& path, const jvq_common::Error& error) {
  // One throttle serves all paths, so a second bad record within the ten minutes may go unnamed.
  static jvq_common::LogThrottle throttle(std::chrono::seconds(600));
  if (auto count = jvq_common::log_throttle_check(throttle))
    JVQ_WARN(kLogTarget, "skipping record {} that does not parse: {}{}", path.string(),
             error.message, jvq_common::throttle_suffix(*count));
}

}  // namespace automation_host::detail
