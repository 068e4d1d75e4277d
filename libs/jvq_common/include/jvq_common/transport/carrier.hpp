#pragma once
// Carrier: what ConnStream asks of the connection under it (framed TCP, WebSocket or
// WebRTC). Each carrier is one class in one file; ConnStream only forwards to it.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "jvq_common/base/error.hpp"
#include "jvq_common/transport/bytes_codec.hpp"
#include "jvq_common/transport/stream_key.hpp"

namespace jvq_common {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Receive outcome: a payload, or nullopt at the end of the stream.
using Frame = std::optional<ByteBuf>;

class TcpTransport;        // tcp.hpp
class WebSocketTransport;  // websocket.hpp
class WebRtcStream;        // webrtc_carrier.hpp

class Carrier {
 public:
  virtual ~Carrier() = default;

  // The next payload (nullopt: end of stream).
  virtual asio::awaitable<Result<Frame>> poll_next() = 0;
  // A payload that can be delivered without waiting, if any.
  virtual std::optional<Result<Frame>> poll_buffered() { return std::nullopt; }
  // Sends one payload as one frame / message (sealed when a key is installed).
  virtual asio::awaitable<Result<void>> send_bytes(std::span<const std::uint8_t> payload) = 0;

  // Where a key exchange installs the stream's key; null for a carrier that secures its
  // channel itself, which a version-0 exchange only marks secured.
  virtual std::optional<StreamKey>* key_slot() noexcept { return nullptr; }
  virtual void mark_secured() {}

  virtual void set_send_timeout_ms(std::uint64_t) {}
  // The largest payload taken from now on.
  virtual void set_max_frame_len(std::size_t n) = 0;
  virtual std::size_t max_frame_len() const = 0;
  // The connection's strand; null for a carrier on a runtime of its own.
  virtual asio::any_io_executor executor() const { return {}; }
  // Called once as the ConnStream that holds the carrier lets it go, before it is
  // destroyed (which closes a TCP or WebSocket connection by itself).
  virtual void on_drop() noexcept {}

  // The carrier as its own type, for callers that need what only that one offers.
  virtual TcpTransport* as_tcp() noexcept { return nullptr; }
  virtual WebSocketTransport* as_websocket() noexcept { return nullptr; }
  virtual WebRtcStream* as_webrtc() noexcept { return nullptr; }
};

}  // namespace jvq_common
