#pragma once
// Local (UI) settings, file "<app>_local.toml".
#include <string>
#include <string_view>
#include <vector>

#include "jvq_common/base/error.hpp"
#include "jvq_common/config/keys.hpp"
#include "jvq_common/config/records.hpp"

namespace jvq_common::config {

LocalConfig load_local_config();
// Copy of the process-wide record.
LocalConfig get_local_config();
std::string get_local_option(std::string_view key);
[[nodiscard]] Result<void> set_local_option(std::string_view key, std::string_view value);

// Typed access through the local key list (keys.hpp); a settings key does not compile here.
bool get(const local_keys::Flag& key);
std::string get(const local_keys::Text& key);
template <class T>
std::string get_text(const Key<T, LocalStore>& key) {
  return get_local_option(key.name);
}
[[nodiscard]] Result<void> set(const local_keys::Flag& key, bool value);
[[nodiscard]] Result<void> set(const local_keys::Text& key, std::string_view value);
// A text would turn into `true` here.
Result<void> set(const local_keys::Flag& key, const char* value) = delete;
template <class T>
[[nodiscard]] Result<void> set_text(const Key<T, LocalStore>& key, std::string_view text) {
  return set_local_option(key.name, text);
}

// get_local_option, with the language values "pt" and "br" of "lang" read as "pt-br".
std::string get_local_option_normalized(std::string_view key);

// The record's other fields, written under the same lock and into the same file as the
// local options (a second writer of the file would overwrite their changes). A value
// equal to the stored one writes nothing.
std::string get_local_ui_option(std::string_view key);
// An empty value removes the entry.
[[nodiscard]] Result<void> set_local_ui_option(std::string_view key, std::string_view value);
[[nodiscard]] Result<void> set_fav(std::vector<std::string> fav);
[[nodiscard]] Result<void> set_kb_layout_type(std::string_view value);
[[nodiscard]] Result<void> set_remote_id(std::string_view id);

}  // namespace jvq_common::config
