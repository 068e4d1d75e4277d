#pragma once
// Local (UI) settings, file "<app>_local.toml".
#include <string>
#include <string_view>

#include "jvq_common/base/error.hpp"
#include "jvq_common/config/records.hpp"

namespace jvq_common::config {

LocalConfig load_local_config();
// Copy of the process-wide record.
LocalConfig get_local_config();
std::string get_local_option(std::string_view key);
[[nodiscard]] Result<void> set_local_option(std::string_view key, std::string_view value);
// get_local_option, with the language values "pt" and "br" of "lang" read as "pt-br".
std::string get_local_option_normalized(std::string_view key);

}  // namespace jvq_common::config
