#pragma once
// The WebSocket carrier of ConnStream: one binary message per frame, no length
// prefix, TLS layer chosen per host with the fallbacks of the TLS cache.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "jvq_common/transport/carrier.hpp"
#include "jvq_common/transport/conn_stream.hpp"
#include "jvq_common/transport/policy.hpp"
#include "jvq_common/transport/stream_key.hpp"
#include "jvq_common/transport/tls.hpp"

namespace jvq_common {

class WebSocketTransport final : public Carrier {
 public:
  // Beast's defaults would allow 16 MiB only; the peers allow 64 MiB messages.
  static constexpr std::size_t kMaxMessage = 64u << 20;

  struct Impl;
  explicit WebSocketTransport(std::shared_ptr<Impl> impl);
  ~WebSocketTransport() override;

  asio::awaitable<Result<Frame>> poll_next() override;
  std::optional<Result<Frame>> poll_buffered() override;
  asio::awaitable<Result<void>> send_bytes(std::span<const std::uint8_t> payload) override;

  const tcp::endpoint& peer_addr() const;
  // The connection's strand, where every operation on it runs.
  asio::any_io_executor executor() const override;
  std::optional<StreamKey>& stream_key() { return stream_key_; }
  std::uint64_t send_timeout_ms() const { return send_timeout_ms_; }
  void set_send_timeout_ms(std::uint64_t ms) override { send_timeout_ms_ = ms; }
  // The largest message taken from now on (kMaxMessage until then).
  void set_max_message(std::size_t n);
  std::size_t max_message() const noexcept { return max_message_; }
  void close() noexcept;

  // As a carrier of ConnStream a frame is one message.
  void set_max_frame_len(std::size_t n) override { set_max_message(n); }
  std::size_t max_frame_len() const override { return max_message(); }
  std::optional<StreamKey>* key_slot() noexcept override { return &stream_key_; }
  // Kind WebSocket, the server's address, and whether TLS carries it.
  ConnectionInfo connection_info() const override;

 private:
  [[nodiscard]] Result<Frame> on_event(struct WsEvent ev);

  std::shared_ptr<Impl> impl_;
  std::optional<StreamKey> stream_key_;
  std::uint64_t send_timeout_ms_ = 0;
  std::size_t max_message_ = kMaxMessage;
  bool ended_ = false;
  std::optional<std::string> failed_;
};

// Opens a WebSocket ConnStream to a "ws://" or "wss://" URL within `timeout_ms` per
// attempt; of the policy only the TLS fallback counts.
asio::awaitable<Result<ConnStream>> websocket_connect(std::string url, std::uint64_t timeout_ms,
                                                      TransportPolicy policy);
// The same without the TLS fallback. Not a default argument: g++ 12 frees a defaulted
// argument of a coroutine called inside co_await twice.
inline asio::awaitable<Result<ConnStream>> websocket_connect(std::string url,
                                                             std::uint64_t timeout_ms) {
  return websocket_connect(std::move(url), timeout_ms, TransportPolicy{});
}

}  // namespace jvq_common
