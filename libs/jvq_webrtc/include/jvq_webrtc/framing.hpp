#pragma once
// Frames of a connection stream over the "bootstrap" data channel: each frame is cut into
// fragments of at most 60000 payload bytes behind a one-byte header (1: more follow,
// 0: the last), written in order on the ordered, reliable channel and joined again on
// the far side. A one-permit send gate keeps concurrent frames from interleaving, and
// three time-outs (connect, gate, send) bound a send.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "jvq_common/base/error.hpp"
#include "jvq_webrtc/data_channel.hpp"

namespace jvq_webrtc {

inline constexpr std::uint8_t FRAG_END = 0;
inline constexpr std::uint8_t FRAG_MORE = 1;
inline constexpr std::size_t FRAGMENT_PAYLOAD_SIZE = 60000;
inline constexpr std::size_t MAX_FRAME_SIZE = 0x3fffffff;
inline constexpr std::size_t READ_WINDOW = 65536;
inline constexpr std::size_t READ_BUFFER_SIZE = 262144;

struct ChannelState {
  enum class Kind : std::uint8_t { Pending, Open, Closed };
  Kind kind = Kind::Pending;
  std::string reason;  // for Closed
};

// A value with change notification: every waiter sees each change.
class ChannelStateCell {
 public:
  explicit ChannelStateCell(boost::asio::any_io_executor) {}
  ChannelState get() const;
  // Closed never changes again.
  void set(ChannelState s);
  // Open: success; Closed: "WebRTC connection closed: " + reason; past the deadline:
  // the timed-out error `timeout_text`.
  boost::asio::awaitable<jvq_common::Result<void>> wait_connected(
      std::optional<std::chrono::steady_clock::time_point> deadline, std::string_view timeout_text);

 private:
  using Token = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;
  mutable std::mutex mu_;
  ChannelState state_;
  std::vector<std::shared_ptr<Token>> waiters_;  // woken once by the next change
};

// A one-permit semaphore whose waiters queue in order and may give up at a deadline.
class SendGate {
 public:
  enum class Outcome : std::uint8_t { Acquired, TimedOut, Closed };
  SendGate() = default;
  boost::asio::awaitable<Outcome> acquire(
      std::optional<std::chrono::steady_clock::time_point> deadline);
  // Without waiting; false when the permit is taken or the gate closed.
  bool try_acquire();
  void release();
  void close();

 private:
  struct Waiter;
  std::mutex mu_;
  bool free_ = true;
  bool closed_ = false;
  std::vector<std::shared_ptr<Waiter>> waiters_;
};

// The part of a WebRTC stream that carries frames.
struct FrameChannel {
  explicit FrameChannel(boost::asio::any_io_executor ex);

  std::uint64_t send_timeout_ms = 0;  // 0: no time-outs
  std::shared_ptr<ChannelStateCell> channel_state;
  // The bootstrap channel, once there is one.
  std::mutex bootstrap_mu;
  std::shared_ptr<DataChannel> bootstrap;
  std::atomic<std::uint64_t> bytes_received{0};
  std::atomic<std::uint64_t> max_frame_size{MAX_FRAME_SIZE};
  // Starts closing the peer connection; `then` runs once the close has returned (it
  // releases a held send-gate permit).
  std::function<void(std::function<void()> then)> close_peer;

  SendGate send_gate;
  // Held across every read of one frame; a receive abandoned between fragments leaves
  // them here for the next one.
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> recv_lock;
  std::vector<std::uint8_t> reassembly;
  std::vector<std::uint8_t> read_buffer;
};

// Adds one received fragment (a non-empty message) to the frame in progress: the whole
// frame once its FRAG_END fragment arrived, nullopt while more are due, or an
// invalid-data error (bad header, empty FRAG_MORE, frame over `max_frame_size`) after
// which `reassembly` is empty.
[[nodiscard]] jvq_common::Result<std::optional<std::vector<std::uint8_t>>> take_fragment(
    std::vector<std::uint8_t>& reassembly, std::span<const std::uint8_t> message,
    std::uint64_t max_frame_size);

// Sends one frame (at most MAX_FRAME_SIZE bytes).
boost::asio::awaitable<jvq_common::Result<void>> webrtc_send_gated(
    std::shared_ptr<FrameChannel> channel, std::span<const std::uint8_t> frame);
// The next frame, or nullopt at the end of the stream.
boost::asio::awaitable<jvq_common::Result<std::optional<std::vector<std::uint8_t>>>>
webrtc_recv_reassemble(std::shared_ptr<FrameChannel> channel);

}  // namespace jvq_webrtc
