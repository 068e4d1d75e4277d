#include <mutex>

#include "config/settings_toml.hpp"
#include "jvq_common/config/options.hpp"
#include "jvq_common/config/paths.hpp"
#include "jvq_common/peer_config/peer_default_config.hpp"

namespace jvq_common {
namespace {

using config::OptionTable;

// Forced display values, then the user's file, then the display defaults.
std::optional<std::string> display_layers(const config::OptionMap& options, std::string_view key) {
  if (auto v = config::option_table_value(OptionTable::OverrideDisplaySettings, key)) return v;
  if (auto it = options.find(key); it != options.end()) return it->second;
  return config::option_table_value(OptionTable::DefaultDisplaySettings, key);
}

std::int32_t integer_default(std::string_view key) {
  return parse_decimal_i32(get_peer_default_option(key)).value_or(100);
}

}  // namespace

PeerDefaultConfig load_peer_default_config() {
  PeerDefaultConfig c;
  if (auto table = config::detail::load_settings_table(config::config_file_path("_default")))
    c.options = config::detail::string_map_field(*table, "options");
  return c;
}

PeerDefaultCache& peer_default_cache() {
  // Never destroyed: other threads may still ask for defaults while the process exits.
  static auto* cache =
      new PeerDefaultCache(load_peer_default_config, PeerDefaultCache::Clock::now, display_layers);
  return *cache;
}

std::string get_peer_default_option(std::string_view key) { return peer_default_cache().get(key); }

Result<void> set_peer_default_option(std::string_view key, std::string_view value) {
  // One write at a time, each from the file as it is, so none loses another's change.
  static auto* write_mu = new std::mutex;
  std::lock_guard lk(*write_mu);
  const bool may =
      config::may_store_option(config::option_table(OptionTable::OverrideDisplaySettings), key,
                               config::option_table(OptionTable::DefaultDisplaySettings), value);
  PeerDefaultConfig c = load_peer_default_config();
  auto it = c.options.find(key);
  if (!may || value.empty()) {
    if (it == c.options.end()) return {};
    c.options.erase(it);
  } else if (it != c.options.end() && it->second == value) {
    return {};
  } else {
    c.options.insert_or_assign(std::string(key), std::string(value));
  }
  config::TomlDocument doc;
  doc.tables.push_back(config::detail::string_map_table("options", c.options));
  if (auto stored = config::detail::store_settings_file("_default", doc); !stored) return stored;
  peer_default_cache().replace(std::move(c));
  return {};
}

std::int32_t get_edge_scroll_edge_thickness() {
  return integer_default("edge-scroll-edge-thickness");
}

std::int32_t get_trackpad_speed() { return integer_default("trackpad-speed"); }

}  // namespace jvq_common
