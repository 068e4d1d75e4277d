#pragma once
// Small helpers shared by the path checks, the file tools and the transfer store.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "jvq_common/base/error.hpp"

namespace job_store::files_detail {

// The operating system's error text for `err`, with `err` as the detail.
std::unexpected<jvq_common::Error> os_error(int err);

// Milliseconds since the Unix epoch; 0 before it.
std::uint64_t now_ms();

// The names of an absolute path between its slashes, repeated slashes and "." left out;
// nothing when the path is empty, relative or holds a ".." component.
std::optional<std::vector<std::string>> absolute_components(const std::filesystem::path& path);

// names[from, to) joined as a relative path.
std::filesystem::path join_components(const std::vector<std::string>& names, std::size_t from,
                                      std::size_t to);

// The root with the most components among those that lead `names` (compared as stored,
// by whole components), with its component count; none when no root covers them.
struct CoveringRoot {
  const std::filesystem::path* root = nullptr;
  std::size_t components = 0;
};
std::optional<CoveringRoot> deepest_covering_root(std::span<const std::filesystem::path> roots,
                                                  const std::vector<std::string>& names);

// Where an open file or directory lies now, by the kernel's own name for the descriptor
// (a rename of it or of any directory above it shows there): beneath one of `roots`,
// outside all of them, or unknown (the name cannot be read).
enum class HandlePlace { Beneath, Outside, Unknown };
HandlePlace handle_place(int fd, std::span<const std::filesystem::path> roots);

}  // namespace job_store::files_detail
