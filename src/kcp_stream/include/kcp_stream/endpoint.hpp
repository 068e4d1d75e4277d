#pragma once
// A KCP endpoint: the conversations of one UDP path, fed through two bounded datagram
// channels (input: datagrams from the peer; output: datagrams to send), so it never
// touches a socket itself. Both sides of a path run this same code: one connects, the
// other accepts.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "jvq_common/base/error.hpp"
#include "jvq_common/transport/stream.hpp"
#include "kcp_stream/kcp.hpp"

namespace kcp_stream {

namespace asio = boost::asio;
using jvq_common::Result;

// Every datagram of an endpoint starts with this header (all fields little-endian):
//   offset 0, 1 byte:  version, kEndpointVersion
//   offset 1, 1 byte:  type, PacketType
//   offset 2, 4 bytes: conversation number (the conv of the KCP segments that follow)
//   offset 6, 8 bytes: connect nonce: random, chosen by the connecting side, echoed
//                      by the accept and carried by every later datagram of the
//                      conversation, so an answer or segment of an older attempt
//                      that reuses the number is refused.
// Data datagrams carry KCP segments after it; the others carry nothing.
inline constexpr std::size_t kEndpointHeaderLen = 14;
inline constexpr std::uint8_t kEndpointVersion = 1;

enum class PacketType : std::uint8_t { Connect = 1, Accept = 2, Data = 3, Close = 4 };

struct EndpointHeader {
  PacketType type = PacketType::Data;
  std::uint32_t conv = 0;
  std::uint64_t nonce = 0;
};

// None when the datagram is shorter than the header or has another version or type.
std::optional<EndpointHeader> decode_endpoint_header(std::span<const std::uint8_t> datagram);
void encode_endpoint_header(const EndpointHeader& h, std::uint8_t* out);

// The settings of every conversation; they differ only in congestion control.
KcpSettings default_settings(std::uint32_t conv);
KcpSettings congestion_control_settings(std::uint32_t conv);
using SettingsProvider = std::function<KcpSettings(std::uint32_t conv)>;
SettingsProvider settings_provider_for(bool congestion_control);

using Datagram = std::vector<std::uint8_t>;
using DatagramChannel =
    asio::experimental::concurrent_channel<void(boost::system::error_code, Datagram)>;

// Ends of the two channels; both close when the endpoint goes away.
class DatagramSender {
 public:
  explicit DatagramSender(std::shared_ptr<DatagramChannel> ch) : ch_(std::move(ch)) {}
  // Waits while the channel is full; false once it is closed.
  asio::awaitable<bool> send(Datagram d);
  bool is_open() const { return ch_->is_open(); }

 private:
  std::shared_ptr<DatagramChannel> ch_;
};

// The one receiving end; dropping it closes the channel, so senders learn that nobody
// takes their datagrams any more.
class DatagramReceiver {
 public:
  explicit DatagramReceiver(std::shared_ptr<DatagramChannel> ch) : ch_(std::move(ch)) {}
  DatagramReceiver(DatagramReceiver&&) noexcept = default;
  DatagramReceiver& operator=(DatagramReceiver&&) = delete;
  ~DatagramReceiver() {
    if (ch_) ch_->close();
  }
  // None once the channel is closed.
  asio::awaitable<std::optional<Datagram>> receive();
  // A datagram that is ready now, if any.
  std::optional<Datagram> try_receive();

 private:
  std::shared_ptr<DatagramChannel> ch_;
};

// Datagrams the endpoint refused, by reason.
struct DropCounts {
  std::uint64_t bad_header = 0;  // short, other version or unknown type
  std::uint64_t unknown_conversation = 0;
  std::uint64_t stale_nonce = 0;  // a known conversation number with another nonce
  std::uint64_t unexpected = 0;   // a connect to a side that does not accept, too many pending
  std::uint64_t wrong_conversation = 0;  // KCP segments of another conv than the header's
  std::uint64_t bad_segment = 0;         // KCP segments with a bad length, command or header
  std::uint64_t total() const {
    return bad_header + unknown_conversation + stale_nonce + unexpected + wrong_conversation +
           bad_segment;
  }
};

class KcpEndpoint {
 public:
  // Milliseconds of a monotonic clock; tests inject their own.
  using Clock = std::function<std::uint32_t()>;
  struct Options {
    std::size_t input_capacity = 1024;   // datagrams
    std::size_t output_capacity = 1024;  // datagrams
    bool accept = false;                 // answer connects from the peer
    std::size_t max_pending_accepts = 16;
    Clock clock;  // default: steady clock
  };

  explicit KcpEndpoint(asio::any_io_executor ex);
  KcpEndpoint(asio::any_io_executor ex, Options options);
  // Closes every conversation and both channels; the background tasks end by themselves.
  ~KcpEndpoint();
  KcpEndpoint(const KcpEndpoint&) = delete;
  KcpEndpoint& operator=(const KcpEndpoint&) = delete;

  void set_settings_provider(SettingsProvider provider);
  // Starts the input and timer tasks on the endpoint's executor.
  void start();
  // The output channel's receiving end, once.
  std::optional<DatagramReceiver> take_output_receiver();
  DatagramSender input_sender();

  // Opens a conversation: sends connect packets (again after 250 ms, then each gap 1.5
  // times the last, at most 1 s) until the peer accepts or `timeout` passes.
  asio::awaitable<Result<std::uint32_t>> connect(std::chrono::milliseconds timeout);
  // The next conversation a peer opened (accepting endpoints).
  asio::awaitable<Result<std::uint32_t>> accept();
  // The byte stream of a connected conversation; closing or dropping it closes the
  // conversation. `keep` is held by the stream until it is destroyed.
  [[nodiscard]] Result<std::unique_ptr<jvq_common::ByteStream>> open_stream(
      std::uint32_t conv, std::shared_ptr<void> keep = nullptr);

  DropCounts drops() const;
  // The conversation's congestion control, for tests; none when it does not exist.
  std::optional<bool> congestion_control(std::uint32_t conv) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
  bool output_taken_ = false;
};

}  // namespace kcp_stream
