#pragma once
// The rendezvous side of a process that serves IPC: the server latency test, the
// NAT-type test with the public-IPv6 probe, and switch-grant registration, behind the
// IPC connection handler's interface; and the proxy/WebSocket question the NAT test
// asks the user's host agent.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "rendezvous_api/nat_type.hpp"
#include "ipc/host.hpp"

namespace rendezvous_api {

class RendezvousHost final : public ipc::RendezvousActions {
 public:
  void spawn_rendezvous_server_test() override;
  void start_nat_test() override;
  boost::asio::awaitable<void> register_switch_grant(std::string uuid) override;
};

// Sends `SocksWs` without content on the default IPC channel and waits for the answer
// with content; nothing on any failure.
boost::asio::awaitable<std::optional<SocksWs>> ask_socks_ws_over_ipc(std::uint64_t timeout_ms);
// Makes the NAT test ask over IPC (set_socks_ws_fetcher).
void use_ipc_for_socks_ws();

}  // namespace rendezvous_api
