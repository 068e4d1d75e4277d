#pragma once
// File helpers of the end-to-end tests.
#include <filesystem>
#include <string>

#include "jvq_common/base/fs.hpp"

namespace macos::testing {

// The file's text; empty when it cannot be read (yet).
inline std::string slurp(const std::filesystem::path& p) {
  return jvq_common::fs::read_file(p).value_or(std::string());
}

// A copy, not a link: another file than the program it was copied from.
inline void copy_program(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::filesystem::create_directories(to.parent_path());
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(to, std::filesystem::perms::owner_all);
}

}  // namespace macos::testing
