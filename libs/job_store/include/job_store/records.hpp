#pragma once
// The automation records: grant scopes, grants and their credentials, pairing requests
// and the command of a job, with their one JSON form.
//
// Writing gives compact JSON (no whitespace, keys in declaration order). Reading accepts
// the object form (keys in any order, unknown keys skipped, a repeated key refused) and
// the array form (values in declaration order). Errors are one line of text; read from
// text they end with " at line L column C", read from a parsed value they carry no
// position.
#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "jvq_common/base/error.hpp"

namespace job_store {

using jvq_common::Result;

// One right that a grant carries; the order is the order of scope sets.
enum class Scope : std::uint8_t {
  FilesRead = 0,
  FilesWrite = 1,
  Exec = 2,
  Screenshot = 3,
  Input = 4
};

// Iterated in ascending value order; written as an array of names.
using ScopeSet = std::set<Scope>;

std::string_view scope_name(Scope scope);
// Fails with "unknown variant `x`, expected one of `files_read`, ...".
[[nodiscard]] Result<Scope> scope_from_name(std::string_view name);

struct GrantInfo {
  std::string id;  // canonical lower-case hyphenated UUID
  std::string name;
  std::string account;
  std::string controller;
  std::string device;
  ScopeSet scopes;
  std::vector<std::filesystem::path> file_roots;  // duplicates kept
  std::uint64_t expires_ms = 0;

  bool operator==(const GrantInfo&) const = default;
};

// A grant with its shared secret. The secret is wiped when the record goes away.
struct Credential {
  GrantInfo info;
  std::array<std::uint8_t, 32> secret{};

  Credential() = default;
  Credential(const Credential&) = default;
  Credential(Credential&&) = default;
  Credential& operator=(const Credential&) = default;
  Credential& operator=(Credential&&) = default;
  ~Credential();
  bool operator==(const Credential&) const = default;
};

struct Pairing {
  std::string id;  // canonical UUID, also the record's file name
  std::string account;
  std::string controller;
  std::string name;
  ScopeSet scopes;
  std::uint64_t expires_ms = 0;
  std::optional<Credential> credential;  // none until approved

  bool operator==(const Pairing&) const = default;
};

// The command of one automation job.
struct CommandSpec {
  std::string program;
  std::vector<std::string> args;
  std::filesystem::path cwd;
  std::map<std::string, std::string> env;  // ordered by key bytes
  std::uint64_t timeout_ms = 0;
  std::string label;
  std::vector<std::string> depends_on;
  std::optional<std::string> resource_group;

  bool operator==(const CommandSpec&) const = default;
};

// Reading from a whole JSON text (one value, whitespace around it).
[[nodiscard]] Result<GrantInfo> parse_grant_info(std::string_view text);
[[nodiscard]] Result<Credential> parse_credential(std::string_view text);
[[nodiscard]] Result<Pairing> parse_pairing(std::string_view text);
[[nodiscard]] Result<CommandSpec> parse_command_spec(std::string_view text);
[[nodiscard]] Result<ScopeSet> parse_scope_set(std::string_view text);

// Reading from an already parsed value.
[[nodiscard]] Result<GrantInfo> grant_info_from_json(const nlohmann::json& value);
[[nodiscard]] Result<Credential> credential_from_json(const nlohmann::json& value);
[[nodiscard]] Result<Pairing> pairing_from_json(const nlohmann::json& value);
[[nodiscard]] Result<CommandSpec> command_spec_from_json(const nlohmann::json& value);
[[nodiscard]] Result<ScopeSet> scope_set_from_json(const nlohmann::json& value);

// Sets the secret's numbers in a credential value (object or array form) to 0, for a
// value about to be released; anything else is left as it is.
void wipe_credential_secret(nlohmann::json& credential) noexcept;

// Compact JSON. Fails with "path contains invalid UTF-8 characters" for a path (cwd, a
// file root) that is not UTF-8, and with "text contains invalid UTF-8 characters" for
// any other text that is not.
[[nodiscard]] Result<std::string> to_json(const GrantInfo& info);
[[nodiscard]] Result<std::string> to_json(const Credential& credential);
[[nodiscard]] Result<std::string> to_json(const Pairing& pairing);
[[nodiscard]] Result<std::string> to_json(const CommandSpec& command);
std::string to_json(const ScopeSet& scopes);

}  // namespace job_store
