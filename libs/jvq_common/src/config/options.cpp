#include "jvq_common/config/options.hpp"
#include "jvq_common/config/option_batch.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "config/options_internal.hpp"
#include "config/state.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/config/store.hpp"

namespace jvq_common::config {

const std::array<std::string_view, 30> DISPLAY_SETTING_KEYS = {
    "view_only",
    "show_monitors_toolbar",
    "collapse_toolbar",
    "show_remote_cursor",
    "follow_remote_cursor",
    "follow_remote_window",
    "zoom-cursor",
    "show_quality_monitor",
    "disable_audio",
    "enable-file-copy-paste",
    "disable_clipboard",
    "lock_after_session_end",
    "privacy_mode",
    "touch-mode",
    "i444",
    "reverse_mouse_wheel",
    "swap-left-right-mouse",
    "displays_as_individual_windows",
    "use_all_my_displays_for_the_remote_session",
    "view_style",
    "terminal-persistent",
    "scroll_style",
    "edge-scroll-edge-thickness",
    "video-encode-height",
    "image_quality",
    "custom_image_quality",
    "custom-fps",
    "codec-preference",
    "sync-init-clipboard",
    "trackpad-speed"};

const std::array<std::string_view, 49> LOCAL_SETTING_KEYS = {
    "theme",
    "lang",
    "enable-confirm-closing-tabs",
    "enable-open-new-connections-in-tabs",
    "use-texture-render",
    "allow-d3d-render",
    "sync-ab-with-recent-sessions",
    "sync-ab-tags",
    "filter-ab-by-intersection",
    "remote-menubar-drag-left",
    "remote-menubar-drag-right",
    "hideAbTagsPanel",
    "remoteMenubarState",
    "peer-sorting",
    "peer-tab-index",
    "peer-tab-order",
    "peer-tab-visible",
    "peer-card-ui-type",
    "current-ab-name",
    "disable-floating-window",
    "floating-window-size",
    "floating-window-untouchable",
    "floating-window-transparency",
    "floating-window-svg",
    "keep-screen-on",
    "keep-awake-during-outgoing-sessions",
    "disable-group-panel",
    "disable-discovery-panel",
    "pre-elevate-service",
    "allow-remote-cm-modification",
    "allow-sync-clipboard-between-sessions",
    "enable-check-update",
    "printer-incomming-job-action",
    "allow-printer-auto-print",
    "printer-selected-name",
    "allow-auto-record-outgoing",
    "hide-recording-button",
    "video-save-directory",
    "enable-tcp-punch",
    "enable-udp-punch",
    "enable-ipv6-punch",
    "enable-port-forward-mux",
    "enable-webrtc",
    "relay-fallback-delay",
    "touch-mode",
    "show-virtual-mouse",
    "show-virtual-joystick",
    "enable-ui-http-on-core",
    "allow-ask-for-note"};

const std::array<std::string_view, 60> SETTING_KEYS = {
    "access-mode",
    "enable-keyboard",
    "enable-clipboard",
    "enable-file-transfer",
    "enable-camera",
    "enable-terminal",
    "enable-remote-printer",
    "enable-audio",
    "enable-tunnel",
    "enable-remote-restart",
    "enable-record-session",
    "enable-block-input",
    "enable-privacy-mode",
    "allow-scope-violation-close",
    "allow-scope-violation-alarm",
    "allow-remote-config-modification",
    "allow-numeric-one-time-password",
    "enable-lan-discovery",
    "direct-server",
    "direct-access-port",
    "whitelist",
    "id-whitelist",
    "allow-auto-disconnect",
    "auto-disconnect-timeout",
    "allow-only-conn-window-open",
    "allow-auto-record-incoming",
    "windows-service-video-save-directory",
    "enable-abr",
    "allow-remove-wallpaper",
    "allow-always-software-render",
    "enable-hwcodec",
    "approve-mode",
    "verification-method",
    "temporary-password-length",
    "proxy-url",
    "proxy-username",
    "proxy-password",
    "custom-rendezvous-server",
    "api-server",
    "key",
    "allow-websocket",
    "preset-address-book-name",
    "preset-address-book-tag",
    "preset-address-book-alias",
    "preset-address-book-password",
    "preset-address-book-note",
    "preset-device-username",
    "preset-device-name",
    "preset-note",
    "enable-directx-capture",
    "enable-android-software-encoding-half-scale",
    "enable-trusted-devices",
    "relay-server",
    "ice-servers",
    "disable-udp",
    "allow-insecure-tls-fallback",
    "keep-awake-during-incoming-sessions",
    "allow-auto-update",
    "allow-kcp-congestion-control",
    "allow-webrtc-congestion-control"};

const std::array<std::string_view, 36> BUILTIN_SETTING_KEYS = {
    "display-name",
    "avatar",
    "preset-device-group-name",
    "preset-user-name",
    "preset-strategy-name",
    "remove-preset-password-warning",
    "hide-general-settings",
    "hide-security-settings",
    "hide-network-settings",
    "hide-server-settings",
    "hide-proxy-settings",
    "hide-remote-printer-settings",
    "hide-websocket-settings",
    "hide-stop-service",
    "hide-username-on-card",
    "hide-help-cards",
    "default-connect-password",
    "hide-tray",
    "one-way-clipboard-redirection",
    "allow-logon-screen-password",
    "allow-deep-link-password",
    "allow-deep-link-server-settings",
    "one-way-file-transfer",
    "allow-https-21114",
    "allow-hostname-as-id",
    "register-device",
    "hide-powered-by-me",
    "main-window-always-on-top",
    "file-transfer-max-files",
    "disable-change-permanent-password",
    "disable-change-id",
    "disable-unlock-pin",
    "use-raw-tcp-for-api",
    "enable-perm-change-in-accept-window",
    "hide-elevate-button-in-accept-window",
    "allow-command-line-settings-when-settings-disabled"};

namespace detail {
namespace {

// The tables are written at start-up and read on every option query, so readers take
// no lock: a writer copies the current version, changes the copy and publishes it.
// Published versions are kept until exit, so a reader's pointer stays valid.
struct TableStore {
  std::mutex write_mu;
  std::vector<std::unique_ptr<const OptionTables>> versions;
  std::atomic<const OptionTables*> current{nullptr};

