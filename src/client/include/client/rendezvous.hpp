#pragma once
// Connections to the rendezvous server made by the session client: securing them with
// the signed key exchange, and the health check a controlling session keeps open.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "client/stop_signal.hpp"
#include "jvq_common/base/error.hpp"
#include "jvq_common/transport/stream.hpp"

namespace client {

namespace asio = boost::asio;
using jvq_common::ConnStream;
using jvq_common::Result;

inline constexpr std::string_view kServerSkippedKeyExchange =
    "the rendezvous server did not complete the key exchange";

struct SecureLimits {
  std::uint64_t receive_ms = 18000;  // the server's key exchange message
  std::uint64_t send_ms = 18000;     // our answer
};

// The key text to use: `key_text`, or the build's key when it is empty.
std::string rendezvous_key_or_builtin(std::string key_text);

// Runs the signed key exchange (the build's key for an empty text). true: the stream is
// encrypted; false: the server did not open with a key exchange.
asio::awaitable<Result<bool>> secure_rendezvous_connection(ConnStream& stream, std::string key_text,
                                                           SecureLimits limits = {});

// Secures `stream` unless TLS carries it (a wss:// WebSocket). A plain ws:// WebSocket
// is secured like TCP, since tokens travel over it. A server that does not complete the
// exchange is refused (kServerSkippedKeyExchange).
asio::awaitable<Result<void>> secure_rendezvous_unless_websocket(ConnStream& stream,
                                                                 std::string key_text,
                                                                 SecureLimits limits = {});

// Sends `bytes` as one frame past the stream key (the server's heartbeat is answered
// in clear even on a secured stream).
asio::awaitable<Result<void>> send_raw_frame(ConnStream& stream,
                                             std::span<const std::uint8_t> bytes);

struct HealthCheckParams {
  std::string rendezvous_server;
  std::string token;
  std::int32_t request = 0;  // non-zero asks for the health check
};

struct HealthCheckLimits {
  std::uint64_t connect_ms = 18000;
  std::uint64_t tick_ms = 1000;
  std::int64_t initial_keep_alive_ms = 60000;
  SecureLimits secure;
};

// The session's handle on its health check.
using HealthCheckStop = StopHandle;

// Starts the health check on a strand of `ex` when `params` asks for it and names a
// server and a token; no handle otherwise. The task's error is logged at debug level.
std::optional<HealthCheckStop> spawn_health_check(const asio::any_io_executor& ex,
                                                  HealthCheckParams params,
                                                  HealthCheckLimits limits = {});

// The task itself; run it on the strand `stop` was made for. Ends with success when
// every handle is gone (or one fires), with the reason otherwise.
asio::awaitable<Result<void>> health_check_task(std::string address, std::string token,
                                                std::shared_ptr<StopHandle::Receiver> stop,
                                                HealthCheckLimits limits = {});

}  // namespace client
