#include <mutex>
#include <shared_mutex>

#include "config/settings_toml.hpp"
#include "config/state.hpp"
#include "jvq_common/base/base64.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/base/utf8.hpp"
#include "jvq_common/config/password_security.hpp"
#include "jvq_common/config/paths.hpp"
#include "jvq_common/config/settings_file.hpp"
#include "jvq_common/peer_config/peer_config.hpp"
#include "peer_config/peer_config_codec.hpp"

namespace jvq_common {
namespace {

namespace ps = password_security;
using config::SettingsError;
using config::TomlArray;
using config::TomlDocument;
using config::TomlEntry;
using config::TomlTable;
using config::TomlValue;

constexpr std::string_view kTarget = "jvq_common::config";

// Option values that hold secrets; the file keeps them sealed.
constexpr std::string_view kSecretOptions[] = {"rdp_password", "os-username", "os-password"};

bool needs_base64_name(std::string_view id) {
  return id.find_first_of("<>:/\\|?*") != std::string_view::npos;
}

TomlArray geometry(const WindowGeometry& g) { return {g[0], g[1], g[2], g[3]}; }

TomlArray texts(const std::vector<std::string>& list) {
  TomlArray a;
  for (const auto& s : list) a.emplace_back(s);
  return a;
}

template <class Map>
TomlTable text_table(std::string key, const Map& map) {
  TomlTable t{std::move(key), {}, {}};
  for (const auto& [k, v] : map) t.entries.push_back({k, v});
  return t;
}

}  // namespace

// In field order: plain values first, tables last.
TomlDocument peer_config_detail::to_document(const PeerConfig& c) {
  TomlDocument doc;
  auto& v = doc.values;
  auto text_if_set = [&](std::string_view key, const std::string& s) {
    if (!s.empty()) v.push_back({std::string(key), s});
  };
  auto switches = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      const auto& s = peer_config_detail::kSwitches[i];
      v.push_back({std::string(s.key), c.*s.member});
    }
  };
  v.push_back({"password", config::detail::byte_array(c.password)});
  v.push_back({"size", geometry(c.size)});
  v.push_back({"size_ft", geometry(c.size_ft)});
  v.push_back({"size_pf", geometry(c.size_pf)});
  text_if_set("view_style", c.view_style);
  text_if_set("scroll_style", c.scroll_style);
  v.push_back({"edge_scroll_edge_thickness", c.edge_scroll_edge_thickness});
  text_if_set("image_quality", c.image_quality);
  if (!c.custom_image_quality.empty()) {
    TomlArray q;
    for (auto x : c.custom_image_quality) q.emplace_back(x);
    v.push_back({"custom_image_quality", std::move(q)});
  }
  switches(0, 5);
  TomlArray rules;
  for (const auto& r : c.port_forwards)
    rules.emplace_back(TomlArray{r.local_port, r.remote_host, r.remote_port});
  v.push_back({"port_forwards", std::move(rules)});
  v.push_back({"direct_failures", c.direct_failures});
  switches(5, 11);
  text_if_set("keyboard_mode", c.keyboard_mode);
  switches(11, 14);
  text_if_set("reverse_mouse_wheel", c.reverse_mouse_wheel);
  text_if_set("displays_as_individual_windows", c.displays_as_individual_windows);
  text_if_set("use_all_my_displays_for_the_remote_session",
              c.use_all_my_displays_for_the_remote_session);
  v.push_back({"trackpad-speed", c.trackpad_speed});

  for (const auto& [key, res] : c.custom_resolutions)
    doc.tables.push_back({key, {{"w", res.w}, {"h", res.h}}, "custom_resolutions"});
  if (!c.options.empty()) doc.tables.push_back(text_table("options", c.options));
  doc.tables.push_back(text_table("ui_ui", c.ui_ui));
  doc.tables.push_back({"info",
                        {{"username", c.info.username},
                         {"hostname", c.info.hostname},
                         {"platform", c.info.platform}},
                        {}});
  doc.tables.push_back(
      {"transfer",
       {{"write_jobs", texts(c.transfer.write_jobs)}, {"read_jobs", texts(c.transfer.read_jobs)}},
       {}});
  return doc;
}