  TableStore() { publish(std::make_unique<OptionTables>()); }
  void publish(std::unique_ptr<const OptionTables> t) {
    current.store(t.get(), std::memory_order_release);
    versions.push_back(std::move(t));
  }
};

TableStore& table_store() {
  static TableStore* s = new TableStore;
  return *s;
}

template <class Change>
void change_tables(Change&& change) {
  auto& s = table_store();
  std::lock_guard lk(s.write_mu);
  auto next = std::make_unique<OptionTables>(*s.current.load(std::memory_order_relaxed));
  change(*next);
  next->index();
  // Passwords set by the custom configuration (preset, proxy) stay out of the log.
  for (const OptionMap& table : next->tables)
    for (std::string_view key : {"password", "proxy-password"})
      if (auto it = table.find(key); it != table.end()) log::add_redaction(it->second);
  s.publish(std::move(next));
}

template <std::size_t N>
bool holds(const std::array<std::string_view, N>& keys, std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

std::string replaced(std::string s, char from, char to) {
  std::replace(s.begin(), s.end(), from, to);
  return s;
}

}  // namespace

const OptionTables& option_tables() {
  return *table_store().current.load(std::memory_order_acquire);
}

const OptionMap& OptionTables::operator[](OptionTable t) const {
  return tables[static_cast<std::size_t>(t)];
}
OptionMap& OptionTables::operator[](OptionTable t) { return tables[static_cast<std::size_t>(t)]; }

void OptionTables::index() {
  for (std::size_t i = 0; i < tables.size(); ++i) {
    present[i].reset();
    for (const auto& [k, v] : tables[i]) present[i].set(HashedKey(k).hash % present[i].size());
  }
}

const std::string* OptionTables::find(OptionTable t, const HashedKey& key) const {
  const auto i = static_cast<std::size_t>(t);
  if (!present[i].test(key.hash % present[i].size())) return nullptr;
  auto it = tables[i].find(key);
  return it == tables[i].end() ? nullptr : &it->second;
}

void reset_options_for_tests() {
  auto& s = table_store();
  std::lock_guard lk(s.write_mu);
  s.publish(std::make_unique<OptionTables>());
}

}  // namespace detail

using detail::option_tables;

OptionMap option_table(OptionTable table) { return option_tables()[table]; }

std::optional<std::string> option_table_value(OptionTable table, std::string_view key) {
  const OptionMap& m = option_tables()[table];
  auto it = m.find(key);
  if (it == m.end()) return std::nullopt;
  return it->second;
}

void apply_custom_client_settings(const nlohmann::json& object, bool is_override) {
  if (!object.is_object()) return;
  const OptionTable display =
      is_override ? OptionTable::OverrideDisplaySettings : OptionTable::DefaultDisplaySettings;
  const OptionTable local =
      is_override ? OptionTable::OverrideLocalSettings : OptionTable::DefaultLocalSettings;
  const OptionTable settings =
      is_override ? OptionTable::OverrideSettings : OptionTable::DefaultSettings;
  const OptionTable builtin = OptionTable::BuiltinSettings;
  // A configured key names a table key by its hyphenated form.
  auto table_key = [](const auto& keys, const std::string& member) -> std::optional<std::string> {
    for (std::string_view k : keys) {
      std::string dashed = detail::replaced(std::string(k), '_', '-');
      if (dashed == member) return std::string(k);
    }
    return std::nullopt;
  };
  detail::change_tables([&](detail::OptionTables& t) {
    for (const auto& [key, value] : object.items()) {
      if (!value.is_string()) continue;
      const std::string& v = value.get_ref<const std::string&>();
      auto put = [&](OptionTable table, const std::string& k) { t[table].insert_or_assign(k, v); };
      if (auto k = table_key(DISPLAY_SETTING_KEYS, key)) {
        put(display, *k);
      } else if (auto k = table_key(LOCAL_SETTING_KEYS, key)) {
        put(local, *k);
      } else if (auto k = table_key(SETTING_KEYS, key)) {
        put(settings, *k);
      } else if (auto k = table_key(BUILTIN_SETTING_KEYS, key)) {
        put(builtin, *k);
      } else {
        const std::string dashed = detail::replaced(key, '_', '-');
        const std::string underscored = detail::replaced(dashed, '-', '_');
        for (OptionTable table : {display, local, settings, builtin}) {
          put(table, dashed);
          put(table, underscored);
        }
      }
    }
  });
}

void insert_option_settings(OptionTable table,
                            const std::vector<std::pair<std::string, std::string>>& entries) {
  detail::change_tables([&](detail::OptionTables& t) {
    for (const auto& [key, value] : entries) t[table].insert_or_assign(key, value);
  });
}

void insert_preset_setting(std::string key, std::string value) {
  detail::change_tables([&](detail::OptionTables& t) {
    t[OptionTable::PresetSettings].insert_or_assign(std::move(key), std::move(value));
  });
}

std::optional<std::string> lookup_option_layers(const OptionMap& override_table,
                                                const OptionMap& stored,
                                                const OptionMap& default_table,
                                                std::string_view key) {
  for (const OptionMap* m : {&override_table, &stored, &default_table}) {
    auto it = m->find(key);
    if (it != m->end()) return it->second;
  }
  return std::nullopt;
}

bool may_store_option(const OptionMap& override_table, std::string_view key,
                      const OptionMap& default_table, std::string_view value) {
  if (override_table.contains(key)) return false;
  auto it = default_table.find(key);
  return it == default_table.end() || it->second != value;
}

std::string get_option(std::string_view key) {
  return detail::layered_option(detail::config2_state(), OptionTable::OverrideSettings,
                                OptionTable::DefaultSettings, key);
}

OptionMap get_options() {
  const auto& t = option_tables();
  OptionMap out = t[OptionTable::DefaultSettings];
  {
    auto& s = detail::config2_state();
    std::shared_lock lk(s.mu);
    for (const auto& [k, v] : s.rec.options) out.insert_or_assign(k, v);
  }
  for (const auto& [k, v] : t[OptionTable::OverrideSettings]) out.insert_or_assign(k, v);
  return out;
}

Result<void> set_option(std::string_view key, std::string_view value) {
  const auto& t = option_tables();
  const bool may = may_store_option(t[OptionTable::OverrideSettings], key,
                                    t[OptionTable::DefaultSettings], value);
  auto& s = detail::config2_state();
  std::unique_lock lk(s.mu);
  auto& options = s.rec.options;
  auto it = options.find(key);
  if (!may || value.empty()) {
    if (it == options.end()) return {};
    options.erase(it);
  } else if (it != options.end() && it->second == value) {
    return {};
  } else if (it != options.end()) {
    it->second = std::string(value);
  } else {
    options.emplace(std::string(key), std::string(value));
  }
  return store_config2(s.rec);
}

Result<void> set_options(const OptionMap& options) {
  const auto& t = option_tables();
  OptionMap kept;
  for (const auto& [k, v] : options)
    if (may_store_option(t[OptionTable::OverrideSettings], k, t[OptionTable::DefaultSettings], v))
      kept.emplace(k, v);
  auto& s = detail::config2_state();
  std::unique_lock lk(s.mu);
  if (s.rec.options == kept) return {};
  s.rec.options = std::move(kept);
  return store_config2(s.rec);
}

bool option_equals_default(std::string_view key, std::string_view value) {
  const OptionMap& d = option_tables()[OptionTable::DefaultSettings];
  auto it = d.find(key);
  return it != d.end() && it->second == value;
}

bool get(const keys::Flag& key) { return option_value(key, get_option(key.name)); }
std::string get(const keys::Text& key) { return option_value(key, get_option(key.name)); }
std::int64_t get(const keys::Number& key) { return option_value(key, get_option(key.name)); }

Result<void> set(const keys::Flag& key, bool value) {
  return set_option(key.name, option_text(value));
}
Result<void> set(const keys::Text& key, std::string_view value) {
  return set_option(key.name, value);
}
Result<void> set(const keys::Number& key, std::int64_t value) {
  return set_option(key.name, option_text(value));
}

namespace {

template <class Field, class Value>
[[nodiscard]] Result<void> set_config2_field(Field Config2::*field, const Value& value) {
  auto& s = detail::config2_state();
  std::unique_lock lk(s.mu);
  if (s.rec.*field == value) return {};
  const Config2 old = s.rec;
  s.rec.*field = Field(value);
  detail::redact_replaced_secrets(old, s.rec);  // the field may be the unlock PIN
  return store_config2(s.rec);
}

template <class Field>
Field get_config2_field(Field Config2::*field) {
  auto& s = detail::config2_state();
  std::shared_lock lk(s.mu);
  return s.rec.*field;
}

}  // namespace

std::int32_t get_serial() { return std::max<std::int32_t>(get_config2_field(&Config2::serial), 3); }
Result<void> set_serial(std::int32_t serial) { return set_config2_field(&Config2::serial, serial); }
std::int32_t get_nat_type() { return get_config2_field(&Config2::nat_type); }
Result<void> set_nat_type(std::int32_t nat_type) {
  return set_config2_field(&Config2::nat_type, nat_type);
}

bool is_unlock_pin_disabled() {
  return option_table_value(OptionTable::BuiltinSettings, "disable-unlock-pin") == "Y";
}

std::string get_unlock_pin() {
  if (is_unlock_pin_disabled()) return {};
  return get_config2_field(&Config2::unlock_pin);
}

Result<void> set_unlock_pin(std::string_view pin) {
  if (is_unlock_pin_disabled()) return {};
  return set_config2_field(&Config2::unlock_pin, pin);
}

}  // namespace jvq_common::config
