#include "config/settings_toml.hpp"

#include "jvq_common/config/paths.hpp"
#include "jvq_common/log.hpp"

namespace jvq_common::config::detail {

std::optional<toml::table> load_settings_table(const std::filesystem::path& path) {
  auto log_failure = [&](SettingsError kind) {
    JVQ_ERROR(kConfigTarget, "Failed to load config '{}': {}", path.string(),
              settings_error_text(kind, path));
  };
  auto text = read_settings_text(path);
  if (!text) {
    log_failure(text.error());
    return std::nullopt;
  }
  if (!*text) return std::nullopt;
  try {
    return toml::parse(**text);
  } catch (const toml::parse_error&) {
    log_failure(SettingsError::BadToml);
    return std::nullopt;
  }
}

Error store_failure(std::string_view suffix, SettingsError kind) {
  std::string text = settings_error_text(kind, config_file_path(suffix));
  JVQ_ERROR(kConfigTarget, "Failed to store {} config: {}", suffix, text);
  return Error(std::move(text));
}

Result<void> store_settings_file(std::string_view suffix, const TomlDocument& doc) {
  auto r = write_settings_file(config_file_path(suffix), doc);
  if (!r) return std::unexpected(store_failure(suffix, r.error()));
  return {};
}

std::string text_field(const toml::table& t, std::string_view key) {
  const toml::node* n = t.get(key);
  if (n == nullptr || !n->is_string()) return {};
  return n->as_string()->get();
}

std::int32_t i32_field(const toml::table& t, std::string_view key) {
  const toml::node* n = t.get(key);
  if (n == nullptr || !n->is_integer()) return 0;
  std::int64_t v = n->as_integer()->get();
  if (v < INT32_MIN || v > INT32_MAX) return 0;
  return static_cast<std::int32_t>(v);
}

bool bool_field(const toml::table& t, std::string_view key) {
  const toml::node* n = t.get(key);
  return n != nullptr && n->is_boolean() && n->as_boolean()->get();
}

TomlArray byte_array(const std::uint8_t* data, std::size_t size) {
  TomlArray a;
  a.reserve(size);
  for (std::size_t i = 0; i < size; ++i) a.emplace_back(static_cast<std::int64_t>(data[i]));
  return a;
}

TomlTable string_map_table(std::string key, const OptionMap& map) {
  TomlTable t{std::move(key), {}};
  for (const auto& [k, v] : map) t.entries.push_back({k, v});
  return t;
}

}  // namespace jvq_common::config::detail
