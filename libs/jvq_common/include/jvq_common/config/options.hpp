#pragma once
// Options: text values under text keys, read through three layers (forced value,
// value stored in `Config2.options`, default value). The default, override,
// built-in and preset tables are filled by the custom client configuration at
// start-up and read-only afterwards. Values are text; each reader gives them meaning.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "jvq_common/base/error.hpp"
#include "jvq_common/config/keys.hpp"
#include "jvq_common/config/records.hpp"

namespace jvq_common::config {

enum class OptionTable {
  DefaultSettings,
  OverrideSettings,
  DefaultLocalSettings,
  OverrideLocalSettings,
  DefaultDisplaySettings,
  OverrideDisplaySettings,
  BuiltinSettings,
  PresetSettings,
};

// A copy of one table.
OptionMap option_table(OptionTable table);
// The value of `key` in one table, if it holds the key.
std::optional<std::string> option_table_value(OptionTable table, std::string_view key);

// Fixed key tables, consulted when the custom client configuration is applied.
extern const std::array<std::string_view, 30> DISPLAY_SETTING_KEYS;
extern const std::array<std::string_view, 49> LOCAL_SETTING_KEYS;
extern const std::array<std::string_view, 60> SETTING_KEYS;
extern const std::array<std::string_view, 36> BUILTIN_SETTING_KEYS;

// Files each string entry of one JSON object (the custom client configuration's
// "default-settings" or "override-settings") into the display, local, settings or
// built-in table of its kind: the first key table that holds a key whose hyphenated
// form ("_" turned into "-") is the entry's key, stored under the table's key. Any
// other key (also one written with "_") goes into all four under its "-" and "_"
// forms. Entries are taken in ascending key order; other values are skipped. All
// tables of the kind change together. A value that is not an object changes nothing.
void apply_custom_client_settings(const nlohmann::json& object, bool is_override);
// Top-level string entries of the configuration other than the three lists.
void insert_preset_setting(std::string key, std::string value);

// First of override, stored, default that holds the key. The caller holds the lock
// that guards `stored`.
std::optional<std::string> lookup_option_layers(const OptionMap& override_table,
                                                const OptionMap& stored,
                                                const OptionMap& default_table,
                                                std::string_view key);
// false when `override_table` holds the key, or `default_table` holds it with
// exactly `value`.
bool may_store_option(const OptionMap& override_table, std::string_view key,
                      const OptionMap& default_table, std::string_view value);

std::string get_option(std::string_view key);
OptionMap get_options();
// Stores the value unless it is forced, equal to its default, or empty (those remove
// a stored value). Error: the change could not be written.
[[nodiscard]] Result<void> set_option(std::string_view key, std::string_view value);
// Replaces the whole stored map (entries that may not be stored are dropped).
[[nodiscard]] Result<void> set_options(const OptionMap& options);
bool option_equals_default(std::string_view key, std::string_view value);

// Typed access through the key list (keys.hpp); a kind the list has no reader for does
// not compile.
bool get(const keys::Flag& key);
std::string get(const keys::Text& key);
std::int64_t get(const keys::Number& key);
// The option's text as stored, for callers that compare or carry it unchanged.
template <class T>
std::string get_text(const Key<T>& key) {
  return get_option(key.name);
}
[[nodiscard]] Result<void> set(const keys::Flag& key, bool value);
[[nodiscard]] Result<void> set(const keys::Text& key, std::string_view value);
[[nodiscard]] Result<void> set(const keys::Number& key, std::int64_t value);
// A text would turn into `true` here.
Result<void> set(const keys::Flag& key, const char* value) = delete;
template <class T>
[[nodiscard]] Result<void> set_text(const Key<T>& key, std::string_view text) {
  return set_option(key.name, text);
}

// max(Config2.serial, 3)
std::int32_t get_serial();
[[nodiscard]] Result<void> set_serial(std::int32_t serial);
std::int32_t get_nat_type();
[[nodiscard]] Result<void> set_nat_type(std::int32_t nat_type);
bool is_unlock_pin_disabled();
std::string get_unlock_pin();
[[nodiscard]] Result<void> set_unlock_pin(std::string_view pin);

}  // namespace jvq_common::config
