#pragma once
// The arms of the connection handler, one function per group, and the reply path they
// share.
#include <filesystem>
#include <source_location>

#include "ipc/handler.hpp"
#include "log_target.hpp"

namespace ipc::arms {

// Writes one reply and waits for it; a failed write is logged at debug level with the
// place of the send and otherwise ignored (the serve loop notices a dead connection).
asio::awaitable<void> send_reply(IpcConnection& conn, const Data& reply,
                                 std::source_location where);

RendezvousActions& rendezvous(HandlerContext& ctx);
// A path as reply text; empty when it is not valid UTF-8.
std::string path_text(const std::filesystem::path& p);
ProcessControl& process(HandlerContext& ctx);

asio::awaitable<void> sync_config(IpcConnection& conn, data::SyncConfig msg, HandlerContext& ctx);
asio::awaitable<void> automation_control(IpcConnection& conn, std::string request,
                                         HandlerContext& ctx);
asio::awaitable<void> config(IpcConnection& conn, data::Config msg, HandlerContext& ctx);
asio::awaitable<void> options(IpcConnection& conn, data::Options msg, HandlerContext& ctx);
asio::awaitable<void> socks(IpcConnection& conn, data::Socks msg, HandlerContext& ctx);
asio::awaitable<void> close(HandlerContext& ctx);
asio::awaitable<void> switch_sides_request(IpcConnection& conn, std::string peer_id,
                                           HandlerContext& ctx);
asio::awaitable<void> switch_sides_uuid(IpcConnection& conn, data::SwitchSidesUuid msg,
                                        HandlerContext& ctx);

}  // namespace ipc::arms

// The reply is a named value: g++ 12 destroys temporaries inside co_await twice.
#define IPC_REPLY(conn, ...)                                                                    \
  do {                                                                                          \
    const ::ipc::Data ipc_reply_value{__VA_ARGS__};                                             \
    co_await ::ipc::arms::send_reply((conn), ipc_reply_value, std::source_location::current()); \
  } while (0)
