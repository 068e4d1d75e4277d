// Dispatch, the reply path, automation control and the small query arms.
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <nlohmann/json.hpp>

#include "handler/arms.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/base/utf8.hpp"
#include "jvq_common/config.hpp"
#include "jvq_common/json/value.hpp"

namespace ipc {

namespace arms {

asio::awaitable<void> send_reply(IpcConnection& conn, const Data& reply,
                                 std::source_location where) {
  auto r = co_await conn.send(reply);
  if (!r)
    JVQ_DEBUG(kTarget, "Error {{ kind: {}, message: {:?} }}, libcorvella::ipc src/ipc:{}:{}",
              static_cast<int>(r.error().kind), r.error().message, where.line(), where.column());
}

RendezvousActions& rendezvous(HandlerContext& ctx) {
  static NoRendezvous none;
  return ctx.rendezvous ? *ctx.rendezvous : none;
}

ProcessControl& process(HandlerContext& ctx) {
  static SystemProcessControl system;
  return ctx.process ? *ctx.process : system;
}

namespace {

using jvq_common::json::dump_compact;
using nlohmann::json;

std::string error_answer(const std::string& message) {
  return dump_compact(json{{"error", message}});
}

asio::thread_pool& shared_pool() {
  static auto* pool = new asio::thread_pool(4);
  return *pool;
}

}  // namespace
}  // namespace arms

std::string local_automation_answer(LocalAutomation* host, const std::string& request) {
  using arms::error_answer;
  using jvq_common::json::dump_compact;
  using jvq_common::json::parse_value;
  // Bounded nesting: the value is written out again below, recursively.
  auto value = parse_value(request);
  if (!value) return error_answer(value.error().message);
  if (!host) return error_answer("local automation is not available");
  auto answer = host->dispatch_local_automation(dump_compact(*value));
  if (!answer) return error_answer(answer.error().message);
  auto reply = parse_value(*answer);
  if (!reply) return error_answer("invalid automation answer: " + reply.error().message);
  return dump_compact(*reply);
}

namespace {

std::optional<std::uint64_t> raw_length_member(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find("raw_length");
  if (it == value.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

}  // namespace

std::optional<std::uint64_t> announced_raw_length(const std::string& request) {
  auto value = jvq_common::json::parse_value(request);
  if (!value) return std::nullopt;
  return raw_length_member(*value);
}

jvq_common::Result<nlohmann::json> LocalAutomation::dispatch_value(
    const nlohmann::json& request, std::span<const std::uint8_t> raw,
    std::vector<std::uint8_t>& raw_out) {
  auto answer = dispatch_with_raw(jvq_common::json::dump_compact(request), raw, raw_out);
  if (!answer) return std::unexpected(answer.error());
  auto reply = jvq_common::json::parse_value(*answer);
  if (!reply) return jvq_common::fail("invalid automation answer: " + reply.error().message);
  return reply;
}

namespace {

// The answer to a parsed request with a raw part: its one parse is the caller's.
std::string raw_automation_answer(LocalAutomation* host, const nlohmann::json& value,
                                  std::span<const std::uint8_t> raw,
                                  std::vector<std::uint8_t>& raw_out) {
  using arms::error_answer;
  raw_out.clear();
  if (!host) return error_answer("local automation is not available");
  if (raw_length_member(value) != raw.size())
    return error_answer("the raw part does not have its announced length");
  auto reply = host->dispatch_value(value, raw, raw_out);
  if (!reply || !reply->is_object()) {
    raw_out.clear();
    return error_answer(!reply ? reply.error().message
                               : std::string("invalid automation answer: not an object"));
  }
  (*reply)["raw_length"] = raw_out.size();
  return jvq_common::json::dump_compact(*reply);
}

}  // namespace

std::string local_automation_answer(LocalAutomation* host, const std::string& request,
                                    std::span<const std::uint8_t> raw,
                                    std::vector<std::uint8_t>& raw_out) {
  raw_out.clear();
  auto value = jvq_common::json::parse_value(request);
  if (!value) return arms::error_answer(value.error().message);
  return raw_automation_answer(host, *value, raw, raw_out);
}

namespace arms {
namespace {

// A plain function, not a lambda: g++ 12 destroys the captures of a lambda coroutine
// handed to co_spawn wrongly.
asio::awaitable<std::string> automation_task(LocalAutomation* host, std::string request) {
  co_return local_automation_answer(host, request);
}

asio::awaitable<std::string> automation_raw_task(LocalAutomation* host, nlohmann::json request,
                                                 std::span<const std::uint8_t> raw,
                                                 std::vector<std::uint8_t>& raw_out) {
  co_return raw_automation_answer(host, request, raw, raw_out);
}

}  // namespace

std::string path_text(const std::filesystem::path& p) {
  std::string s = p.string();
  return jvq_common::utf8::is_valid(s) ? s : std::string();
}

asio::awaitable<void> automation_control(IpcConnection& conn, std::string request,
                                         HandlerContext& ctx) {
  // A raw part travels in the frame after the request, outside its text; it is taken
  // off the connection whatever becomes of the request.
  // Parsed once: a request with a raw part reaches the host as this value.
  std::optional<std::uint64_t> raw_length;
  LocalAutomation* host = ctx.automation;
  bool on_connection = false;
  auto value = jvq_common::json::parse_value(request);
  if (value) {
    raw_length = raw_length_member(*value);
    auto member = [&](const char* name) -> std::string_view {
      if (!value->is_object()) return {};
      auto it = value->find(name);
      return it != value->end() && it->is_string()
                 ? std::string_view(it->get_ref<const std::string&>())
                 : std::string_view();
    };
    on_connection = host && host->answers_on_connection(member("action"), member("method"));
  }
  // The connection's own storage, its capacity kept from one chunk to the next.
  std::vector<std::uint8_t>& raw = conn.raw_parts().in;
  std::vector<std::uint8_t>& raw_out = conn.raw_parts().out;
  raw.clear();
  raw_out.clear();
  if (raw_length && *raw_length > 0) {
    if (auto r = co_await conn.next_raw(raw); !r) {
      conn.close();  // the stream is out of step: the serve loop ends with it
      co_return;
    }
  }
  std::string answer;
  auto peer = ipc_peer_uid(conn);
  if (is_root_user() || !peer || *peer != ::geteuid()) {
    answer = error_answer("automation settings require the same logged-in user");
  } else {
    asio::thread_pool& pool = ctx.blocking_pool ? *ctx.blocking_pool : shared_pool();
    try {
      if (on_connection)
        answer = raw_length ? raw_automation_answer(host, *value, raw, raw_out)
                            : local_automation_answer(host, request);
      else if (raw_length)
        answer = co_await asio::co_spawn(
            pool, automation_raw_task(host, std::move(*value), raw, raw_out), asio::use_awaitable);
      else
        answer = co_await asio::co_spawn(pool, automation_task(host, std::move(request)),
                                         asio::use_awaitable);
    } catch (const std::exception& e) {
      raw_out.clear();
      answer = error_answer(e.what());
    }
  }
  IPC_REPLY(conn, data::AutomationControl{std::move(answer)});
  if (!raw_out.empty()) {
    if (auto r = co_await conn.send_frame(raw_out); !r) conn.close();
  }
}

}  // namespace arms

bool is_root_user() { return ::geteuid() == 0; }

bool has_no_active_conns(HostState& state) {
  std::lock_guard lk(state.lists_mu);
  return state.authorized_conn_ids.empty() && state.controlling_session_count.load() == 0;
}

std::int64_t get_online_state() { return jvq_common::config::largest_server_latency(); }

std::optional<bool> get_remote_modify_permission(HostState& state) {
  std::lock_guard lk(state.lists_mu);
  bool denied = false, allowed = false;
  for (const auto& r : state.control_permissions_list) {
    auto v = (r.permissions >> 22) & 3u;
    denied |= v == 1;
    allowed |= v == 2;
  }
  if (denied) return false;
  if (allowed) return true;
  return std::nullopt;
}

std::uint64_t video_conn_count(HostState& state) {
  std::lock_guard lk(state.lists_mu);
  std::uint64_t n = 0;
  for (const auto& r : state.video_conn_list) n += r.closed ? 0 : 1;
  return n;
}

asio::awaitable<HandlerOutcome> handle_ipc_connection(IpcConnection& conn, Data message,
                                                      HandlerContext& ctx) {
  namespace cfg = jvq_common::config;
  HostState& st = *ctx.state;
  if (auto* m = std::get_if<data::AutomationControl>(&message)) {
    co_await arms::automation_control(conn, std::move(m->value), ctx);
  } else if (std::holds_alternative<data::SystemInfo>(message)) {
    std::string text = "log_path: " + arms::path_text(cfg::log_dir()) +
                       ", config: " + arms::path_text(cfg::config_file_path("")) +
                       ", username: " + current_username();
    IPC_REPLY(conn, data::SystemInfo{std::move(text)});
  } else if (std::holds_alternative<data::ClickTime>(message)) {
    IPC_REPLY(conn, data::ClickTime{st.click_time.load()});
  } else if (std::holds_alternative<data::MouseMoveTime>(message)) {
    IPC_REPLY(conn, data::MouseMoveTime{st.mouse_move_time.load()});
  } else if (std::holds_alternative<data::Close>(message)) {
    co_await arms::close(ctx);
    co_return HandlerOutcome::Finish;
  } else if (std::holds_alternative<data::OnlineStatus>(message)) {
    IPC_REPLY(conn, data::OnlineStatus{std::tuple{get_online_state(), cfg::get_key_confirmed()}});
  } else if (auto* m = std::get_if<data::Config>(&message)) {
    co_await arms::config(conn, std::move(*m), ctx);
  } else if (auto* m = std::get_if<data::Options>(&message)) {
    co_await arms::options(conn, std::move(*m), ctx);
  } else if (std::holds_alternative<data::NatType>(message)) {
    IPC_REPLY(conn, data::NatType{cfg::get_nat_type()});
  } else if (auto* m = std::get_if<data::ConfirmedKey>(&message)) {
    if (!m->value) {
      data::ConfirmedKey reply;
      if (cfg::get_key_confirmed()) {
        auto pair = cfg::get_key_pair();
        reply.value = std::tuple{Bytes(pair.secret_key.begin(), pair.secret_key.end()),
                                 Bytes(pair.public_key.begin(), pair.public_key.end())};
      }
      IPC_REPLY(conn, std::move(reply));
    }
  } else if (auto* m = std::get_if<data::Socks>(&message)) {
    co_await arms::socks(conn, std::move(*m), ctx);
  } else if (auto* m = std::get_if<data::SyncConfig>(&message)) {
    co_await arms::sync_config(conn, std::move(*m), ctx);
  } else if (std::holds_alternative<data::TestRendezvousServer>(message)) {
    arms::rendezvous(ctx).spawn_rendezvous_server_test();
  } else if (std::holds_alternative<data::Deployed>(message)) {
    st.rendezvous_not_deployed.exchange(false);
    request_rendezvous_restart(st);
  } else if (auto* m = std::get_if<data::SwitchSidesRequest>(&message)) {
    co_await arms::switch_sides_request(conn, std::move(m->value), ctx);
  } else if (auto* m = std::get_if<data::SwitchSidesUuid>(&message)) {
    co_await arms::switch_sides_uuid(conn, std::move(*m), ctx);
  } else if (auto* m = std::get_if<data::VideoConnCount>(&message)) {
    if (!m->value) IPC_REPLY(conn, data::VideoConnCount{video_conn_count(st)});
  } else if (auto* m = std::get_if<data::WaylandScreencastRestoreToken>(&message)) {
    auto& [key, op] = m->value;
    if (op == "get") {
      std::string value = cfg::get_local_option_normalized(key);
      IPC_REPLY(conn, data::WaylandScreencastRestoreToken{std::tuple{key, std::move(value)}});
    } else if (op == "clear") {
      (void)cfg::set_local_option(key, "");
      IPC_REPLY(conn, data::WaylandScreencastRestoreToken{std::tuple{key, std::string()}});
    }
  } else if (auto* m = std::get_if<data::RemoveTrustedDevices>(&message)) {
    (void)cfg::remove_trusted_devices(m->value);
  } else if (std::holds_alternative<data::ClearTrustedDevices>(message)) {
    (void)cfg::store_trusted_devices({});
  } else if (auto* m = std::get_if<data::ControllingSessionCount>(&message)) {
    st.controlling_session_count.exchange(static_cast<std::size_t>(m->value));
  } else if (auto* m = std::get_if<data::SocksWs>(&message)) {
    if (!m->value)
      IPC_REPLY(conn, data::SocksWs{
                          std::tuple{cfg::get_socks(), cfg::get_text(cfg::keys::kAllowWebsocket)}});
  } else if (auto* m = std::get_if<data::HasNoActiveConns>(&message)) {
    if (!m->value) IPC_REPLY(conn, data::HasNoActiveConns{has_no_active_conns(st)});
  } else if (std::holds_alternative<data::ControlPermissionsRemoteModify>(message)) {
    IPC_REPLY(conn, data::ControlPermissionsRemoteModify{get_remote_modify_permission(st)});
  }
  // InstallOption and the 36 variants without an arm are dropped without a reply.
  co_return HandlerOutcome::Continue;
}

}  // namespace ipc
