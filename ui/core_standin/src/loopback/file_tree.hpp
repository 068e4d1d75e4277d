#pragma once
// One side of a file transfer: the peer's files, which are the scenario directory seen as
// the peer's "/" and reached only beneath its handle, or this machine's files by their
// own absolute paths.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "jvq_common/base/error.hpp"
#include "jvq_common/base/fs.hpp"
#include "jvq_common/base/fs_beneath.hpp"

namespace core_standin::loopback {

using jvq_common::Result;

// Whether `name` is one ordinary entry name: not empty, "." or "..", and free of "/" and NUL.
bool ordinary_name(std::string_view name);
// Whether every component of a relative name is ordinary (a name a peer sent for a file
// below a directory).
bool ordinary_relative_name(std::string_view name);

class FileTree {
 public:
  // The peer's files beneath `root`.
  [[nodiscard]] static Result<FileTree> peer(const std::filesystem::path& root);
  // This machine's files.
  static FileTree local() { return FileTree(); }

  bool is_peer() const { return root_.get() >= 0; }
  // The place of a path of this side. The peer's paths are absolute and have no ".."
  // component (the empty path is its home, "/"); this machine's are absolute.
  [[nodiscard]] Result<std::filesystem::path> place(std::string_view path) const;
  // The path text of a place, as this side names it.
  std::string shown(const std::filesystem::path& place) const;

  [[nodiscard]] Result<jvq_common::fs::UniqueFd> open(const std::filesystem::path& place, int flags,
                                                      mode_t mode = 0) const;
  [[nodiscard]] Result<struct ::stat> stat(const std::filesystem::path& place, bool follow) const;
  [[nodiscard]] Result<void> make_dirs(const std::filesystem::path& place) const;
  [[nodiscard]] Result<void> remove_file(const std::filesystem::path& place) const;
  [[nodiscard]] Result<void> remove_dir(const std::filesystem::path& place) const;
  [[nodiscard]] Result<void> rename(const std::filesystem::path& from,
                                    const std::filesystem::path& to) const;
  [[nodiscard]] Result<jvq_common::fs::DirReader> read_dir(
      const std::filesystem::path& place) const;

 private:
  FileTree() = default;
  jvq_common::fs::UniqueFd root_;
};

}  // namespace core_standin::loopback
