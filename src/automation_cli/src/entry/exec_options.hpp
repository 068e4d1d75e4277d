#pragma once
// The exec command's options as the "exec.start" parameters.
#include <nlohmann/json.hpp>

#include "entry/words.hpp"

namespace automation_cli::entry {

[[nodiscard]] Result<nlohmann::json> parse_exec_options(const OptionTable& options);

// Unsigned 64-bit decimal: an optional "+", then digits only. The error is the cause
// text a number reader gives ("cannot parse integer from empty string", ...).
[[nodiscard]] Result<std::uint64_t> parse_u64_strict(std::string_view text);

// The same rules, but any failure is simply no number.
std::optional<std::uint64_t> parse_decimal_u64(const std::string* text);

}  // namespace automation_cli::entry
