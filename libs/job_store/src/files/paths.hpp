#pragma once
// Small helpers shared by the path checks, the file tools and the transfer store.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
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

}  // namespace job_store::files_detail
