#include "client/rendezvous.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <exception>

#include "jvq_common/base/log.hpp"
#include "jvq_common/peer_config/connection_settings.hpp"
#include "jvq_common/transport/message_stream.hpp"
#include "jvq_common/transport/socket_client.hpp"
#include "jvq_common/transport/timeout.hpp"
#include "jvq_common/transport/websocket.hpp"
#include "log_target.hpp"
#include "rendezvous_api/address.hpp"
#include "rendezvous_api/rendezvous_stream.hpp"

namespace client {

namespace {
using jvq_common::fail;
using jvq_common::Frame;
}  // namespace

std::string rendezvous_key_or_builtin(std::string key_text) {
  if (key_text.empty()) return std::string(rendezvous_api::builtin_rendezvous_key());
  return key_text;
}

asio::awaitable<Result<bool>> secure_rendezvous_connection(ConnStream& stream, std::string key_text,
                                                           SecureLimits limits) {
  std::string key = rendezvous_key_or_builtin(std::move(key_text));
  co_return co_await rendezvous_api::secure_key_exchange(stream, std::move(key), true,
                                                 {limits.receive_ms, limits.send_ms});
}

asio::awaitable<Result<void>> secure_rendezvous_unless_websocket(ConnStream& stream,
                                                                 std::string key_text,
                                                                 SecureLimits limits) {
  if (stream.connection_info().tls) co_return Result<void>{};
  auto secured = co_await secure_rendezvous_connection(stream, std::move(key_text), limits);
  if (!secured) co_return std::unexpected(secured.error());
  if (!*secured)
    co_return fail(jvq_common::ErrorKind::InvalidData, std::string(kServerSkippedKeyExchange));
  co_return Result<void>{};
}

asio::awaitable<Result<void>> send_raw_frame(ConnStream& stream,
                                             std::span<const std::uint8_t> bytes) {
  std::optional<jvq_common::StreamKey>* slot = stream.stream_key();
  if (!slot || !*slot) co_return co_await jvq_common::stream_send_bytes(stream, bytes);
  // The key (with its sequence numbers) steps aside for this one frame.
  std::optional<jvq_common::StreamKey> key = std::move(*slot);
  slot->reset();
  auto sent = co_await jvq_common::stream_send_bytes(stream, bytes);
  *stream.stream_key() = std::move(key);
  co_return sent;
}

// ---- health check ----

asio::awaitable<Result<void>> health_check_task(std::string address, std::string token,
                                                std::shared_ptr<StopHandle::Receiver> stop,
                                                HealthCheckLimits limits) {
  using namespace asio::experimental::awaitable_operators;
  using clock = std::chrono::steady_clock;
  auto last_frame = clock::now();
  std::int64_t keep_alive_ms = limits.initial_keep_alive_ms;
  auto closed_by_owner = [&] {
    JVQ_DEBUG(kTarget, "HC connection is closed as controlling connection exits");
    return Result<void>{};
  };

  const std::string target = rendezvous_api::check_port(address);
  auto connected = co_await jvq_common::connect_transport(target, limits.connect_ms,
                                                          jvq_common::transport_policy());
  if (!connected) co_return std::unexpected(connected.error());
  ConnStream& stream = *connected;
  if (stop->stopped()) co_return closed_by_owner();
  std::string key = rendezvous_api::get_rendezvous_key();
  auto secured = co_await secure_rendezvous_unless_websocket(stream, std::move(key), limits.secure);
  if (!secured) co_return std::unexpected(secured.error());

  jvq_common::RendezvousMessage hc;
  hc.mutable_hc().token = token;
  auto sent = co_await jvq_common::stream_send_msg(stream, hc);
  if (!sent) co_return std::unexpected(sent.error());

  const auto tick = std::chrono::milliseconds(limits.tick_ms);
  auto next_tick = clock::now();  // the first tick at once
  for (;;) {
    if (stop->stopped()) co_return closed_by_owner();
    auto woke = co_await (jvq_common::stream_next_budgeted(stream, next_tick) || stop->wait());
    if (woke.index() == 1) continue;  // the stop flag decides
    Result<Frame> frame = std::get<0>(std::move(woke));
    if (!frame && frame.error().kind == jvq_common::ErrorKind::TimedOut) {
      // A tick: whole milliseconds since the last frame against 1.5 times the keep-alive.
      next_tick = clock::now() + tick;
      const std::int64_t silent_ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - last_frame).count();
      if (silent_ms > keep_alive_ms + keep_alive_ms / 2) co_return fail("HC connection is timeout");
      continue;
    }
    last_frame = clock::now();
    if (!frame) co_return std::unexpected(frame.error());
    if (!*frame) co_return fail("Rendezvous connection is reset by the peer");
    if ((*frame)->empty()) {
      auto answered = co_await send_raw_frame(stream, {});
      if (!answered) co_return std::unexpected(answered.error());
      continue;
    }
    auto m = jvq_common::rendezvous_message_parse(
        std::span<const std::uint8_t>((*frame)->data(), (*frame)->size()));
    if (!m) co_return std::unexpected(m.error());
    if (const auto* r = m->register_pk_response(); r && r->keep_alive > 0) {
      keep_alive_ms = static_cast<std::int64_t>(r->keep_alive) * 1000;
      JVQ_INFO(kTarget, "keep_alive: {}ms", keep_alive_ms);
    }
  }
}

std::optional<HealthCheckStop> spawn_health_check(const asio::any_io_executor& ex,
                                                  HealthCheckParams params,
                                                  HealthCheckLimits limits) {
  if (params.request == 0 || params.rendezvous_server.empty() || params.token.empty())
    return std::nullopt;
  auto strand = asio::make_strand(ex);
  auto [handle, receiver] = make_stop_signal(strand);
  auto task = [](std::string address, std::string token, std::shared_ptr<StopHandle::Receiver> stop,
                 HealthCheckLimits limits) -> asio::awaitable<void> {
    auto r =
        co_await health_check_task(std::move(address), std::move(token), std::move(stop), limits);
    if (!r) JVQ_DEBUG(kTarget, "{}", r.error().message);
  };
  asio::co_spawn(strand,
                 task(std::move(params.rendezvous_server), std::move(params.token),
                      std::move(receiver), limits),
                 [](std::exception_ptr e) {
                   if (e) JVQ_DEBUG(kTarget, "health check ended by an exception");
                 });
  return std::move(handle);
}

}  // namespace client
