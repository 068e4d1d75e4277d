#pragma once
// The parameters of the host's remote methods, typed: an absent (or null) one gives the
// fallback, one of another type fails naming the parameter (never with the JSON
// library's own text).
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "jvq_common/base/error.hpp"

namespace automation_host::remote_params {

using jvq_common::fail;
using jvq_common::Result;
using nlohmann::json;

// The home directory the device's requests are relative to: HOME, else "/".
inline std::string home_dir() {
  const char* home = std::getenv("HOME");
  return home && *home ? home : "/";
}

inline Result<std::optional<std::string>> text_param(const json& params, const char* key) {
  auto it = params.find(key);
  if (it == params.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return fail(std::string(key) + " must be a string");
  return std::optional<std::string>(it->get<std::string>());
}

inline Result<std::uint64_t> count_param(const json& params, const char* key,
                                         std::uint64_t fallback, std::uint64_t max = UINT64_MAX) {
  auto it = params.find(key);
  if (it == params.end() || it->is_null()) return fallback;
  if (!it->is_number_unsigned() || it->get<std::uint64_t>() > max)
    return fail(std::string(key) + " must be an integer from 0 to " + std::to_string(max));
  return it->get<std::uint64_t>();
}

inline Result<std::int64_t> signed_param(const json& params, const char* key) {
  auto it = params.find(key);
  if (it == params.end() || it->is_null()) return 0;
  if (!it->is_number_integer()) return fail(std::string(key) + " must be an integer");
  return it->get<std::int64_t>();
}

inline Result<std::vector<std::string>> text_list_param(const json& params, const char* key) {
  std::vector<std::string> out;
  auto it = params.find(key);
  if (it == params.end() || it->is_null()) return out;
  if (!it->is_array()) return fail(std::string(key) + " must be an array of strings");
  for (const auto& v : *it) {
    if (!v.is_string()) return fail(std::string(key) + " must be an array of strings");
    out.push_back(v.get<std::string>());
  }
  return out;
}

inline Result<std::map<std::string, std::string>> text_map_param(const json& params,
                                                                 const char* key) {
  std::map<std::string, std::string> out;
  auto it = params.find(key);
  if (it == params.end() || it->is_null()) return out;
  if (!it->is_object()) return fail(std::string(key) + " must be an object of strings");
  for (const auto& [name, v] : it->items()) {
    if (!v.is_string()) return fail(std::string(key) + " must be an object of strings");
    out[name] = v.get<std::string>();
  }
  return out;
}

}  // namespace automation_host::remote_params

// Declares `var` from a Result-returning expression, or returns its error.
#define QUILLON_TRY_PARAM(var, expr)                     \
  auto var##_r = (expr);                                 \
  if (!var##_r) return std::unexpected(var##_r.error()); \
  auto var = std::move(*var##_r)