namespace {

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The password and the secret options in their sealed form. Sealing that fails
// refuses the store rather than writing a secret in the clear.
[[nodiscard]] Result<void> seal_secrets(PeerConfig& c) {
  if (c.password.size() > ps::kSecretMaxChars) {
    c.password.clear();  // too long to keep: dropped from the file
  } else {
    auto sealed = ps::encrypt_secret_or_keep(as_text(c.password), ps::kSecretMaxChars);
    if (!sealed) return std::unexpected(sealed.error());
    c.password.assign(sealed->begin(), sealed->end());
  }
  for (auto key : kSecretOptions) {
    auto it = c.options.find(std::string(key));
    if (it == c.options.end()) continue;
    auto sealed = ps::encrypt_secret_or_keep(it->second, ps::kSecretMaxChars);
    if (!sealed) return std::unexpected(sealed.error());
    it->second = std::move(*sealed);
  }
  return {};
}

struct Opened {
  std::string plain;
  bool store_again = false;
};

// A sealed value that does not open here is no password: it is handed out empty.
Opened open_secret(std::string_view stored, std::string_view what, std::string_view id) {
  auto o = ps::decrypt_secret_or_keep(stored);
  if (o.decrypted || stored.empty()) return {std::move(o.text), false};
  if (!o.needs_store) {
    JVQ_WARN(kTarget, "Stored {} of peer '{}' does not decrypt on this machine; treated as empty",
             what, id);
    return {{}, false};
  }
  return {std::string(stored), true};
}

// Replaces the sealed values by plain ones; true when one was found in the clear.
bool open_secrets(PeerConfig& c, std::string_view id) {
  bool store_again = false;
  auto pw = open_secret(as_text(c.password), "password", id);
  c.password.assign(pw.plain.begin(), pw.plain.end());
  store_again |= pw.store_again;
  for (auto key : kSecretOptions) {
    auto it = c.options.find(std::string(key));
    if (it == c.options.end()) continue;
    auto o = open_secret(it->second, key, id);
    it->second = std::move(o.plain);
    store_again |= o.store_again;
  }
  return store_again;
}

// The store itself; the caller holds the identity record's lock in read mode.
void write_peer_config(const PeerConfig& config, std::string_view id) {
  auto path = peer_config_file_name(id);
  if (!path) {
    JVQ_ERROR(kTarget, "Failed to store config: {} {}", path.error().message, utf8::quoted(id));
    return;
  }
  PeerConfig copy = config;
  if (!seal_secrets(copy)) {
    JVQ_ERROR(kTarget, "Failed to store config: {}",
              config::settings_error_text(SettingsError::Seal));
    return;
  }
  auto r = config::write_settings_file(*path, peer_config_detail::to_document(copy));
  if (!r) JVQ_ERROR(kTarget, "Failed to store config: {}", config::settings_error_text(r.error()));
}

}  // namespace

Result<void> check_peer_id(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return fail("invalid peer ID");
  if (id.size() > kMaxPeerIdBytes) return fail("peer ID too long");
  for (char ch : id) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f || ch == '/') return fail("invalid peer ID");
  }
  return {};
}

Result<std::filesystem::path> peer_config_file_name(std::string_view id) {
  if (auto ok = check_peer_id(id); !ok) return std::unexpected(ok.error());
  std::string name;
  if (needs_base64_name(id)) {
    name = "base64_" + jvq_common::base64::encode(id);
    // Base64 may end in '/', which would make the name a directory.
    while (name.ends_with('/')) name.pop_back();
  } else {
    name = std::string(id);
  }
  return config::add_toml_extension(config::config_path("peers/" + name));
}

PeerConfig load_peer_config(std::string_view id) {
  std::shared_lock lock(config::detail::config_state().mu);
  auto log_failure = [&](std::string_view text) {
    JVQ_ERROR(kTarget, "Failed to load peer config '{}': {}", id, text);
  };
  auto path = peer_config_file_name(id);
  if (!path) {
    JVQ_ERROR(kTarget, "Failed to load peer config {}: {}", utf8::quoted(id), path.error().message);
    return default_peer_config();
  }
  auto text = config::read_settings_text(*path);
  if (!text) {
    log_failure(config::settings_error_text(text.error()));
    return default_peer_config();
  }
  if (!*text) return default_peer_config();
  auto record = parse_peer_config(**text);
  if (!record) {
    log_failure(config::settings_error_text(SettingsError::BadToml));
    return default_peer_config();
  }
  if (open_secrets(*record, id)) write_peer_config(*record, id);
  return std::move(*record);
}

void store_peer_config(const PeerConfig& config, std::string_view id) {
  std::shared_lock lock(config::detail::config_state().mu);
  write_peer_config(config, id);
}

}  // namespace jvq_common
