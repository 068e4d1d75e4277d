#include "client/checks.hpp"

#include <mutex>

#include "ipc/connection.hpp"
#include "jvq_common/base/uuid.hpp"

namespace client {

HardSettings& HARD_SETTINGS() {
  static auto* table = new HardSettings;
  return *table;
}

bool is_incoming_only() {
  auto& t = HARD_SETTINGS();
  std::shared_lock lk(t.mu);
  auto it = t.values.find("conn-type");
  return it != t.values.end() && it->second == "incoming";
}

boost::asio::awaitable<bool> confirm_switch_sides_uuid(std::string peer_id,
                                                       std::array<std::uint8_t, 16> uuid,
                                                       bool consume, SwitchSidesLimits limits) {
  std::string main_channel;
  auto conn = co_await ipc::ipc_connect_user_server(main_channel, limits.connect_ms);
  if (!conn) co_return false;
  const std::string text = jvq_common::Uuid{uuid}.to_string();
  const auto action =
      consume ? ipc::SwitchSidesUuidAction::Consume : ipc::SwitchSidesUuidAction::Check;
  const ipc::Data question{ipc::data::SwitchSidesUuid{{text, peer_id, action, std::nullopt}}};
  if (!co_await ipc::ipc_send(*conn, question)) co_return false;
  auto reply = co_await ipc::ipc_next_timeout(*conn, limits.answer_ms);
  if (!reply || !*reply) co_return false;
  const auto* answer = std::get_if<ipc::data::SwitchSidesUuid>(&**reply);
  if (!answer) co_return false;
  const auto& [r_uuid, r_peer, r_action, r_result] = answer->value;
  co_return r_uuid == text&& r_peer == peer_id&& r_action == action&& r_result == true;
}

}  // namespace client
