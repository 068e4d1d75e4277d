#pragma once
// Loading and storing record files by suffix, and tolerant field readers over toml++.
#include <toml++/toml.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "config/state.hpp"
#include "jvq_common/base/error.hpp"
#include "jvq_common/config/records.hpp"
#include "jvq_common/config/settings_file.hpp"

namespace jvq_common::config::detail {

// The most segments a dotted key or table header may have. The parser recurses once per
// segment, so a long one would exhaust the stack; our writer never uses more than two.
inline constexpr std::size_t kMaxKeySegments = 32;
// Parses settings text (a record or peer file) as TOML, refusing first any key path or
// table header of more than kMaxKeySegments segments.
toml::table parse_settings_toml(std::string_view text);  // throws toml::parse_error

// The parsed file; nullopt when it is missing (silently) or unusable (logged).
std::optional<toml::table> load_settings_table(const std::filesystem::path& path);
// A settings file that could not be read is kept beside itself before the record's next
// store replaces it: "<name>.bad-<local time>", mode 0600, unless a copy of the same
// content is there already; logged either way.
void keep_unreadable_settings(const std::filesystem::path& path);
// At a record's first load: removes the temporaries that stores of its file killed
// before their rename left beside it (a minute old or more), which nothing else would.
void remove_stale_settings_temps(std::string_view suffix);
// Writes the record file of `suffix`; a failure is logged and returned as the kind's text.
[[nodiscard]] Result<void> store_settings_file(std::string_view suffix, const TomlDocument& doc);
// Logs a store failure of `suffix` that happened before writing (such as sealing).
Error store_failure(std::string_view suffix, SettingsError kind);

// Field readers: a missing key or a value of another type gives the default.
std::string text_field(const toml::table& t, std::string_view key);
std::int32_t i32_field(const toml::table& t, std::string_view key);
bool bool_field(const toml::table& t, std::string_view key);
// A table whose values all have type T (std::string or bool); anything else reads
// as empty.
template <class Map, class T>
Map map_field(const toml::table& t, std::string_view key) {
  Map out;
  const toml::table* sub = t.get_as<toml::table>(key);
  if (sub == nullptr) return out;
  for (const auto& [k, v] : *sub) {
    const toml::value<T>* typed = v.template as<T>();
    if (typed == nullptr) return {};
    out.insert_or_assign(std::string(k.str()), typed->get());
  }
  return out;
}
inline OptionMap string_map_field(const toml::table& t, std::string_view key) {
  return map_field<OptionMap, std::string>(t, key);
}

TomlArray byte_array(const std::uint8_t* data, std::size_t size);
template <class Container>
TomlArray byte_array(const Container& c) {
  return byte_array(c.data(), c.size());
}
TomlTable string_map_table(std::string key, const OptionMap& map);

}  // namespace jvq_common::config::detail
