#pragma once
// The settings-file discipline shared by every record file: our TOML layout, and a
// store that never leaves a partial file (private directory, exclusive temporary
// file, fsync, rename).
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "jvq_common/base/error.hpp"

namespace jvq_common::config {

struct TomlValue;
using TomlArray = std::vector<TomlValue>;
struct TomlValue {
  std::variant<std::string, std::int64_t, bool, TomlArray> value;
  TomlValue(std::string s) : value(std::move(s)) {}
  TomlValue(const char* s) : value(std::string(s)) {}
  TomlValue(std::int64_t i) : value(i) {}
  TomlValue(std::int32_t i) : value(static_cast<std::int64_t>(i)) {}
  TomlValue(bool b) : value(b) {}
  TomlValue(TomlArray a) : value(std::move(a)) {}
};
struct TomlEntry {
  std::string key;
  TomlValue value;
};
struct TomlTable {
  std::string key;
  std::vector<TomlEntry> entries;
  // Non-empty: the table is an entry of this top-level table ("[parent.key]").
  std::string parent = {};
};
// Plain values first, then tables, each in the given order.
struct TomlDocument {
  std::vector<TomlEntry> values;
  std::vector<TomlTable> tables;
};

// Error: some text is not valid UTF-8.
[[nodiscard]] Result<std::string> to_toml(const TomlDocument& doc);
// One string in our layout (literal where possible, else basic with escapes).
std::string toml_string(std::string_view s);
std::string toml_key(std::string_view key);

// Failure kinds of loading and storing, with the texts they display.
enum class SettingsError {
  BadToml,
  CreateDir,
  Load,
  BadDir,
  Serialize,
  Write,
  Read,
  Open,
  Permission,
  Seal,
};
std::string settings_error_text(SettingsError kind, const std::filesystem::path& path = {});

// Writes `doc` to `path`: parent created 0700 (owner checked), exclusive temporary
// file 0600 beside it, fsync, rename, fsync of the directory; on failure the target
// keeps its old content and the temporary file is removed.
std::expected<void, SettingsError> write_settings_file(const std::filesystem::path& path,
                                                       const TomlDocument& doc);

// Larger files are not settings files; refusing them bounds memory on hostile input.
inline constexpr std::size_t kMaxSettingsFileBytes = 32u << 20;

// The text of a settings file with one leading byte-order mark skipped; nullopt for a
// file that does not exist. Errors: Load (cannot open), Read (cannot read, too large,
// not UTF-8).
std::expected<std::optional<std::string>, SettingsError> read_settings_text(
    const std::filesystem::path& path);

}  // namespace jvq_common::config
