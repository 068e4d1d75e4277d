#pragma once
// Carrier: what ConnStream asks of the connection under it (framed TCP, WebSocket or
// WebRTC). Each carrier is one class in one file; ConnStream only forwards to it.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "jvq_common/base/error.hpp"
#include "jvq_common/transport/bytes_codec.hpp"
#include "jvq_common/transport/stream_key.hpp"

namespace jvq_common {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Receive outcome: a payload, or nullopt at the end of the stream.
using Frame = std::optional<ByteBuf>;

class WebRtcStream;  // webrtc_carrier.hpp

enum class CarrierKind { None, Tcp, WebSocket, WebRtc };

// What a caller may know of the connection under a stream, whatever carries it.
struct ConnectionInfo {
  CarrierKind kind = CarrierKind::None;  // None: no carrier (a stream moved from)
  // This end's socket address, on framed TCP (direct, through a proxy tunnel or over KCP).
  std::optional<tcp::endpoint> local_addr;
  // The server's address, on WebSocket.
  std::optional<tcp::endpoint> peer_addr;
  // The carrier's channel is TLS of its own (a "wss://" WebSocket).
  bool tls = false;
  // A key exchange secured the stream: a key seals its frames, or a carrier without a
  // key slot was marked secured.
  bool secured = false;
};

class Carrier {
 public:
  virtual ~Carrier() = default;

  // The next payload (nullopt: end of stream).
  virtual asio::awaitable<Result<Frame>> poll_next() = 0;
  // A payload that can be delivered without waiting, if any.
  virtual std::optional<Result<Frame>> poll_buffered() { return std::nullopt; }
  // Sends one payload as one frame / message (sealed when a key is installed).
  virtual asio::awaitable<Result<void>> send_bytes(std::span<const std::uint8_t> payload) = 0;
  // The same for a payload of `size` bytes that `write` puts where they go: a carrier
  // with a frame buffer of its own has them written there and sealed in place, with no
  // buffer or copy of the payload per frame. By default a buffer for send_bytes.
  virtual asio::awaitable<Result<void>> send_written(
      std::size_t size, std::function<void(std::uint8_t*)> write);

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

  virtual ConnectionInfo connection_info() const = 0;
  // The remote description's "fingerprint" value that the DTLS handshake checked the
  // peer's certificate against, as written there, which binds the peer's signed identity
  // to the channel; none before that handshake succeeded and on a carrier without DTLS.
  // What the description says now may be other: it can be set again.
  virtual asio::awaitable<std::optional<std::string>> remote_dtls_fingerprint() {
    co_return std::nullopt;
  }
  // The WebRTC hooks (offer and answer, candidates, the selected pair, fingerprints) on a
  // second handle of the same peer connection, which closes nothing when dropped; null on
  // a carrier without a peer connection, or one that cannot share itself.
  virtual std::unique_ptr<WebRtcStream> webrtc_handle() const;
};

}  // namespace jvq_common
