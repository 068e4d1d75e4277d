#pragma once
// Several entries written into one option table under a single hold of the tables'
// lock, for a program that forces its own values at start-up.
#include <string>
#include <utility>
#include <vector>

#include "jvq_common/config/options.hpp"

namespace jvq_common::config {

// Puts the entries into the table in order, each replacing an earlier value of its key.
void insert_option_settings(OptionTable table,
                            const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace jvq_common::config
