#include "entry/exec_options.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>

#include "jvq_common/json/value.hpp"

namespace automation_cli::entry {

using nlohmann::json;

namespace {

// Causes are shown after the message, as the command line prints error chains.
std::unexpected<jvq_common::Error> fail_with_cause(const std::string& message,
                                                   const std::string& cause) {
  return jvq_common::fail(message + ": " + cause);
}

}  // namespace

Result<std::uint64_t> parse_u64_strict(std::string_view text) {
  if (text.empty()) return jvq_common::fail("cannot parse integer from empty string");
  std::string_view digits = text;
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return jvq_common::fail("invalid digit found in string");
  std::uint64_t value = 0;
  bool overflow = false;
  for (char c : digits) {
    if (c < '0' || c > '9') return jvq_common::fail("invalid digit found in string");
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) overflow = true;
    value = value * 10 + d;
  }
  if (overflow) return jvq_common::fail("number too large to fit in target type");
  return value;
}

std::optional<std::uint64_t> parse_decimal_u64(const std::string* text) {
  if (!text) return std::nullopt;
  auto v = parse_u64_strict(*text);
  return v ? std::optional<std::uint64_t>(*v) : std::nullopt;
}

Result<json> parse_exec_options(const OptionTable& options) {
  const bool has_command = options.contains("--command");
  const bool has_program = options.contains("--program");
  if (has_command == has_program)
    return jvq_common::fail("provide exactly one of --command or --program");
  json spec = json::object();
  const std::string* cwd = option(options, "--cwd");
  spec["cwd"] = cwd ? *cwd : "~";
  if (const std::string* timeout = option(options, "--timeout-ms")) {
    auto ms = parse_u64_strict(*timeout);
    if (!ms) return fail_with_cause("invalid --timeout-ms", ms.error().message);
    spec["timeout_ms"] = *ms;
  } else {
    spec["timeout_ms"] = std::uint64_t{3'600'000};
  }
  for (const char* name : {"command", "program", "shell", "label", "resource-group"}) {
    if (const std::string* v = option(options, (std::string("--") + name).c_str())) {
      std::string member(name);
      std::replace(member.begin(), member.end(), '-', '_');
      spec[member] = *v;
    }
  }
  for (const char* name : {"args", "env", "depends-on"}) {
    const std::string* v = option(options, (std::string("--") + name).c_str());
    if (!v) continue;
    auto value = jvq_common::json::parse_value(*v);
    if (!value)
      return fail_with_cause(
          std::string("--") + name + " requires JSON",
          std::string(jvq_common::json::without_reader_prefix(value.error().message)));
    const json& parsed = *value;
    const bool is_env = std::string_view(name) == "env";
    bool shape_ok = is_env ? parsed.is_object() : parsed.is_array();
    std::string bad;
    if (shape_ok) {
      for (const auto& item : parsed) {
        if (!item.is_string()) {
          shape_ok = false;
          bad = std::string("invalid type: ") + item.type_name() + ", expected a string";
          break;
        }
      }
    } else {
      bad = std::string("invalid type: ") + parsed.type_name() +
            (is_env ? ", expected a map" : ", expected a sequence");
    }
    if (!shape_ok) {
      if (is_env) return fail_with_cause("--env requires a JSON object with string values", bad);
      return fail_with_cause(std::string("--") + name + " requires a JSON array of strings", bad);
    }
    std::string member(name);
    std::replace(member.begin(), member.end(), '-', '_');
    spec[member] = std::move(parsed);
  }
  if (has_command && options.contains("--args"))
    return jvq_common::fail("--args requires --program");
  return spec;
}

}  // namespace automation_cli::entry
