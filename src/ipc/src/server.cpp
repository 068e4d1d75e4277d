#include "ipc/server.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ipc/listener.hpp"
#include "jvq_common/config/paths.hpp"
#include "jvq_common/log.hpp"

namespace ipc {

namespace {

constexpr const char* kTarget = "libcorvella::ipc";

std::string os_error_debug(int e) {
  return "Os { code: " + std::to_string(e) + ", message: \"" + std::strerror(e) + "\" }";
}

}  // namespace

asio::awaitable<void> serve_ipc_connection(IpcConnection conn, std::string postfix,
                                           HandlerContext& ctx) {
  const bool service = postfix == "_service";
  for (;;) {
    auto received = co_await conn.next();
    if (!received) {
      JVQ_TRACE(kTarget, "ipc '{}' connection closed: {}", postfix, received.error().message);
      co_return;
    }
    if (!*received) {
      // The service channel has no use for a sender that cannot speak the schema.
      if (service) co_return;
      continue;
    }
    Data message = std::move(**received);
    if (service && !std::holds_alternative<data::SyncConfig>(message)) {
      std::optional<std::int64_t> uid;
      if (auto u = ipc_peer_uid(conn)) uid = *u;
      JVQ_WARN(kTarget,
               "Rejected non-sync data on protected _service IPC channel: postfix={}, data_kind=Discriminant({}), peer_uid={}",
               postfix, message.index(), optional_form(uid));
      co_return;
    }
    auto outcome = co_await handle_ipc_connection(conn, std::move(message), ctx);
    if (outcome == HandlerOutcome::Finish) co_return;
  }
}

asio::awaitable<jvq_common::Error> accept_ipc_peers(std::string postfix, HandlerContext& ctx,
                                                    PeerAuthOptions auth) {
  auto listener = co_await ipc_bind_listener(postfix);
  if (!listener) co_return listener.error();
  auto ex = co_await asio::this_coro::executor;
  for (;;) {
    auto [ec] = co_await listener->async_wait(IpcAcceptor::wait_read,
                                              asio::as_tuple(asio::use_awaitable));
    if (ec == asio::error::operation_aborted || !listener->is_open())
      co_return jvq_common::Error(jvq_common::ErrorKind::Io, "ipc listener closed");
    // accept4 so that no child process ever inherits a connection.
    int fd = ::accept4(listener->native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      int e = errno;
      if (e == EAGAIN || e == EWOULDBLOCK || e == EINTR || e == ECONNABORTED) continue;
      JVQ_ERROR(kTarget, "Couldn't get client: {}", os_error_debug(e));
      continue;
    }
    UnixSocket socket(ex);
    boost::system::error_code aec;
    socket.assign(asio::local::stream_protocol(), fd, aec);
    if (aec) {
      ::close(fd);
      JVQ_ERROR(kTarget, "Couldn't get client: {}", aec.message());
      continue;
    }
    IpcConnection conn(std::move(socket));
    if (!authorize_ipc_peer(conn, postfix, auth)) continue;
    asio::co_spawn(ex, serve_ipc_connection(std::move(conn), postfix, ctx), asio::detached);
  }
}

jvq_common::Error start_ipc_server(std::string postfix, const IpcServices& services) {
  std::optional<asio::io_context> io;
  std::optional<asio::thread_pool> pool;
  try {
    io.emplace(1);
    pool.emplace(services.blocking_threads ? services.blocking_threads : 1);
  } catch (const std::exception&) {
    JVQ_ERROR(kTarget, "Failed building the Runtime");
    jvq_common::log::flush();
    std::abort();
  }
  HandlerContext ctx;
  ctx.automation = services.automation.get();
  ctx.process = services.process.get();
  ctx.rendezvous = services.rendezvous.get();
  ctx.blocking_pool = &*pool;
  jvq_common::Error result;
  asio::co_spawn(*io, accept_ipc_peers(postfix, ctx, services.auth),
                 [&](std::exception_ptr e, jvq_common::Error err) {
                   result = e ? jvq_common::Error("ipc server failed") : std::move(err);
                   io->stop();
                 });
  io->run();
  // Automation requests still running finish first; their completions find the
  // runtime stopped but still there.
  pool->join();
  io.reset();
  return result;
}

}  // namespace ipc
