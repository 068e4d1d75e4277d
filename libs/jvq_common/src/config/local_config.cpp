// Local UI settings, file "<app>_local.toml".
#include "jvq_common/config/local_config.hpp"

#include "config/options_internal.hpp"
#include "config/settings_toml.hpp"
#include "config/state.hpp"
#include "jvq_common/config/paths.hpp"

namespace jvq_common::config {
namespace {

constexpr std::string_view kLocalSuffix = "_local";

std::array<std::int32_t, 4> size_field(const toml::table& t) {
  const toml::array* a = t.get_as<toml::array>("size");
  if (a == nullptr || a->size() != 4) return {};
  std::array<std::int32_t, 4> out{};
  for (std::size_t i = 0; i < 4; ++i) {
    const toml::node* n = a->get(i);
    if (!n->is_integer()) return {};
    std::int64_t v = n->as_integer()->get();
    if (v < INT32_MIN || v > INT32_MAX) return {};
    out[i] = static_cast<std::int32_t>(v);
  }
  return out;
}

std::vector<std::string> string_list_field(const toml::table& t, std::string_view key) {
  const toml::array* a = t.get_as<toml::array>(key);
  if (a == nullptr) return {};
  std::vector<std::string> out;
  for (const toml::node& n : *a) {
    if (!n.is_string()) return {};
    out.push_back(n.as_string()->get());
  }
  return out;
}

[[nodiscard]] Result<void> store_local_config(const LocalConfig& r) {
  TomlArray size;
  for (std::int32_t v : r.size) size.emplace_back(v);
  TomlArray fav;
  for (const auto& f : r.fav) fav.emplace_back(f);
  TomlDocument doc;
  doc.values = {{"remote_id", r.remote_id},
                {"kb_layout_type", r.kb_layout_type},
                {"size", std::move(size)},
                {"fav", std::move(fav)}};
  doc.tables.push_back(detail::string_map_table("options", r.options));
  doc.tables.push_back(detail::string_map_table("ui_options", r.ui_options));
  detail::local_state(false).written = true;
  return detail::store_settings_file(kLocalSuffix, doc);
}

}  // namespace

namespace detail {

Lazy<LocalConfig>& local_state(bool initialise) {
  static auto* s = new Lazy<LocalConfig>;
  return initialise ? s->get([] {
    remove_stale_settings_temps(kLocalSuffix);
    s->note_read(config_file_path(kLocalSuffix));
    return load_local_config();
  })
                    : *s;
}

bool reload_local_config_if_changed() {
  return reload_if_changed(local_state(false), config_file_path(kLocalSuffix),
                           [](LocalConfig& rec) { rec = load_local_config(); });
}

}  // namespace detail

LocalConfig load_local_config() {
  auto table = detail::load_settings_table(config_file_path(kLocalSuffix));
  if (!table) return {};
  const toml::table& t = *table;
  LocalConfig r;
  r.remote_id = detail::text_field(t, "remote_id");
  r.kb_layout_type = detail::text_field(t, "kb_layout_type");
  r.size = size_field(t);
  r.fav = string_list_field(t, "fav");
  r.options = detail::string_map_field(t, "options");
  r.ui_options = detail::string_map_field(t, "ui_options");
  return r;
}

LocalConfig get_local_config() {
  auto& s = detail::local_state();
  std::shared_lock lk(s.mu);
  return s.rec;
}

std::string get_local_option(std::string_view key) {
  return detail::layered_option(detail::local_state(), OptionTable::OverrideLocalSettings,
                                OptionTable::DefaultLocalSettings, key);
}

std::string get_local_option_normalized(std::string_view key) {
  std::string v = get_local_option(key);
  if (key == local_keys::kLang.name && (v == "pt" || v == "br")) return "pt-br";
  return v;
}

bool get(const local_keys::Flag& key) { return option_value(key, get_local_option(key.name)); }
std::string get(const local_keys::Text& key) {
  return option_value(key, get_local_option(key.name));
}
Result<void> set(const local_keys::Flag& key, bool value) {
  return set_local_option(key.name, option_text(value));
}
Result<void> set(const local_keys::Text& key, std::string_view value) {
  return set_local_option(key.name, value);
}

Result<void> set_local_option(std::string_view key, std::string_view value) {
  const auto& t = detail::option_tables();
  const bool may = may_store_option(t[OptionTable::OverrideLocalSettings], key,
                                    t[OptionTable::DefaultLocalSettings], value);
  auto& s = detail::local_state();
  std::unique_lock lk(s.mu);
  auto& options = s.rec.options;
  auto it = options.find(key);
  if (!may) {
    if (it == options.end()) return {};
    options.erase(it);
  } else if (key == local_keys::kLang.name && value == "default") {
    // "default" means: follow the system language, which an empty value says.
    options.insert_or_assign(std::string(key), std::string());
  } else if (value.empty()) {
    if (it == options.end()) return {};
    options.erase(it);
  } else if (it != options.end() && it->second == value) {
    return {};
  } else {
    options.insert_or_assign(std::string(key), std::string(value));
  }
  return store_local_config(s.rec);
}

namespace {

// Changes one field under the record's write lock; stores only when it changed.
template <class Change>
Result<void> change_local(Change change) {
  auto& s = detail::local_state();
  std::unique_lock lk(s.mu);
  if (!change(s.rec)) return {};
  return store_local_config(s.rec);
}

}  // namespace

std::string get_local_ui_option(std::string_view key) {
  auto& s = detail::local_state();
  std::shared_lock lk(s.mu);
  auto it = s.rec.ui_options.find(key);
  return it == s.rec.ui_options.end() ? std::string() : it->second;
}

Result<void> set_local_ui_option(std::string_view key, std::string_view value) {
  return change_local([&](LocalConfig& r) {
    auto it = r.ui_options.find(key);
    if (value.empty()) {
      if (it == r.ui_options.end()) return false;
      r.ui_options.erase(it);
      return true;
    }
    if (it != r.ui_options.end() && it->second == value) return false;
    r.ui_options.insert_or_assign(std::string(key), std::string(value));
    return true;
  });
}

Result<void> set_fav(std::vector<std::string> fav) {
  return change_local([&](LocalConfig& r) {
    if (r.fav == fav) return false;
    r.fav = std::move(fav);
    return true;
  });
}

Result<void> set_kb_layout_type(std::string_view value) {
  return change_local([&](LocalConfig& r) {
    if (r.kb_layout_type == value) return false;
    r.kb_layout_type = std::string(value);
    return true;
  });
}

Result<void> set_remote_id(std::string_view id) {
  return change_local([&](LocalConfig& r) {
    if (r.remote_id == id) return false;
    r.remote_id = std::string(id);
    return true;
  });
}

}  // namespace jvq_common::config
