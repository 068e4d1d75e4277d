#pragma once
// Clearing what writers killed mid-write leave in a store directory.
#include <filesystem>
#include <functional>
#include <string_view>

namespace automation::detail {

// Removes the files in `dir` that `is_temp` names and that are older than a minute
// (jvq_common::fs::remove_stale_temp_files). A failure is logged: leftovers cost space,
// never the store.
void clear_stale_temporaries(const std::filesystem::path& dir,
                             const std::function<bool(std::string_view)>& is_temp);

}  // namespace automation::detail
