// File operations beneath a directory handle: the parent of the entry is opened with
// open_beneath, and the operation itself names only the final component in it, so
// nothing but that one name is looked up outside the checked resolution.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "jvq_common/base/fs_beneath.hpp"

namespace jvq_common::fs {
namespace {

namespace stdfs = std::filesystem;

std::unexpected<Error> at_error(std::string_view what, const stdfs::path& p, int err) {
  Error e(ErrorKind::Io, std::string(what) + " " + p.string() + ": " +
                             (err == EXDEV ? "path escapes its directory" : std::strerror(err)));
  e.detail = err;
  return std::unexpected(std::move(e));
}

// The names of `relative` with "." and empty ones dropped.
std::vector<std::string> names_of(const stdfs::path& relative) {
  std::vector<std::string> names;
  for (const auto& c : relative) {
    auto s = c.string();
    if (s.empty() || s == "." || s == "/") continue;
    names.push_back(std::move(s));
  }
  return names;
}

stdfs::path join(const std::vector<std::string>& names, std::size_t count) {
  stdfs::path p;
  for (std::size_t i = 0; i < count; ++i) p /= names[i];
  return p;
}

// The open parent of the final name of `relative` and that name. The name must be an
// ordinary one: ".." would climb out of the opened parent.
struct Parent {
  UniqueFd fd;
  std::string name;
};

[[nodiscard]] Result<Parent> open_parent(int dir_fd, const stdfs::path& relative,
                                         std::string_view what) {
  if (relative.is_absolute()) return at_error(what, relative, EXDEV);
  auto names = names_of(relative);
  if (names.empty()) return at_error(what, relative, EINVAL);
  if (names.back() == "..") return at_error(what, relative, EXDEV);
  auto fd = open_beneath(dir_fd, join(names, names.size() - 1), O_PATH | O_DIRECTORY);
  if (!fd) return std::unexpected(fd.error());
  return Parent{std::move(*fd), names.back()};
}

}  // namespace

Result<struct ::stat> stat_beneath(int dir_fd, const stdfs::path& relative, FollowLink follow) {
  struct ::stat st {};
  auto names = names_of(relative);
  if (relative.is_absolute()) return at_error("stat", relative, EXDEV);
  if (follow == FollowLink::Yes || names.empty() || names.back() == "..") {
    // A final ".." is a directory, never a link; opening resolves it beneath the handle.
    auto fd = open_beneath(dir_fd, relative, O_PATH);
    if (!fd) return std::unexpected(fd.error());
    if (::fstat(fd->get(), &st) != 0) return at_error("stat", relative, errno);
    return st;
  }
  auto parent = open_parent(dir_fd, relative, "stat");
  if (!parent) return std::unexpected(parent.error());
  if (::fstatat(parent->fd.get(), parent->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return at_error("stat", relative, errno);
  return st;
}

Result<void> mkdir_beneath(int dir_fd, const stdfs::path& relative, mode_t mode) {
  if (relative.is_absolute()) return at_error("mkdir", relative, EXDEV);
  auto names = names_of(relative);
  // Every step is resolved from the handle again, so a link inside the tree that stays
  // beneath it is followed as any other open beneath it would follow it.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == "..") continue;
    auto parent = open_beneath(dir_fd, join(names, i), O_PATH | O_DIRECTORY);
    if (!parent) return std::unexpected(parent.error());
    if (::mkdirat(parent->get(), names[i].c_str(), mode) == 0) continue;
    int err = errno;
    if (err != EEXIST) return at_error("mkdir", relative, err);
  }
  auto made = stat_beneath(dir_fd, relative, FollowLink::Yes);
  if (!made) return std::unexpected(made.error());
  if (!S_ISDIR(made->st_mode)) return at_error("mkdir", relative, EEXIST);
  return {};
}

Result<void> unlink_beneath(int dir_fd, const stdfs::path& relative) {
  auto parent = open_parent(dir_fd, relative, "remove");
  if (!parent) return std::unexpected(parent.error());
  if (::unlinkat(parent->fd.get(), parent->name.c_str(), 0) != 0)
    return at_error("remove", relative, errno);
  return {};
}

Result<void> rename_beneath(int dir_fd, const stdfs::path& from, const stdfs::path& to) {
  auto a = open_parent(dir_fd, from, "rename");
  if (!a) return std::unexpected(a.error());
  auto b = open_parent(dir_fd, to, "rename");
  if (!b) return std::unexpected(b.error());
  if (::renameat(a->fd.get(), a->name.c_str(), b->fd.get(), b->name.c_str()) != 0)
    return at_error("rename", from, errno);
  return {};
}

Result<void> link_beneath(int dir_fd, const stdfs::path& from, const stdfs::path& to) {
  auto a = open_parent(dir_fd, from, "link");
  if (!a) return std::unexpected(a.error());
  auto b = open_parent(dir_fd, to, "link");
  if (!b) return std::unexpected(b.error());
  if (::linkat(a->fd.get(), a->name.c_str(), b->fd.get(), b->name.c_str(), 0) != 0)
    return at_error("link", to, errno);
  return {};
}

Result<DirReader> DirReader::from_fd(UniqueFd fd, stdfs::path shown) {
  DIR* dir = ::fdopendir(fd.get());
  if (!dir) return at_error("read directory", shown, errno);
  fd.release();  // the DIR owns it now
  return DirReader(dir, std::move(shown));
}

DirReader::DirReader(DirReader&& o) noexcept
    : dir_(std::exchange(o.dir_, nullptr)), shown_(std::move(o.shown_)) {}

DirReader::~DirReader() {
  if (dir_) ::closedir(static_cast<DIR*>(dir_));
}

Result<std::optional<DirReader::Entry>> DirReader::next() {
  auto* dir = static_cast<DIR*>(dir_);
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(dir);
    if (!e) {
      if (errno != 0) return at_error("read directory", shown_, errno);
      return std::optional<Entry>();
    }
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct ::stat st {};
      if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return at_error("stat", shown_ / name, errno);
      type = IFTODT(st.st_mode);
    }
    return std::optional<Entry>(Entry{std::move(name), type});
  }
}

Result<DirReader> read_dir_beneath(int dir_fd, const stdfs::path& relative) {
  auto fd = open_beneath(dir_fd, relative, O_RDONLY | O_DIRECTORY);
  if (!fd) return std::unexpected(fd.error());
  return DirReader::from_fd(std::move(*fd), relative);
}

}  // namespace jvq_common::fs
