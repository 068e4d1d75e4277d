#include "ipc/server.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#include "ipc/listener.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/base/log_throttle.hpp"
#include "jvq_common/config/paths.hpp"
#include "log_target.hpp"

namespace ipc {

namespace {

std::string os_error_debug(int e) {
  return "Os { code: " + std::to_string(e) + ", message: \"" + std::strerror(e) + "\" }";
}

// A failing accept is retried after a pause that doubles up to a second: the pending
// connection stays in the backlog, so retrying at once (out of descriptors, say) would
// spin a core and flood the log.
constexpr std::chrono::milliseconds kAcceptBackoffFirst{50};
constexpr std::chrono::milliseconds kAcceptBackoffMax{1000};

// Refused connections are taken at this pace once a burst of them is spent: a refused
// peer that connects again at once waits in the backlog instead of keeping the service
// busy, and whatever waits behind it is reached within about a second.
constexpr std::chrono::microseconds kRefusalSpacing{1000};
constexpr int kRefusalBurst = 32;

// The pace of refusals as a virtual schedule: each refusal takes the next slot, no
// earlier than a burst's worth of slots before now.
class RefusalPace {
 public:
  using Clock = std::chrono::steady_clock;
  // Counts one refusal; how long the accept loop waits before it takes the next one.
  Clock::duration on_refusal(Clock::time_point now = Clock::now()) {
    next_ = std::max(next_, now - kRefusalBurst * kRefusalSpacing) + kRefusalSpacing;
    return next_ > now ? next_ - now : Clock::duration::zero();
  }

 private:
  Clock::time_point next_{};
};

jvq_common::LogThrottle& accept_failures() {
  static jvq_common::LogThrottle t(std::chrono::seconds(5));
  return t;
}

jvq_common::LogThrottle& per_uid_refusals() {
  static jvq_common::LogThrottle t(std::chrono::seconds(5));
  return t;
}

// Connections held per peer uid. Shared by the accept loop and the connection tasks,
// which release their slot when they end.
class PeerSlots {
 public:
  explicit PeerSlots(std::size_t limit) : limit_(limit) {}

  class Slot {
   public:
    Slot(std::shared_ptr<PeerSlots> owner, std::uint32_t uid)
        : owner_(std::move(owner)), uid_(uid) {}
    Slot(Slot&& o) noexcept : owner_(std::move(o.owner_)), uid_(o.uid_) {}
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    Slot& operator=(Slot&&) = delete;
    ~Slot() {
      if (owner_) owner_->release(uid_);
    }

   private:
    std::shared_ptr<PeerSlots> owner_;
    std::uint32_t uid_;
  };

  static std::optional<Slot> acquire(const std::shared_ptr<PeerSlots>& self, std::uint32_t uid) {
    std::lock_guard lock(self->mu_);
    auto& n = self->held_[uid];
    if (self->limit_ != 0 && n >= self->limit_) return std::nullopt;
    ++n;
    return Slot(self, uid);
  }
  std::size_t limit() const { return limit_; }

 private:
  void release(std::uint32_t uid) {
    std::lock_guard lock(mu_);
    auto it = held_.find(uid);
    if (it != held_.end() && --it->second == 0) held_.erase(it);
  }

  std::mutex mu_;
  std::map<std::uint32_t, std::size_t> held_;
  std::size_t limit_;
};

// An admitted connection with its slot: the slot lives as long as the task.
asio::awaitable<void> serve_admitted(IpcConnection conn, std::string postfix, HandlerContext& ctx,
                                     std::optional<PeerSlots::Slot> slot) {
  co_await serve_ipc_connection(std::move(conn), std::move(postfix), ctx);
  slot.reset();
}

}  // namespace

ServerLimits ServerLimits::from_environment() {
  ServerLimits limits;
  if (const char* v = std::getenv("QUILLON_IPC_PARTIAL_FRAME_TIMEOUT_MS"); v && *v) {
    std::uint64_t ms = 0;
    auto [end, ec] = std::from_chars(v, v + std::strlen(v), ms);
    if (ec == std::errc() && *end == '\0')
      limits.partial_frame_timeout = std::chrono::milliseconds(ms);
  }
  return limits;
}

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
               "Rejected non-sync data on protected _service IPC channel: postfix={}, "
               "data_kind=Discriminant({}), peer_uid={}",
               postfix, message.index(), optional_form(uid));
      co_return;
    }
    auto outcome = co_await handle_ipc_connection(conn, std::move(message), ctx);
    if (outcome == HandlerOutcome::Finish) co_return;
  }
}

