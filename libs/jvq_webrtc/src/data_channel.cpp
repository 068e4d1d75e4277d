/*
 * Carries data channels over the streams of one SCTP association. open() takes a stream
 * identifier, sends a DCEP OPEN and returns the channel without waiting for the ACK; accept_loop()
 * and answer() turn streams the peer starts into channels, which accept() hands out. A channel
 * opened here sends reliably and in order until read() sees the ACK or a first user message, and
 * only then switches to the delivery it was opened with. The switch therefore depends on somebody
 * reading the channel.
 */
#include "jvq_webrtc/data_channel.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <optional>

#include <vector>

namespace jvq_webrtc {

namespace asio = boost::asio;
using chansctp::PayloadProtocolIdentifier;
using jvq_common::ErrorKind;
using jvq_common::fail;
using jvq_common::Result;
namespace wr = jvq_common::webrtc;

namespace {

// A value outside the enumeration also ends up as reliable delivery.
chansctp::ReliabilityType reliability_of(wr::DcepReliability r) {
  switch (r) {
    case wr::DcepReliability::Rexmit:
      return chansctp::ReliabilityType::Rexmit;
    case wr::DcepReliability::Timed:
      return chansctp::ReliabilityType::Timed;
    case wr::DcepReliability::Reliable:
      break;
  }
  return chansctp::ReliabilityType::Reliable;
}

// Room for the largest OPEN: its header and a label and protocol of 65535 bytes each.
constexpr std::size_t kLargestOpen = 12 + 2 * 65535;

}  // namespace

// `acked` is true for a channel the peer opened, whose ACK answer() has already sent, and false
// for one of ours, which still waits for it.
DataChannel::DataChannel(std::shared_ptr<chansctp::SctpStream> stream, wr::DcepOpen open,
                         bool acked)
    : stream_(std::move(stream)), open_(std::move(open)), acked_(acked) {
  apply_delivery();
}

// Before the ACK everything stays ordered and reliable, so no message can overtake the OPEN that
// introduces the stream. acked_ is read under the lock, so of two overlapping calls the later one
// cannot put back an outdated setting.
void DataChannel::apply_delivery() {
  std::lock_guard lk(delivery_mu_);
  if (acked_.load())
    stream_->set_reliability(open_.channel_type.unordered,
                             reliability_of(open_.channel_type.reliability),
                             open_.reliability_parameter);
  else
    stream_->set_reliability(false, chansctp::ReliabilityType::Reliable, 0);
}

// Returns the length of the next user message; 0 stands for an empty message as well as for the
// end of the stream. Control messages pass through the caller's buffer too, and the next read
// overwrites them.
asio::awaitable<Result<std::size_t>> DataChannel::read(std::span<std::uint8_t> buf) {
  for (;;) {
    auto r = co_await stream_->read(buf);
    if (!r) co_return fail(ErrorKind::Io, r.error().message());
    if (r->end_of_stream()) co_return 0;
    switch (r->payload_type) {
      case PayloadProtocolIdentifier::Dcep: {
        auto m = wr::parse_dcep(buf.first(r->length));
        if (m && std::holds_alternative<wr::DcepAck>(*m) && !acked_.exchange(true))
          apply_delivery();
        continue;  // a repeated OPEN or a malformed control message changes nothing
      }
      // The filler byte that stands for an empty message is not reported to the caller.
      case PayloadProtocolIdentifier::StringEmpty:
      case PayloadProtocolIdentifier::BinaryEmpty:
        co_return 0;
      default:
        // A user message before the ACK acknowledges the channel as well.
        if (!acked_.exchange(true)) apply_delivery();
        co_return r->length;
    }
  }
}

asio::awaitable<Result<void>> DataChannel::write(std::span<const std::uint8_t> message) {
  static constexpr std::uint8_t kEmpty[1] = {0};
  // Not one conditional expression with a co_await in each arm: g++ 12 then destroys the
  // result of the arm taken twice, and a failed write's error text with it.
  auto payload = message;
  auto ppi = PayloadProtocolIdentifier::Binary;
  // An SCTP message needs at least one byte, so an empty one travels as a single zero byte, marked
  // by its payload identifier.
  if (message.empty()) {
    payload = kEmpty;
    ppi = PayloadProtocolIdentifier::BinaryEmpty;
  }
  auto r = co_await stream_->write(payload, ppi);
  if (!r) co_return fail(ErrorKind::Io, r.error().message());
  co_return Result<void>{};
}

asio::awaitable<void> DataChannel::close() { (void)co_await stream_->shutdown(); }

std::shared_ptr<DataChannelSet> DataChannelSet::create(
    asio::any_io_executor ex, std::shared_ptr<chansctp::SctpAssociationHandle> association,
    DtlsRole role) {
  auto set = std::make_shared<DataChannelSet>(ex, std::move(association), role);
  asio::co_spawn(ex, set->accept_loop(), asio::detached);
  return set;
}

// The DTLS client numbers its streams 0, 2, 4 and the server 1, 3, 5, so both ends can open
// channels without agreeing on identifiers first.
DataChannelSet::DataChannelSet(asio::any_io_executor ex,
                               std::shared_ptr<chansctp::SctpAssociationHandle> association,
                               DtlsRole role)
    : association_(std::move(association)),
      role_(role),
      next_id_(role == DtlsRole::Client ? 0 : 1),
      accepted_(ex, 64) {}

asio::awaitable<Result<std::shared_ptr<DataChannel>>> DataChannelSet::open(
    DataChannelOptions options) {
  wr::DcepOpen open{options.type, 0, options.reliability_parameter, std::move(options.label),
                    std::move(options.protocol)};
  auto bytes = wr::encode_dcep(open);
  if (!bytes) co_return std::unexpected(bytes.error());
  std::shared_ptr<chansctp::SctpStream> stream;
  {
    std::lock_guard lk(mu_);
    while (!stream) {
      // The last identifiers handed out are 65532 for the client and 65533 for the server.
      // Stopping there also keeps the 16-bit counter from wrapping round to 0 or 1.
      if (next_id_ > 65533)
        co_return fail(ErrorKind::Other, "no data-channel stream identifier left");
      // A refused identifier is skipped: if 0 fails, the next round tries 2.
      auto s = association_->open_stream(next_id_, PayloadProtocolIdentifier::Binary);
      next_id_ = static_cast<std::uint16_t>(next_id_ + 2);
      if (s) stream = *s;
    }
  }
  // Made before the OPEN is written, because the constructor sets the stream to ordered, reliable
  // delivery.
  auto channel = std::make_shared<DataChannel>(stream, std::move(open), false);
  auto w = co_await stream->write(std::move(*bytes), PayloadProtocolIdentifier::Dcep);
  if (!w) co_return fail(ErrorKind::Io, w.error().message());
  co_return channel;
}

asio::awaitable<std::shared_ptr<DataChannel>> DataChannelSet::accept() {
  auto [ec, channel] = co_await accepted_.async_receive(asio::as_tuple(asio::use_awaitable));
  if (ec) co_return nullptr;
  co_return channel;
}

// Holds the set through `self` until the association yields no further stream. Closing accepted_
// then makes a waiting accept() return null.
asio::awaitable<void> DataChannelSet::accept_loop() {
  auto self = shared_from_this();
  auto ex = co_await asio::this_coro::executor;
  // Each stream gets a coroutine of its own, so a peer that is slow with one OPEN does not hold up
  // the other streams.
  while (auto stream = co_await association_->accept_stream())
    asio::co_spawn(ex, self->answer(std::move(stream)), asio::detached);
  accepted_.close();
}

asio::awaitable<void> DataChannelSet::answer(std::shared_ptr<chansctp::SctpStream> stream) {
  std::vector<std::uint8_t> buf(kLargestOpen);
  auto r = co_await stream->read(buf);
  std::optional<wr::DcepOpen> opened;
  if (r && !r->end_of_stream() && r->payload_type == PayloadProtocolIdentifier::Dcep) {
    auto m = wr::parse_dcep(std::span<const std::uint8_t>(buf.data(), r->length));
    if (m && std::holds_alternative<wr::DcepOpen>(*m))
      opened = std::get<wr::DcepOpen>(std::move(*m));
  }
  if (!opened) {
    // A stream that does not start with an OPEN is no channel: reset it.
    (void)co_await stream->shutdown();
    co_return;
  }
  // The ACK goes out ordered, before anything the channel's own delivery would send.
  stream->set_reliability(false, chansctp::ReliabilityType::Reliable, 0);
  auto ack = wr::encode_dcep(wr::DcepAck{});
  if (!co_await stream->write(std::move(*ack), PayloadProtocolIdentifier::Dcep)) co_return;
  // The constructor switches the stream to the delivery the OPEN asked for, so it has to come
  // after the ACK. The send below waits while accepted_ is full with 64 channels.
  auto channel = std::make_shared<DataChannel>(std::move(stream), std::move(*opened), true);
  (void)co_await accepted_.async_send(boost::system::error_code{}, std::move(channel),
                                      asio::as_tuple(asio::use_awaitable));
}

}  // namespace jvq_webrtc
