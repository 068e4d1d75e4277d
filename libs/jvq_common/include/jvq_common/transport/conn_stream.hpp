#pragma once
// ConnStream: one message-oriented connection over framed TCP (direct or through a
// proxy tunnel), WebSocket or WebRTC, with a send time-out and, after a key
// exchange, per-frame secretbox encryption (StreamKey). The carrier under it does the
// work; ConnStream moves each operation onto the connection's strand.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "jvq_common/base/error.hpp"
#include "jvq_common/transport/carrier.hpp"
#include "jvq_common/transport/stream_key.hpp"

namespace jvq_common {

class ConnStream {
 public:
  explicit ConnStream(std::unique_ptr<Carrier> carrier);
  ConnStream(ConnStream&&) noexcept;
  ConnStream& operator=(ConnStream&&) noexcept;
  ~ConnStream();  // drop_stream

  // The carrier; null once the stream was moved from.
  Carrier* carrier() noexcept { return carrier_.get(); }
  // The carrier's (kind None without one).
  ConnectionInfo connection_info() const;
  std::unique_ptr<WebRtcStream> webrtc_handle() const;
  // The key of a TCP or WebSocket stream (null for WebRTC).
  std::optional<StreamKey>* stream_key() noexcept;
  void set_send_timeout_ms(std::uint64_t ms);
  // The largest payload taken from now on: a frame on TCP and WebRTC, a message on
  // WebSocket. One over it fails the receive and ends the stream.
  void set_max_frame_len(std::size_t n);
  std::size_t max_frame_len() noexcept;
  // The connection's strand (null for WebRTC, which runs on a runtime of its own):
  // tasks that use the stream belong there; the stream functions move there anyway.
  asio::any_io_executor executor() noexcept;

 private:
  void drop() noexcept;
  std::unique_ptr<Carrier> carrier_;
};

// Waits for the next payload (nullopt: end of stream).
asio::awaitable<Result<Frame>> stream_poll_next(ConnStream& s);
// The same bounded by `deadline`; a payload already buffered wins over an expired
// deadline, and a payload that arrives as the deadline fires is delivered, never
// dropped. Time-out: "deadline has elapsed".
asio::awaitable<Result<Frame>> stream_next_budgeted(ConnStream& s,
                                                    std::chrono::steady_clock::time_point deadline);
// Sends one payload as one frame / message (sealed when a key is installed).
asio::awaitable<Result<void>> stream_send_bytes(ConnStream& s,
                                                std::span<const std::uint8_t> payload);
// The same for `size` bytes that `write` puts in place, on the connection's strand
// (Carrier::send_written): a TCP stream has them written into its one frame buffer.
asio::awaitable<Result<void>> stream_send_written(ConnStream& s, std::size_t size,
                                                  std::function<void(std::uint8_t*)> write);

// A message that serialises itself (every generated protobuf message does).
template <class M>
concept SerializableMessage = requires(const M& m, std::string* out) {
  { m.SerializeToString(out) } -> std::convertible_to<bool>;
};

template <SerializableMessage M>
asio::awaitable<Result<void>> stream_send_msg(ConnStream& s, const M& msg) {
  std::string bytes;
  if (!msg.SerializeToString(&bytes)) co_return fail("failed to serialize message");
  co_return co_await stream_send_bytes(
      s, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                       bytes.size()));
}

// Installs `session_key` on the stream by the transcript's negotiated version; the key
// is wiped on refusal, and after use.
[[nodiscard]] Result<void> set_key_for_version(ConnStream& s, Key32& session_key, bool role,
                                               const KeyTranscript& transcript);

}  // namespace jvq_common
