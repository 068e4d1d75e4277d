/*
 * Carries messages between callers and one stream of an association. Inbound chunks enter the
 * reassembly queue under queue_mu_, and a message that can be read wakes a reader waiting in
 * read(). Outbound messages are cut into numbered chunks and handed to the association's pending
 * queue, after which its write loop is woken; shutdown() sends a marker the same way. The two
 * shutdown flags gate reads and writes, and the buffered amount grows when a message is split and
 * falls as bytes are released.
 */
#include "stream/stream.hpp"

#include <fmt/format.h>

#include "jvq_common/base/log.hpp"

namespace chansctp {

using Code = SctpError::Code;

// name can still use assoc although assoc_ takes it by move: members are initialised in the order
// the class declares them, and name comes first there.
SctpStreamImpl::SctpStreamImpl(std::shared_ptr<AssociationShared> assoc, const Executor& ex,
                               std::uint16_t id, std::uint32_t mps)
    : name(fmt::format("{}:{}", id, assoc->name)),
      stream_identifier(id),
      max_payload_size(mps),
      assoc_(std::move(assoc)),
      reassembly_queue_(id),
      read_notifier_(ex) {}

void SctpStreamImpl::receive(ChunkPayloadData chunk) {
  bool readable = false;
  {
    std::lock_guard lk(queue_mu_);
    // A chunk that completes no message cannot make one readable, so no reader is woken for it.
    if (!reassembly_queue_.push(std::move(chunk))) return;
    readable = reassembly_queue_.readable();
    JVQ_DEBUG(kStreamTarget, "[{}] reassemblyQueue readable={}", name, readable);
  }
  // A completed message may still have to wait for an earlier sequence number, hence the separate
  // readable test. Notifying outside the lock's scope means a woken reader does not find queue_mu_
  // held by this call.
  if (readable) {
    JVQ_DEBUG(kStreamTarget, "[{}] readNotifier.signal()", name);
    read_notifier_.notify();
    JVQ_DEBUG(kStreamTarget, "[{}] readNotifier.signal() done", name);
  }
}

boost::asio::awaitable<SctpResult<StreamReadResult>> SctpStreamImpl::read(
    std::span<std::uint8_t> buf) {
  for (;;) {
    // The flag is read before the queue: a peer's reset is performed only once every
    // message it sent before has arrived, so complete messages are delivered first,
    // then the end of the stream.
    const bool shut = read_shutdown_.load();
    SctpResult<std::pair<std::size_t, PayloadProtocolIdentifier>> r;
    {
      // The lock ends with this block and is not held over the wait below: receive() needs it to
      // deliver, and the coroutine may resume on a thread that does not own the mutex.
      std::lock_guard lk(queue_mu_);
      r = reassembly_queue_.read(buf);
    }
    if (r) co_return StreamReadResult{r->first, r->second};
    if (r.error() != Code::ErrTryAgain) co_return std::unexpected(r.error());
    // Tests the value loaded before the attempt. A fresh load here could see a shutdown set after
    // the queue was found empty, and end the stream ahead of a message that arrived in between.
    if (shut) co_return StreamReadResult{};
    // A wake-up given since the attempt is kept by the notifier, so none is missed.
    co_await read_notifier_.wait();
  }
}

// All refusals come before the sequence number is taken, so a message refused here leaves no gap
// that would hold up ordered delivery at the peer.
SctpResult<std::vector<ChunkPayloadData>> SctpStreamImpl::split_into_chunks(
    const Bytes& message, PayloadProtocolIdentifier ppi) {
  if (write_shutdown_.load()) return sctp_fail(Code::ErrStreamClosed);
  if (message.size() > assoc_->max_message_size.load())
    return sctp_fail(Code::ErrOutboundPacketTooLarge);
  // The peer would drop it (and only report so), so it is refused here.
  if (stream_identifier >= assoc_->outbound_streams.load())
    return sctp_fail(Code::ErrMaxDataChannelID);
  switch (assoc_->get_state()) {
    case SctpAssociationState::ShutdownAckSent:
    case SctpAssociationState::ShutdownPending:
    case SctpAssociationState::ShutdownReceived:
    case SctpAssociationState::ShutdownSent:
      return sctp_fail(Code::ErrStreamClosed);
    default:
      break;
  }
  // Dcep messages stay ordered whatever the setting. The setting is loaded once, so a concurrent
  // set_reliability() cannot mix ordered and unordered fragments in one message.
  const bool unordered = unordered_.load() && ppi != PayloadProtocolIdentifier::Dcep;
  std::vector<ChunkPayloadData> chunks;
  if (message.empty()) return chunks;  // nothing to send, and the sequence number stays
  // One object is shared by all fragments, so what is recorded in it applies to the whole message.
  auto flags = std::make_shared<MessageFlags>();
  // Taken in one step: writers on other threads must never share a number.
  const std::uint16_t ssn = unordered ? sequence_number_.load() : sequence_number_.fetch_add(1);
  const TimePoint now = assoc_->clock->now();
  // Rounds up: 2500 bytes at 1200 per chunk give 3699 / 1200 = 3 chunks, of 1200, 1200 and 100
  // bytes. max_payload_size must not be zero, for this division and for the loop to advance.
  chunks.reserve((message.size() + max_payload_size - 1) / max_payload_size);
  for (std::size_t off = 0; off < message.size(); off += max_payload_size) {
    std::size_t n = std::min<std::size_t>(max_payload_size, message.size() - off);
    ChunkPayloadData c;
    c.unordered = unordered;
    c.beginning_fragment = off == 0;
    c.ending_fragment = off + n == message.size();
    c.stream_identifier = stream_identifier;
    c.stream_sequence_number = ssn;
    c.payload_type = ppi;
    c.user_data = message.slice(off, n);
    c.since = now;
    c.sent_at = now;
    c.flags = flags;
    chunks.push_back(std::move(c));
  }
  // fetch_add returns the amount before the addition, so the size is added again to log the new
  // total.
  std::uint64_t amount = buffered_amount_.fetch_add(message.size()) + message.size();
  JVQ_TRACE(kStreamTarget, "[{}] bufferedAmount = {}", name, amount);
  return chunks;
}

boost::asio::awaitable<SctpResult<std::size_t>> SctpStreamImpl::write(
    Bytes message, PayloadProtocolIdentifier ppi) {
  auto chunks = split_into_chunks(message, ppi);
  if (!chunks) co_return std::unexpected(chunks.error());
  if (assoc_->get_state() != SctpAssociationState::Established)
    co_return sctp_fail(Code::ErrPayloadDataStateNotExist);
  if (!chunks->empty()) {
    auto r = co_await assoc_->pending_queue.append_message(std::move(*chunks));
    if (!r) co_return std::unexpected(r.error());
    assoc_->wake_write_loop();
  }
  // Counts bytes accepted into the pending queue, not bytes acknowledged; an empty message gives 0
  // without waking the write loop.
  co_return message.size();
}

boost::asio::awaitable<SctpResult<void>> SctpStreamImpl::shutdown() {
  // Both flags are also set by removed(), so a shutdown after removal succeeds without queueing a
  // marker.
  if (read_shutdown_.load() && write_shutdown_.load()) co_return SctpResult<void>{};
  write_shutdown_.store(true);
  if (!read_shutdown_.exchange(true)) read_notifier_.close();
  if (assoc_->get_state() != SctpAssociationState::Established)
    co_return sctp_fail(Code::ErrResetPacketInStateNotExist);
  // The marker has no user data set, which split_into_chunks() never produces: an empty message
  // yields no chunks at all.
  ChunkPayloadData marker;
  marker.stream_identifier = stream_identifier;
  marker.beginning_fragment = marker.ending_fragment = true;
  auto r = co_await assoc_->pending_queue.append_marker(std::move(marker));
  if (!r) co_return std::unexpected(r.error());
  assoc_->wake_write_loop();
  co_return SctpResult<void>{};
}

void SctpStreamImpl::removed() {
  // The flag is set before the notifier closes, so a reader woken by the close finds it true and
  // finishes instead of waiting again. The exchange lets only one of shutdown() and removed()
  // close the notifier.
  if (!read_shutdown_.exchange(true)) read_notifier_.close();
  write_shutdown_.store(true);
}

void SctpStreamImpl::set_reliability(bool unordered, ReliabilityType type, std::uint32_t value) {
  JVQ_DEBUG(kStreamTarget, "[{}] reliability params: ordered={} type={} value={}", name, !unordered,
            display(type), value);
  unordered_.store(unordered);
  reliability_type_.store(static_cast<std::uint8_t>(type));
  reliability_value_.store(value);
}

void SctpStreamImpl::on_buffered_amount_low(std::function<void()> cb) {
  std::lock_guard lk(callback_mu_);
  on_buffered_amount_low_ = std::move(cb);
}

std::function<void()> SctpStreamImpl::release_buffered_amount(std::int64_t n) {
  if (n <= 0) return nullptr;
  const auto un = static_cast<std::uint64_t>(n);
  std::uint64_t from = buffered_amount_.load();
  std::uint64_t now_amount;
  for (;;) {
    // Clamps to zero, since the subtraction is unsigned: taking 500 from 300 would wrap to a huge
    // amount.
    if (from < un) {
      buffered_amount_.store(0);
      now_amount = 0;
      JVQ_ERROR(kStreamTarget, "[{}] released buffer size {} should be <= 0", name, n);
      break;
    }
    // On failure the exchange reloads from, so the clamp test above is repeated against the
    // current amount.
    if (buffered_amount_.compare_exchange_weak(from, from - un)) {
      now_amount = from - un;
      break;
    }
  }
  const std::uint64_t low = buffered_amount_low_.load();
  JVQ_TRACE(kStreamTarget, "[{}] bufferedAmount = {}, from_amount = {}, buffered_amount_low = {}",
            name, now_amount, from, low);
  // Due only on the crossing: with a threshold of 1000, going from 1500 to 900 returns the
  // callback, while going from 900 to 400 does not. The result is a copy, empty when no callback
  // was set.
  if (from > low && now_amount <= low) {
    std::lock_guard lk(callback_mu_);
    return on_buffered_amount_low_;
  }
  return nullptr;
}

}  // namespace chansctp
