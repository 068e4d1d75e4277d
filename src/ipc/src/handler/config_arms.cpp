// Named settings, the option map and the SOCKS proxy.
#include "handler/arms.hpp"
#include "jvq_common/base/hex.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/config.hpp"
#include "jvq_common/peer_config/connection_settings.hpp"

namespace ipc {

namespace cfg = jvq_common::config;

bool is_custom_client() {
  std::string name = cfg::app_name();
  return name != "Quillon" && name != "Corvella";
}

bool get_hide_cm_override(HostState& state) {
  std::lock_guard lk(state.hide_cm_mu);
  return state.hide_cm_override;
}

bool uses_direct_network() {
  if (cfg::get_socks()) return false;
  return !jvq_common::is_websocket_allowed();
}

std::string key_fingerprint(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2 + bytes.size() / 2);
  std::size_t i = 0;
  for (std::uint8_t b : bytes) {
    for (char c : {jvq_common::hex::kLower[b >> 4], jvq_common::hex::kLower[b & 15]}) {
      if (i != 0 && i % 4 == 0) out += ' ';
      out += c;
      ++i;
    }
  }
  return out;
}

namespace {

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += items[i];
  }
  return out;
}

std::optional<std::string> read_setting(const std::string& name, HostState& st) {
  if (name == "id") return cfg::get_id();
  if (name == "salt") return cfg::get_salt();
  if (name == "hide_cm") {
    if (get_hide_cm_override(st) || is_custom_client())
      return std::string(cfg::allow_hide_cm() ? "true" : "false");
    return std::nullopt;
  }
  if (name == "unlock-pin") return cfg::get_unlock_pin();
  if (name == "fingerprint") {
    if (!cfg::get_key_confirmed()) return std::nullopt;
    return key_fingerprint(cfg::get_key_pair().public_key);
  }
  if (name == "trusted-devices") return cfg::get_trusted_devices_json();
  if (name == "vqk-wifi-session") {
    if (!cfg::get(cfg::keys::kVqkWifiLowLatency)) return std::string("off");
    return std::string(has_no_active_conns(st) ? "idle" : "active");
  }
  if (name == "voice-call-input") return get_voice_call_input_device(st);
  if (name == "rendezvous_server")
    return cfg::get_rendezvous_server() + "," + joined(cfg::get_rendezvous_servers());
  if (name == "rendezvous_servers") return joined(cfg::get_rendezvous_servers());
  if (name == "temporary-password") return cfg::get_temporary_password();
  if (name == "permanent-password-set")
    return std::string(cfg::has_permanent_password() ? "Y" : "N");
  if (name == "permanent-password-is-preset")
    return std::string(cfg::uses_preset_permanent_password() ? "Y" : "N");
  if (name == "permanent-password-storage-and-salt") {
    auto [storage, salt] = cfg::get_permanent_password_storage();
    return storage + "\n" + salt;
  }
  return std::nullopt;
}

void start_nat_test_if_changed(bool was_direct, HandlerContext& ctx) {
  if (uses_direct_network() != was_direct) arms::rendezvous(ctx).start_nat_test();
}

}  // namespace

namespace arms {

asio::awaitable<void> config(IpcConnection& conn, data::Config msg, HandlerContext& ctx) {
  auto& [name, value] = msg.value;
  if (!value) {
    auto v = read_setting(name, *ctx.state);
    IPC_REPLY(conn, data::Config{std::tuple{std::move(name), std::move(v)}});
    co_return;
  }
  const std::string& v = *value;
  if (name == "id") {
    if (v.empty()) {
      JVQ_WARN(kTarget, "Ignoring empty id write over IPC");
      co_return;
    }
    (void)cfg::set_key_confirmed(false);
    (void)cfg::set_id(v);
  } else if (name == "salt") {
    (void)cfg::set_salt(v);
  } else if (name == "unlock-pin") {
    (void)cfg::set_unlock_pin(v);
  } else if (name == "voice-call-input") {
    set_voice_call_input_device(*ctx.state, v, true);
  } else if (name == "temporary-password") {
    cfg::update_temporary_password();
  } else if (name == "permanent-password") {
    std::string result = "N";
    if (cfg::is_change_permanent_password_disabled()) {
      JVQ_WARN(kTarget, "Changing permanent password is disabled");
    } else {
      auto r = cfg::set_permanent_password(v);
      if (r && *r) result = "Y";
    }
    IPC_REPLY(conn, data::Config{std::tuple{name, std::optional<std::string>(result)}});
    if (result != "Y") co_return;
  } else {
    co_return;
  }
  JVQ_INFO(kTarget, "{} updated", name);
}

asio::awaitable<void> options(IpcConnection& conn, data::Options msg, HandlerContext& ctx) {
  if (!msg.value) {
    auto all = cfg::get_options();
    IPC_REPLY(conn, data::Options{StringMap(all.begin(), all.end())});
    co_return;
  }
  // Declared in this order so that the NAT test check runs before the snapshot is
  // applied, also when the coroutine is abandoned during the reply.
  struct SnapshotGuard {
    WatchedOptions old;
    HostState& state;
    ~SnapshotGuard() { apply_synced_options(old, state); }
  } snapshot{snapshot_watched_options(), *ctx.state};
  struct NatCheck {
    bool was_direct;
    HandlerContext& ctx;
    ~NatCheck() { start_nat_test_if_changed(was_direct, ctx); }
  } nat{uses_direct_network(), ctx};
  const StringMap& map = *msg.value;
  if (auto it = map.find("privacy-mode-impl-key"); it != map.end())
    ctx.privacy->switch_privacy_mode_impl(it->second);
  (void)cfg::set_options(cfg::OptionMap(map.begin(), map.end()));
  IPC_REPLY(conn, data::Options{});
}

asio::awaitable<void> socks(IpcConnection& conn, data::Socks msg, HandlerContext& ctx) {
  if (!msg.value) {
    IPC_REPLY(conn, data::Socks{cfg::get_socks()});
    co_return;
  }
  bool was_direct = uses_direct_network();
  if (msg.value->proxy.empty())
    (void)cfg::set_socks(std::nullopt);
  else
    (void)cfg::set_socks(*msg.value);
  request_rendezvous_restart(*ctx.state);
  JVQ_INFO(kTarget, "socks updated");
  start_nat_test_if_changed(was_direct, ctx);
}

}  // namespace arms

}  // namespace ipc
