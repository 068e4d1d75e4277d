#include "macos/user_ipc.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <exception>
#include <optional>

#include "ipc/auth.hpp"
#include "jvq_common/config/paths.hpp"

namespace macos {
namespace {

using jvq_common::Result;

// Runs one question to completion on a runtime of its own.
template <class T>
[[nodiscard]] Result<T> run_query(boost::asio::awaitable<Result<T>> query) {
  std::optional<Result<T>> out;
  try {
    boost::asio::io_context io(1);
    boost::asio::co_spawn(io, std::move(query), [&](std::exception_ptr e, Result<T> r) {
      if (e)
        out = jvq_common::fail("host agent query failed");
      else
        out = std::move(r);
    });
    io.run();
  } catch (const std::exception& e) {
    return jvq_common::fail(std::string("Runtime: ") + e.what());
  }
  if (!out) return jvq_common::fail("host agent query did not finish");
  return std::move(*out);
}

}  // namespace

std::filesystem::path app_executable(const std::filesystem::path& applications_dir,
                                     const std::string& app_name) {
  return applications_dir / (app_name + ".app") / "Contents" / "MacOS" / app_name;
}

boost::asio::awaitable<Result<ipc::IpcConnection>> connect_checked_user_ipc(
    std::uint32_t uid, std::uint64_t timeout_ms, const std::filesystem::path& applications_dir) {
  const std::string path = jvq_common::config::ipc_socket_dir(uid, "") + "/ipc";
  auto conn = co_await ipc::ipc_connect_with_timeout(path, timeout_ms);
  if (!conn) co_return std::unexpected(conn.error());

  auto accepted = [&]() -> bool {
    auto cred = conn->peer_credentials();
    if (!cred || cred->uid != uid || cred->pid <= 0) return false;
    // Pinned to the connected process, so a recycled pid cannot lend its executable.
    auto peer = ipc::peer_executable(*conn, "");
    if (!peer) return false;
    std::error_code ec;
    auto expected = std::filesystem::canonical(
        app_executable(applications_dir, jvq_common::config::app_name()), ec);
    return !ec && ipc::same_file_path(*peer, expected);
  }();
  if (!accepted) {
    conn->close();
    co_return jvq_common::fail("Rejected user IPC peer for uid " + std::to_string(uid));
  }
  co_return std::move(*conn);
}

Result<bool> IpcHostAgents::has_no_active_conns(std::uint32_t uid) {
  return run_query(
      [](std::uint32_t uid, std::filesystem::path apps) -> boost::asio::awaitable<Result<bool>> {
        auto conn = co_await connect_checked_user_ipc(uid, kConnectTimeoutMs, apps);
        if (!conn) co_return std::unexpected(conn.error());
        // A named message: g++ 12 mishandles temporaries inside co_await.
        const ipc::Data ask = ipc::data::HasNoActiveConns{};
        if (auto sent = co_await ipc::ipc_send(*conn, ask); !sent)
          co_return std::unexpected(sent.error());
        auto reply = co_await ipc::ipc_next_timeout(*conn, kReplyTimeoutMs);
        conn->close();
        if (!reply) co_return std::unexpected(reply.error());
        if (!*reply) co_return false;
        auto* answer = std::get_if<ipc::data::HasNoActiveConns>(&**reply);
        co_return answer != nullptr && answer->value == true;
      }(uid, applications_dir_));
}

Result<std::string> IpcHostAgents::wifi_session_state(std::uint32_t uid) {
  return run_query([](std::uint32_t uid,
                      std::filesystem::path apps) -> boost::asio::awaitable<Result<std::string>> {
    auto conn = co_await connect_checked_user_ipc(uid, kConnectTimeoutMs, apps);
    if (!conn) co_return std::unexpected(conn.error());
    const ipc::Data ask = ipc::data::Config{{"vqk-wifi-session", std::nullopt}};
    if (auto sent = co_await ipc::ipc_send(*conn, ask); !sent)
      co_return std::unexpected(sent.error());
    auto reply = co_await ipc::ipc_next_timeout(*conn, kReplyTimeoutMs);
    conn->close();
    if (!reply) co_return std::unexpected(reply.error());
    if (*reply) {
      if (auto* answer = std::get_if<ipc::data::Config>(&**reply)) {
        auto& [name, value] = answer->value;
        if (name == "vqk-wifi-session" && value) co_return *value;
      }
    }
    co_return jvq_common::fail("No Quillon Wi-Fi session state");
  }(uid, applications_dir_));
}

}  // namespace macos
