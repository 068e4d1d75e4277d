#pragma once
// A tool call's arguments checked against the tool's published input schema before
// anything is sent: an agent's wrong type, bound or choice is named back to it instead of
// being coerced somewhere on the way to the device.
#include <nlohmann/json.hpp>

#include "jvq_common/base/error.hpp"

namespace automation_cli::mcp {

using jvq_common::Result;

// Checks `arguments` (an object; anything else counts as one without members) against
// `schema`, an input schema of the catalogue. The error names the first argument at fault,
// with its path for nested values ("args[1]", "region.x", "env.HOME").
[[nodiscard]] Result<void> check_arguments(const nlohmann::json& schema,
                                           const nlohmann::json& arguments);

}  // namespace automation_cli::mcp
