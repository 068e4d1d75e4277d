#pragma once
// The reply document of an automation request: {"result": any, "error": text}, both
// optional, or the two-element array form [result, error].
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "jvq_common/base/error.hpp"

namespace job_store {

struct Reply {
  std::optional<nlohmann::json> result;  // a JSON null reads as absent
  std::optional<std::string> error;
};

// Strict: a repeated member, text after the value or a non-text "error" is refused with
// the reader's message (line and column); unknown members are skipped.
[[nodiscard]] jvq_common::Result<Reply> parse_reply(std::string_view text);

}  // namespace job_store
