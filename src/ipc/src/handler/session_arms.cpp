// Close and switch-sides.
#include <sodium.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include <filesystem>

#include "handler/arms.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/base/process_role.hpp"
#include "jvq_common/config/paths.hpp"
#include "jvq_common/transport/timeout.hpp"

namespace ipc {

namespace {

constexpr auto kTokenLifetime = std::chrono::seconds(10);

}  // namespace

void remember_switch_sides_request(HostState& state, const std::string& peer_id, const Uuid& uuid) {
  std::lock_guard lk(state.switch_sides_mu);
  state.switch_sides_requests[peer_id] =
      SwitchSidesRequestEntry{std::chrono::steady_clock::now(), uuid};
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
    (void)proc.spawn_detached("open",
                              {"-n", "/Applications/" + jvq_common::config::app_name() + ".app"});
    co_await jvq_common::poll_ipc_sleep(0.3f);
    proc.terminate_app();
  }
  jvq_common::log::flush();
  proc.exit_process(-1);
}

asio::awaitable<void> switch_sides_request(IpcConnection& conn, std::string peer_id,
                                           HandlerContext& ctx) {
  Uuid uuid = Uuid::new_v4();
  remember_switch_sides_request(*ctx.state, peer_id, uuid);
  std::string text = uuid.to_string();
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
  if (auto uuid = Uuid::parse(uuid_str))
    ok = check_switch_sides_uuid(*ctx.state, *uuid, action == SwitchSidesUuidAction::Consume,
                                 peer_id);
  IPC_REPLY(conn,
            data::SwitchSidesUuid{std::tuple{uuid_str, peer_id, action, std::optional<bool>(ok)}});
}

}  // namespace arms

}  // namespace ipc
