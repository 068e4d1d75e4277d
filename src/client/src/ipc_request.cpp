#include "client/ipc_request.hpp"

#include "ipc/connection.hpp"

namespace client {

boost::asio::awaitable<jvq_common::Result<std::optional<std::string>>> ipc_request(
    std::string name, std::uint64_t timeout_ms) {
  // Arguments of co_await expressions are named, not temporaries: g++ 12 mishandles
  // temporaries with destructors inside co_await.
  std::string main_channel;
  auto conn = co_await ipc::ipc_connect_user_server(main_channel, timeout_ms);
  if (!conn) co_return std::unexpected(conn.error());
  // The connection closes when it goes out of scope, whatever the outcome.
  const ipc::Data request{ipc::data::Config{{name, std::nullopt}}};
  auto sent = co_await ipc::ipc_send(*conn, request);
  if (!sent) co_return std::unexpected(sent.error());
  auto reply = co_await ipc::ipc_next_timeout(*conn, timeout_ms);
  if (!reply) co_return std::unexpected(reply.error());
  if (*reply) {
    if (const auto* config = std::get_if<ipc::data::Config>(&**reply)) {
      const auto& [reply_name, value] = config->value;
      if (reply_name == name) co_return value;
    }
  }
  co_return std::optional<std::string>();
}

}  // namespace client
