// Close and switch-sides.
#include <sodium.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include <filesystem>

#include "handler/arms.hpp"
#include "jvq_common/config/paths.hpp"
#include "jvq_common/lib.hpp"
#include "jvq_common/log.hpp"
#include "jvq_common/process_role.hpp"

namespace ipc {

namespace {

constexpr auto kTokenLifetime = std::chrono::seconds(10);

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Uuid new_uuid_v4() {
  Uuid u;
  randombytes_buf(u.data(), u.size());
  u[6] = static_cast<std::uint8_t>((u[6] & 0x0F) | 0x40);
  u[8] = static_cast<std::uint8_t>((u[8] & 0x3F) | 0x80);
  return u;
}

std::string uuid_text(const Uuid& u) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < u.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += kDigits[u[i] >> 4];
    s += kDigits[u[i] & 15];
  }
  return s;
}

std::optional<Uuid> parse_uuid(std::string_view t) {
  if (t.starts_with("urn:uuid:")) t.remove_prefix(9);
  else if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
  std::string digits;
  if (t.size() == 36) {
    for (std::size_t i = 0; i < t.size(); ++i) {
      bool dash = i == 8 || i == 13 || i == 18 || i == 23;
      if (dash != (t[i] == '-')) return std::nullopt;
      if (!dash) digits += t[i];
    }
  } else if (t.size() == 32) {
    digits = t;
  } else {
    return std::nullopt;
  }
  Uuid u;
  for (std::size_t i = 0; i < u.size(); ++i) {
    int hi = hex_value(digits[2 * i]), lo = hex_value(digits[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    u[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return u;
}

void remember_switch_sides_request(HostState& state, const std::string& peer_id, const Uuid& uuid) {
  std::lock_guard lk(state.switch_sides_mu);
  state.switch_sides_requests[peer_id] = SwitchSidesRequestEntry{std::chrono::steady_clock::now(), uuid};
}

bool check_switch_sides_uuid(HostState& state, const Uuid& uuid, bool consume,
                             const std::string& peer_id) {
  std::lock_guard lk(state.switch_sides_mu);
  auto now = std::chrono::steady_clock::now();
  std::erase_if(state.switch_sides_tokens, [&](const auto& kv) {
    return kv.second.created <= now && now - kv.second.created >= kTokenLifetime;
  });
  auto it = state.switch_sides_tokens.find(peer_id);
  if (it == state.switch_sides_tokens.end() || it->second.uuid != uuid) return false;
  if (it->second.used) return false;
  if (consume) it->second.used = true;
  return true;
}

namespace {
jvq_common::RoleFlags process_role(ProcessControl& process) {
  const auto first = process.first_argument();
  return jvq_common::role_flags_for(first ? std::optional<std::string_view>(*first) : std::nullopt);
}
}  // namespace

bool is_server_process(ProcessControl& process) { return process_role(process).is_server; }

bool is_main_process(ProcessControl& process) { return process_role(process).is_main; }

namespace arms {

asio::awaitable<void> close(HandlerContext& ctx) {
  JVQ_INFO(kTarget, "Receive close message");
  ctx.keys->fix_key_down_timeout_at_exit();
  ProcessControl& proc = process(ctx);
  if (is_server_process(proc)) (void)ctx.privacy->turn_off_current_privacy(0, std::nullopt);
  if (is_main_process(proc)) {
    std::error_code ec;
    std::filesystem::remove(jvq_common::config::ipc_path(""), ec);
    co_await jvq_common::poll_ipc_sleep(1.5f);
    (void)proc.spawn_detached("open", {"-n", "/Applications/" + jvq_common::config::app_name() + ".app"});
    co_await jvq_common::poll_ipc_sleep(0.3f);
    proc.terminate_app();
  }
  jvq_common::log::flush();
  proc.exit_process(-1);
}

asio::awaitable<void> switch_sides_request(IpcConnection& conn, std::string peer_id,
                                           HandlerContext& ctx) {
  Uuid uuid = new_uuid_v4();
  remember_switch_sides_request(*ctx.state, peer_id, uuid);
  std::string text = uuid_text(uuid);
  RendezvousActions& r = rendezvous(ctx);
  asio::co_spawn(co_await asio::this_coro::executor, r.register_switch_grant(text), asio::detached);
  IPC_REPLY(conn, data::SwitchSidesRequest{std::move(text)});
}

asio::awaitable<void> switch_sides_uuid(IpcConnection& conn, data::SwitchSidesUuid msg,
                                        HandlerContext& ctx) {
  // The token comes first and the request text (the peer ID) second, as the session
  // client sends them.
  auto& [uuid_str, peer_id, action, result] = msg.value;
  if (result) co_return;
  bool ok = false;
  if (auto uuid = parse_uuid(uuid_str))
    ok = check_switch_sides_uuid(*ctx.state, *uuid, action == SwitchSidesUuidAction::Consume, peer_id);
  IPC_REPLY(conn, data::SwitchSidesUuid{std::tuple{uuid_str, peer_id, action, std::optional<bool>(ok)}});
}

}  // namespace arms

}  // namespace ipc
