// The server and options record Config2 and its file "<app>2.toml".
#include "config/settings_toml.hpp"
#include "config/state.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/config/password_security.hpp"
#include "jvq_common/config/paths.hpp"
#include "jvq_common/config/keys.hpp"
#include "jvq_common/config/store.hpp"

namespace jvq_common::config {
namespace {

namespace ps = password_security;
constexpr std::string_view kConfig2Suffix = "2";

// Proxy credentials are sealed in the file too: the proxy address when it carries user
// information ("scheme://user:password@host"), and the stored option that holds a proxy
// password. In memory, and so for every reader of the record, they stay plain.
constexpr std::string_view kProxyUrlOption = keys::kProxyUrl.name;
constexpr std::string_view kProxyPasswordOption = keys::kProxyPassword.name;
// An address is no short secret; any length that fits in the file is sealed whole.
constexpr std::size_t kProxyAddressMaxChars = 1u << 20;

bool carries_credentials(std::string_view proxy_address) {
  return proxy_address.find('@') != std::string_view::npos;
}

// The file's form of an option value.
bool sealed_option(std::string_view key, std::string_view value) {
  return key == kProxyPasswordOption || (key == kProxyUrlOption && carries_credentials(value));
}

// Opens a value that the file may hold sealed; `needs_store` when it should be sealed
// and was found in the clear (stored so by an older version).
ps::Opened open_stored(std::string_view stored, bool secret) {
  ps::Opened o = ps::decrypt_secret_or_keep(stored);
  o.needs_store = o.needs_store && secret;
  return o;
}

// The record with the secrets the file holds sealed opened; `store_sealed`: a secret found
// in the clear is sealed in the file from now on.
Config2 open_global_config2(bool store_sealed) {
  Config2 r = load_config2();
  bool needs_store = false;
  if (r.socks) {
    ps::Opened o = ps::decrypt_secret_or_keep(r.socks->password);
    r.socks->password = std::move(o.text);
    needs_store |= o.needs_store;
    ps::Opened address = open_stored(r.socks->proxy, carries_credentials(r.socks->proxy));
    r.socks->proxy = std::move(address.text);
    needs_store |= address.needs_store;
  }
  for (auto key : {kProxyUrlOption, kProxyPasswordOption}) {
    auto it = r.options.find(key);
    if (it == r.options.end()) continue;
    ps::Opened o = open_stored(it->second, sealed_option(key, it->second));
    it->second = std::move(o.text);
    needs_store |= o.needs_store;
  }
  ps::Opened pin = ps::decrypt_secret_or_keep(r.unlock_pin);
  r.unlock_pin = std::move(pin.text);
  needs_store |= pin.needs_store;
  if (needs_store && store_sealed) (void)store_config2(r);
  return r;
}

}  // namespace

namespace detail {

Lazy<Config2>& config2_state(bool initialise) {
  static auto* s = new Lazy<Config2>;
  return initialise ? s->get([] {
    remove_stale_settings_temps(kConfig2Suffix);
    s->note_read(config_file_path(kConfig2Suffix));
    Config2 r = open_global_config2(true);
    redact_secrets(r);
    return r;
  })
                    : *s;
}

bool reload_config2_if_changed() {
  return reload_if_changed(config2_state(false), config_file_path(kConfig2Suffix),
                           [](Config2& rec) {
                             Config2 fresh = open_global_config2(false);
                             redact_replaced_secrets(rec, fresh);
                             if (fresh.trusted_devices != rec.trusted_devices)
                               invalidate_trusted_devices_cache();
                             rec = std::move(fresh);
                           });
}

}  // namespace detail

Config2 load_config2() {
  const auto path = config_file_path(kConfig2Suffix);
  auto table = detail::load_settings_table(path);
  if (!table) return {};
  const toml::table& t = *table;
  Config2 r;
  if (const toml::node* socks = t.get("socks")) {
    const toml::table* st = socks->as_table();
    if (st == nullptr) {
      // Only a table can describe a proxy; a scalar here makes the file unreadable.
      JVQ_ERROR(detail::kConfigTarget, "Failed to load config '{}': {}", path.string(),
                settings_error_text(SettingsError::BadToml));
      detail::keep_unreadable_settings(path);
      return {};
    }
    r.socks = Socks5Server{detail::text_field(*st, "proxy"), detail::text_field(*st, "username"),
                           detail::text_field(*st, "password")};
  }
  r.rendezvous_server = detail::text_field(t, "rendezvous_server");
  r.nat_type = detail::i32_field(t, "nat_type");
  r.serial = detail::i32_field(t, "serial");
  r.unlock_pin = detail::text_field(t, "unlock_pin");
  r.trusted_devices = detail::text_field(t, "trusted_devices");
  r.options = detail::string_map_field(t, "options");
  return r;
}

Result<void> store_config2(const Config2& record) {
  Config2 copy = record;
  const Config2 disk = load_config2();
  if (copy.socks) {
    auto sealed =
        ps::encrypt_secret_if_changed(copy.socks->password, disk.socks ? disk.socks->password : "");
    if (!sealed) return std::unexpected(detail::store_failure(kConfig2Suffix, SettingsError::Seal));
    copy.socks->password = std::move(*sealed);
    if (carries_credentials(copy.socks->proxy)) {
      auto address = ps::encrypt_secret_if_changed(
          copy.socks->proxy, disk.socks ? disk.socks->proxy : "", kProxyAddressMaxChars);
      if (!address)
        return std::unexpected(detail::store_failure(kConfig2Suffix, SettingsError::Seal));
      copy.socks->proxy = std::move(*address);
    }
  }
  for (auto key : {kProxyUrlOption, kProxyPasswordOption}) {
    auto it = copy.options.find(key);
    if (it == copy.options.end() || !sealed_option(key, it->second)) continue;
    auto on_disk = disk.options.find(key);
    auto sealed = ps::encrypt_secret_if_changed(
        it->second,
        on_disk == disk.options.end() ? std::string_view() : std::string_view(on_disk->second),
        kProxyAddressMaxChars);
    if (!sealed) return std::unexpected(detail::store_failure(kConfig2Suffix, SettingsError::Seal));
    it->second = std::move(*sealed);
  }
  auto pin = ps::encrypt_secret_if_changed(copy.unlock_pin, disk.unlock_pin);
  if (!pin) return std::unexpected(detail::store_failure(kConfig2Suffix, SettingsError::Seal));
  copy.unlock_pin = std::move(*pin);

  TomlDocument doc;
  doc.values = {{"rendezvous_server", copy.rendezvous_server},
                {"nat_type", copy.nat_type},
                {"serial", copy.serial},
                {"unlock_pin", copy.unlock_pin},
                {"trusted_devices", copy.trusted_devices}};
  if (copy.socks)
    doc.tables.push_back({"socks",
                          {{"proxy", copy.socks->proxy},
                           {"username", copy.socks->username},
                           {"password", copy.socks->password}}});
  doc.tables.push_back(detail::string_map_table("options", copy.options));
  detail::config2_state(false).written = true;
  return detail::store_settings_file(kConfig2Suffix, doc);
}

bool reload_changed_settings() {
  const bool options = detail::reload_config2_if_changed();
  const bool local = detail::reload_local_config_if_changed();
  return options || local;
}

Config2 get_config2() {
  auto& s = detail::config2_state();
  std::shared_lock lk(s.mu);
  return s.rec;
}

Result<bool> set_config2(const Config2& record) {
  auto& s = detail::config2_state();
  std::unique_lock lk(s.mu);
  if (s.rec == record) return false;
  detail::redact_replaced_secrets(s.rec, record);
  const bool trusted_changed = s.rec.trusted_devices != record.trusted_devices;
  s.rec = record;
  // The decoded trusted devices must follow the record they come from.
  if (trusted_changed) detail::invalidate_trusted_devices_cache();
  auto stored = store_config2(s.rec);
  if (!stored) return std::unexpected(stored.error());
  return true;
}

}  // namespace jvq_common::config
