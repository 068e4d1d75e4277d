#pragma once
// What the approval needs of grant creation beyond the public entry: creation from
// allowed directories that the caller has already resolved and checked, so that they
// are not resolved a second time.
#include <filesystem>
#include <vector>

#include "vqk_automation/grants.hpp"

namespace vqk_automation::detail {

// `info.file_roots` must hold canonical absolute paths; each is only confirmed to be a
// directory reachable without any symbolic link.
Result<automation::Credential> create_grant_from_canonical_roots(const std::filesystem::path& grants_dir,
                                                                 automation::GrantInfo info,
                                                                 std::uint64_t now_ms);

}  // namespace vqk_automation::detail
