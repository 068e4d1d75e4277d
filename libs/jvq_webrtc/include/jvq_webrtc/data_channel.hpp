#pragma once
// Data channels (RFC 8831, 8832) over one SCTP association: each channel is one SCTP
// stream, opened by a DCEP OPEN that names its label and delivery, and answered by an
// ACK. The DTLS client opens even stream identifiers, the server odd ones, so both ends
// can open channels at once without a clash.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "chansctp/association.hpp"
#include "jvq_common/base/error.hpp"
#include "jvq_common/webrtc/dcep.hpp"
#include "jvq_webrtc/dtls.hpp"

namespace jvq_webrtc {

struct DataChannelOptions {
  std::string label;
  jvq_common::webrtc::DcepChannelType type;  // reliable and ordered by default
  std::uint32_t reliability_parameter = 0;   // retransmissions or milliseconds
  std::string protocol;
};

class DataChannel {
 public:
  DataChannel(std::shared_ptr<chansctp::SctpStream> stream, jvq_common::webrtc::DcepOpen open,
              bool acked);

  const std::string& label() const { return open_.label; }
  const std::string& protocol() const { return open_.protocol; }
  jvq_common::webrtc::DcepChannelType type() const { return open_.channel_type; }
  std::uint32_t reliability_parameter() const { return open_.reliability_parameter; }
  std::uint16_t id() const { return stream_->stream_identifier(); }

  // One whole user message into `buf`; 0 bytes for an empty message or once the stream
  // was reset (the end). DCEP messages are handled here and never returned.
  boost::asio::awaitable<jvq_common::Result<std::size_t>> read(std::span<std::uint8_t> buf);
  // One binary message (an empty one travels as the one-byte "empty binary" form).
  boost::asio::awaitable<jvq_common::Result<void>> write(std::span<const std::uint8_t> message);
  // Resets the stream; the peer reads the end.
  boost::asio::awaitable<void> close();

  std::uint64_t buffered_amount() const { return stream_->buffered_amount(); }
  chansctp::SctpStream& stream() { return *stream_; }

 private:
  void apply_delivery();  // ordered until the peer's ACK, the channel's own delivery after

  std::shared_ptr<chansctp::SctpStream> stream_;
  jvq_common::webrtc::DcepOpen open_;
  std::atomic<bool> acked_;
  std::mutex delivery_mu_;
};

class DataChannelSet : public std::enable_shared_from_this<DataChannelSet> {
 public:
  // Starts accepting the peer's channels on the association's executor.
  static std::shared_ptr<DataChannelSet> create(
      boost::asio::any_io_executor ex, std::shared_ptr<chansctp::SctpAssociationHandle> association,
      DtlsRole role);

  // Opens a channel of ours: sends its OPEN and returns at once (user messages written
  // before the ACK are sent ordered and reliably).
  boost::asio::awaitable<jvq_common::Result<std::shared_ptr<DataChannel>>> open(
      DataChannelOptions options);
  // The next channel the peer opened (its ACK already sent); null once the association
  // has closed.
  boost::asio::awaitable<std::shared_ptr<DataChannel>> accept();

  chansctp::SctpAssociationHandle& association() { return *association_; }

  DataChannelSet(boost::asio::any_io_executor ex,
                 std::shared_ptr<chansctp::SctpAssociationHandle> association, DtlsRole role);

 private:
  boost::asio::awaitable<void> accept_loop();
  boost::asio::awaitable<void> answer(std::shared_ptr<chansctp::SctpStream> stream);

  std::shared_ptr<chansctp::SctpAssociationHandle> association_;
  DtlsRole role_;
  std::mutex mu_;
  std::uint16_t next_id_;
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code,
                                                     std::shared_ptr<DataChannel>)>
      accepted_;
};

}  // namespace jvq_webrtc
