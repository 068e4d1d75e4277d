#include "rendezvous_api/rendezvous_host.hpp"

#include "rendezvous_api/server_latency.hpp"
#include "rendezvous_api/switch_grant.hpp"
#include "ipc/connection.hpp"

namespace rendezvous_api {

void RendezvousHost::spawn_rendezvous_server_test() { rendezvous_api::spawn_rendezvous_server_test(); }

// The handler calls this only when the connection mode changed.
void RendezvousHost::start_nat_test() { spawn_nat_test_thread(); }

boost::asio::awaitable<void> RendezvousHost::register_switch_grant(std::string uuid) {
  co_await rendezvous_api::register_switch_grant(std::move(uuid));
}

boost::asio::awaitable<std::optional<SocksWs>> ask_socks_ws_over_ipc(std::uint64_t timeout_ms) {
  auto conn = co_await ipc::ipc_connect_user_server("", timeout_ms);
  if (!conn) co_return std::nullopt;
  if (!co_await ipc::ipc_send(*conn, ipc::Data{ipc::data::SocksWs{}})) co_return std::nullopt;
  auto reply = co_await ipc::ipc_next_timeout(*conn, timeout_ms);
  if (!reply || !*reply) co_return std::nullopt;
  const auto* socks_ws = std::get_if<ipc::data::SocksWs>(&**reply);
  if (!socks_ws || !socks_ws->value) co_return std::nullopt;
  co_return SocksWs{std::get<0>(*socks_ws->value), std::get<1>(*socks_ws->value)};
}

void use_ipc_for_socks_ws() { set_socks_ws_fetcher(ask_socks_ws_over_ipc); }

}  // namespace rendezvous_api
