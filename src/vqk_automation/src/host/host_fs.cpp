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

namespace vqk_automation::detail {
namespace stdfs = std::filesystem;
using jvq_common::Result;
using jvq_common::fs::UniqueFd;

std::unexpected<jvq_common::Error> os_error(std::string_view what, const stdfs::path& p, int err) {
  return jvq_common::fail(jvq_common::ErrorKind::Io, std::string(what) + " " + p.string() + ": " + std::strerror(err));
}

Result<stdfs::path> canonical_path(const stdfs::path& p) {
  char buf[PATH_MAX];
  if (::realpath(p.c_str(), buf) == nullptr) return os_error("resolve", p, errno);
  return stdfs::path(buf);
}

Result<void> for_each_entry(const stdfs::path& dir, bool follow_links,
                            const std::function<Result<void>(int, const std::string&)>& entry) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_links ? 0 : O_NOFOLLOW)));
  if (!fd) return os_error("open directory", dir, errno);
  int list_fd = ::dup(fd.get());
  if (list_fd < 0) return os_error("open directory", dir, errno);
  std::unique_ptr<DIR, int (*)(DIR*)> d(::fdopendir(list_fd), ::closedir);
  if (!d) {
    int err = errno;
    ::close(list_fd);
    return os_error("open directory", dir, err);
  }
  for (;;) {
    errno = 0;
    dirent* e = ::readdir(d.get());
    if (!e) {
      if (errno != 0) return os_error("read directory", dir, errno);
      return {};
    }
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
  UniqueFd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return os_error("open", path, errno);
  return read_record_at(fd.get(), path.filename().string(), path);
}

}  // namespace vqk_automation::detail