asio::awaitable<jvq_common::Error> accept_ipc_peers(std::string postfix, HandlerContext& ctx,
                                                    PeerAuthOptions auth, ServerLimits limits) {
  auto listener = co_await ipc_bind_listener(postfix);
  if (!listener) co_return listener.error();
  auto ex = co_await asio::this_coro::executor;
  auto slots = std::make_shared<PeerSlots>(limits.connections_per_uid);
  asio::steady_timer pause(ex);
  std::chrono::milliseconds backoff{0};
  RefusalPace refusals;
  for (;;) {
    auto [ec] =
        co_await listener->async_wait(IpcAcceptor::wait_read, asio::as_tuple(asio::use_awaitable));
    if (ec == asio::error::operation_aborted || !listener->is_open())
      co_return jvq_common::Error(jvq_common::ErrorKind::Io, "ipc listener closed");
    // accept4 so that no child process ever inherits a connection.
    int fd = ::accept4(listener->native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      int e = errno;
      if (e == EAGAIN || e == EWOULDBLOCK || e == EINTR || e == ECONNABORTED) continue;
      if (auto count = jvq_common::log_throttle_check(accept_failures()))
        JVQ_ERROR(kTarget, "Couldn't get client: {}{}", os_error_debug(e),
                  jvq_common::throttle_suffix(*count));
      backoff =
          backoff.count() == 0 ? kAcceptBackoffFirst : std::min(2 * backoff, kAcceptBackoffMax);
      pause.expires_after(backoff);
      co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
      continue;
    }
    backoff = std::chrono::milliseconds{0};
    UnixSocket socket(ex);
    boost::system::error_code aec;
    socket.assign(asio::local::stream_protocol(), fd, aec);
    if (aec) {
      ::close(fd);
      JVQ_ERROR(kTarget, "Couldn't get client: {}", aec.message());
      continue;
    }
    IpcConnection conn(std::move(socket));
    conn.set_partial_frame_timeout(limits.partial_frame_timeout);
    const auto uid = ipc_peer_uid(conn);
    std::optional<PeerSlots::Slot> slot =
        uid ? PeerSlots::acquire(slots, *uid) : std::optional<PeerSlots::Slot>();
    bool refused = uid && !slot;
    if (refused) {
      if (auto count = jvq_common::log_throttle_check(per_uid_refusals()))
        JVQ_WARN(
            kTarget,
            "Refused ipc connection over the per-user limit: postfix={}, peer_uid={}, limit={}{}",
            postfix, *uid, slots->limit(), jvq_common::throttle_suffix(*count));
    } else {
      refused = !authorize_ipc_peer(conn, postfix, auth);
    }
    if (refused) {
      conn.close();
      if (auto wait = refusals.on_refusal(); wait > RefusalPace::Clock::duration::zero()) {
        pause.expires_after(wait);
        co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
      }
      continue;
    }
    asio::co_spawn(ex, serve_admitted(std::move(conn), postfix, ctx, std::move(slot)),
                   asio::detached);
  }
}

jvq_common::Error start_ipc_server(std::string postfix, const IpcServices& services) {
  return start_ipc_server(std::move(postfix), services, std::stop_token());
}

jvq_common::Error start_ipc_server(std::string postfix, const IpcServices& services,
                                   std::stop_token stop) {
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
  asio::co_spawn(*io, accept_ipc_peers(postfix, ctx, services.auth, services.limits),
                 [&](std::exception_ptr e, jvq_common::Error err) {
                   result = e ? jvq_common::Error("ipc server failed") : std::move(err);
                   io->stop();
                 });
  {
    // A stop before run() starts makes it return at once.
    std::stop_callback on_stop(stop, [&] { io->stop(); });
    io->run();
  }
  // Automation requests still running finish first; their completions find the
  // runtime stopped but still there.
  pool->join();
  // Destroys the tasks still suspended (the listener, each connection's) and so closes
  // their sockets.
  io.reset();
  return result;
}

}  // namespace ipc
