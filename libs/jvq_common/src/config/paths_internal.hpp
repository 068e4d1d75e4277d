#pragma once
// Pieces of the settings paths shared with the migration.
#include <filesystem>
#include <optional>
#include <string_view>

#include "jvq_common/base/error.hpp"

namespace jvq_common::config::detail {

// <home>/Library/Preferences/<org>.<app> (blanks as '-'); nullopt without a home.
std::optional<std::filesystem::path> settings_dir_for(std::string_view org, std::string_view app);
// Forgets APP_NAME and the migration's once-flag (tests).
void reset_paths_for_tests();

}  // namespace jvq_common::config::detail

namespace jvq_common::vqk_migrate {

void migrate_legacy_config_dir(std::string_view org, std::string_view app,
                               const std::filesystem::path& settings_dir);
// Copies a directory tree, renaming entries that begin with the legacy name.
[[nodiscard]] Result<void> copy_legacy_tree(const std::filesystem::path& source,
                                            const std::filesystem::path& destination,
                                            std::string_view app);
void reset_for_tests();

}  // namespace jvq_common::vqk_migrate
