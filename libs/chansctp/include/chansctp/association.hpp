#pragma once
// The SCTP association under the data channels: start over a datagram connection,
// streams with ordered or unordered, reliable or partially reliable delivery, close.
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "chansctp/clock.hpp"
#include "chansctp/conn.hpp"
#include "chansctp/error.hpp"
#include "chansctp/types.hpp"

namespace chansctp {

// Process-wide mode switch, copied by every association when it is created: true (the
// default) selects the low-latency mode, false the standard congestion-controlled one.
// The WebRTC setup stores it from the option "allow-webrtc-congestion-control".
inline std::atomic<bool> WEBRTC_CONGESTION_CONTROL_OFF{true};

struct SctpAssociationConfig {
  std::shared_ptr<DatagramConn> net_conn;
  std::uint32_t max_receive_buffer_size = 0;  // 0: 1048576
  std::uint32_t max_message_size = 0;         // 0: 65536
  std::string name;                           // log prefix
  std::shared_ptr<Clock> clock;               // null: the steady clock
};

struct SctpAssociationStats {
  std::atomic<std::uint64_t> n_datas{0};
  std::atomic<std::uint64_t> n_sacks{0};
  std::atomic<std::uint64_t> n_t3_timeouts{0};
  std::atomic<std::uint64_t> n_ack_timeouts{0};
  std::atomic<std::uint64_t> n_fast_retrans{0};
};

class SctpAssociation;
class SctpStreamImpl;

struct StreamReadResult {
  std::size_t length = 0;
  PayloadProtocolIdentifier payload_type = PayloadProtocolIdentifier::Unknown;
  // A read of 0 bytes with Unknown is the end of the stream.
  bool end_of_stream() const {
    return length == 0 && payload_type == PayloadProtocolIdentifier::Unknown;
  }
};

class SctpStream {
 public:
  explicit SctpStream(std::shared_ptr<SctpStreamImpl> impl) : impl_(std::move(impl)) {}

  std::uint16_t stream_identifier() const;
  const std::string& name() const;

  // One whole message; ErrShortBuffer (message lost) when it does not fit.
  boost::asio::awaitable<SctpResult<StreamReadResult>> read(std::span<std::uint8_t> buf);
  // Queues one message; waits while the association's send budget is used up.
  boost::asio::awaitable<SctpResult<std::size_t>> write(std::vector<std::uint8_t> message,
                                                        PayloadProtocolIdentifier ppi);
  boost::asio::awaitable<SctpResult<std::size_t>> write(std::span<const std::uint8_t> message,
                                                        PayloadProtocolIdentifier ppi);
  // Shuts both directions and asks the peer to reset the stream.
  boost::asio::awaitable<SctpResult<void>> shutdown();

  void set_reliability(bool unordered, ReliabilityType type, std::uint32_t value);
  std::uint64_t buffered_amount() const;
  std::uint64_t buffered_amount_low() const;
  void set_buffered_amount_low(std::uint64_t threshold);
  // Runs (never under the association lock) when the buffered amount falls to or below
  // the threshold.
  void on_buffered_amount_low(std::function<void()> callback);

 private:
  std::shared_ptr<SctpStreamImpl> impl_;
};

class SctpAssociationHandle {
 public:
  explicit SctpAssociationHandle(std::shared_ptr<SctpAssociation> a);

  const std::string& name() const;
  SctpAssociationState state() const;
  std::uint32_t max_message_size() const;
  void set_max_message_size(std::uint32_t size);
  std::uint64_t bytes_sent() const;
  std::uint64_t bytes_received() const;
  std::size_t inflight_count() const;
  const SctpAssociationStats& stats() const;

  // Opens a stream of ours; ErrStreamAlreadyExist when the identifier is taken.
  [[nodiscard]] SctpResult<std::shared_ptr<SctpStream>> open_stream(
      std::uint16_t stream_identifier, PayloadProtocolIdentifier default_payload_type);
  // The next stream the peer opened, in order; null once the association is closed.
  boost::asio::awaitable<std::shared_ptr<SctpStream>> accept_stream();
  // Closes the connection, then the association. Always succeeds.
  boost::asio::awaitable<void> close();

  std::shared_ptr<SctpAssociation> internal() const { return a_; }

 private:
  std::shared_ptr<SctpAssociation> a_;
};

// Sends INIT and returns once the handshake has ended. The association's tasks run on
// the caller's executor.
boost::asio::awaitable<SctpResult<std::shared_ptr<SctpAssociationHandle>>> start_client_association(
    SctpAssociationConfig config);
// Sends nothing and waits for the peer's INIT (for peers that always initiate).
boost::asio::awaitable<SctpResult<std::shared_ptr<SctpAssociationHandle>>> start_server_association(
    SctpAssociationConfig config);

}  // namespace chansctp
