#include "loopback/file_tree.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace core_standin::loopback {

namespace {

namespace stdfs = std::filesystem;
using jvq_common::fail;
using jvq_common::fs::UniqueFd;

std::unexpected<jvq_common::Error> tree_os_error(std::string_view what, const stdfs::path& p,
                                                 int err) {
  return fail(jvq_common::ErrorKind::Io,
              std::string(what) + " " + p.string() + ": " + std::strerror(err));
}

// The open parent directory of a local path, and the final name.
Result<std::pair<UniqueFd, std::string>> local_parent(const stdfs::path& p) {
  const std::string name = p.filename().string();
  if (!ordinary_name(name)) return tree_os_error("open", p, EINVAL);
  UniqueFd fd(::open(p.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return tree_os_error("open", p.parent_path(), errno);
  return std::pair{std::move(fd), name};
}

}  // namespace

bool ordinary_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

bool ordinary_relative_name(std::string_view name) {
  if (name.empty()) return false;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = name.find('/', start);
    if (!ordinary_name(name.substr(start, slash == std::string_view::npos ? slash : slash - start)))
      return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

Result<FileTree> FileTree::peer(const stdfs::path& root) {
  FileTree t;
  t.root_ = UniqueFd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!t.root_) return tree_os_error("open", root, errno);
  return t;
}

Result<stdfs::path> FileTree::place(std::string_view path) const {
  if (path.find('\0') != std::string_view::npos) return fail("a path holds a NUL character");
  if (!is_peer()) {
    if (path.empty() || path[0] != '/') return fail("a path of this machine must be absolute");
    return stdfs::path(path).lexically_normal();
  }
  if (path.empty()) return stdfs::path();
  if (path[0] != '/')
    return fail("file path must be absolute and must not contain parent traversal");
  stdfs::path rel;
  for (const auto& c : stdfs::path(path).relative_path()) {
    const std::string s = c.string();
    if (s == "..") return fail("file path must be absolute and must not contain parent traversal");
    if (s.empty() || s == ".") continue;
    rel /= s;
  }
  return rel;
}

std::string FileTree::shown(const stdfs::path& place) const {
  if (!is_peer()) return place.string();
  return "/" + place.string();
}

Result<UniqueFd> FileTree::open(const stdfs::path& place, int flags, mode_t mode) const {
  if (is_peer()) return jvq_common::fs::open_beneath(root_.get(), place, flags, mode);
  UniqueFd fd(::open(place.c_str(), flags | O_CLOEXEC, mode));
  if (!fd) return tree_os_error("open", place, errno);
  return fd;
}

Result<struct ::stat> FileTree::stat(const stdfs::path& place, bool follow) const {
  using jvq_common::fs::FollowLink;
  if (is_peer())
    return jvq_common::fs::stat_beneath(root_.get(), place,
                                        follow ? FollowLink::Yes : FollowLink::No);
  struct ::stat st {};
  if (::fstatat(AT_FDCWD, place.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
    return tree_os_error("stat", place, errno);
  return st;
}

Result<void> FileTree::make_dirs(const stdfs::path& place) const {
  if (is_peer()) return jvq_common::fs::mkdir_beneath(root_.get(), place, 0755);
  std::error_code ec;
  stdfs::create_directories(place, ec);
  if (ec) return tree_os_error("mkdir", place, ec.value());
  return {};
}

Result<void> FileTree::remove_file(const stdfs::path& place) const {
  if (is_peer()) return jvq_common::fs::unlink_beneath(root_.get(), place);
  if (::unlink(place.c_str()) != 0) return tree_os_error("remove", place, errno);
  return {};
}

Result<void> FileTree::remove_dir(const stdfs::path& place) const {
  if (place.empty() || place == place.root_path()) return fail("the top directory is not removed");
  UniqueFd parent;
  std::string name = place.filename().string();
  if (is_peer()) {
    if (!ordinary_name(name)) return tree_os_error("remove", place, EINVAL);
    auto fd = jvq_common::fs::open_beneath(root_.get(), place.parent_path(), O_PATH | O_DIRECTORY);
    if (!fd) return std::unexpected(fd.error());
    parent = std::move(*fd);
  } else {
    auto p = local_parent(place);
    if (!p) return std::unexpected(p.error());
    parent = std::move(p->first);
  }
  if (::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR) != 0)
    return tree_os_error("remove", place, errno);
  return {};
}

Result<void> FileTree::rename(const stdfs::path& from, const stdfs::path& to) const {
  if (is_peer()) return jvq_common::fs::rename_beneath(root_.get(), from, to);
  if (::rename(from.c_str(), to.c_str()) != 0) return tree_os_error("rename", from, errno);
  return {};
}

Result<jvq_common::fs::DirReader> FileTree::read_dir(const stdfs::path& place) const {
  auto fd = open(place, O_RDONLY | O_DIRECTORY);
  if (!fd) return std::unexpected(fd.error());
  return jvq_common::fs::DirReader::from_fd(std::move(*fd), shown(place));
}

}  // namespace core_standin::loopback
