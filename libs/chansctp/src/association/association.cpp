// Start of an association, its read and write loops, the handle and the stream API.
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include "association/association_internal.hpp"
#include "jvq_common/base/log.hpp"

namespace chansctp {

using Code = SctpError::Code;
using boost::asio::awaitable;
using boost::asio::use_awaitable;

namespace {

// Runs on the association's read strand; the close cancels it there (see read_cancel).
awaitable<void> sctp_read_loop(std::shared_ptr<SctpAssociation> a) {
  // A cancellation ends the pending read and is checked before the next one; it never
  // throws, so the loop always closes the association on its way out.
  co_await boost::asio::this_coro::throw_if_cancelled(false);
  const std::string& name = a->name;
  // Both logs around the loop rely on the reference to a->name, which stays valid because the
  // coroutine owns a shared pointer to the association.
  JVQ_DEBUG(kAssociationTarget, "[{}] read_loop entered", name);
  std::vector<std::uint8_t> buf(SctpAssociation::kReadBufferSize);
  std::shared_ptr<DatagramConn> conn = a->net_conn;
  auto closing = [&]() -> awaitable<bool> {
    co_return (co_await boost::asio::this_coro::cancellation_state).cancelled() !=
        boost::asio::cancellation_type::none;
  };
  for (;;) {
    if (co_await closing()) break;
    auto got = co_await conn->recv(buf);
    if (!got) {
      // A read that fails because the association is being closed is expected, so only other
      // failures are logged as warnings.
      if (!co_await closing())
        JVQ_WARN(kAssociationTarget, "[{}] failed to read packets on net_conn: {}", name,
                 got.error().message);
      break;
    }
    const std::size_t n = *got;
    JVQ_DEBUG(kAssociationTarget, "[{}] recving {} bytes", name, n);
    // The next recv overwrites buf, so the packet gets its own copy before anything taken from it
    // is queued.
    Bytes packet = Bytes::copy_of(std::span<const std::uint8_t>(buf.data(), n));
    a->shared->bytes_received.fetch_add(n, std::memory_order_relaxed);
    bool done;
    {
      std::lock_guard lk(a->mu);
      // True means that a chunk could not be handled or was an ABORT, and the loop ends. Packets
      // that fail to parse or carry a wrong tag give false and the loop reads on.
      done = a->handle_inbound(packet);
    }
    // after_unlock locks mu itself, so it has to follow the block that releases it.
    a->after_unlock();
    if (done) break;
  }
  {
    std::lock_guard lk(a->mu);
    // Either loop may get here first; the later call finds the association closed and returns at
    // once.
    a->close_association_state();
  }
  a->after_unlock();
  JVQ_DEBUG(kAssociationTarget, "[{}] read_loop exited", name);
}

// Each pass collects packets under mu, then serialises and sends them with the lock released, so a
// slow send does not hold up inbound handling. Between passes the loop sleeps until something
// calls wake_write_loop.
awaitable<void> sctp_write_loop(std::shared_ptr<SctpAssociation> a) {
  const std::string& name = a->name;
  JVQ_DEBUG(kAssociationTarget, "[{}] write_loop entered", name);
  std::shared_ptr<DatagramConn> conn = a->net_conn;
  std::vector<std::uint8_t> buf;
  buf.reserve(SctpAssociation::SERIALIZE_BUFFER_SIZE);
  bool done = false;
  while (!done) {
    std::pair<std::vector<Packet>, bool> pass;
    {
      std::lock_guard lk(a->mu);
      // The second member says whether to go on. When it is false the packets of this pass are
      // still sent before the loop ends, which lets a last packet leave.
      pass = a->collect_outbound_packets();
    }
    // Serialising a packet costs about a memcpy and a hardware CRC: it runs here.
    for (const auto& p : pass.first) {
      // Clearing keeps the reserved capacity, so one allocation serves packet after packet.
      buf.clear();
      if (auto r = p.marshal_to(buf); !r) {
        JVQ_WARN(kAssociationTarget, "[{}] failed to serialize a packet: {}", name,
                 r.error().message());
        // Only this packet is given up; the others of the pass are still sent.
        continue;
      }
      auto w = co_await conn->send(buf);
      if (!w) {
        JVQ_WARN(kAssociationTarget, "[{}] failed to write packets on net_conn: {}", name,
                 w.error().message);
        // This does not leave the inner loop: the rest of the pass is still tried, and the check
        // below it ends the outer one.
        done = true;
      } else {
        a->shared->bytes_sent.fetch_add(buf.size(), std::memory_order_relaxed);
      }
    }
    if (!pass.second || done) break;
    // The wake-up channel closes with the association, which ends the loop.
    if (!co_await a->shared->write_loop_wake.wait()) done = true;
  }
  {
    std::lock_guard lk(a->mu);
    // After a failed send this is what stops the reader too: the close emits read_cancel, which
    // ends its pending recv.
    a->close_association_state();
  }
  a->after_unlock();
  JVQ_DEBUG(kAssociationTarget, "[{}] write_loop exited", name);
}

// Both roles share this path: spawn the loops, let a client queue its INIT, then wait for one
// value on handshake_result. A server sends nothing of its own accord and waits for the peer's
// INIT. The value -1 means success, and a value of 0 or more is an SctpError code.
awaitable<SctpResult<std::shared_ptr<SctpAssociationHandle>>> start_association(
    SctpAssociationConfig config, bool client) {
  auto ex = co_await boost::asio::this_coro::executor;
  if (!config.net_conn) co_return sctp_fail(Code::ErrAssociationInitFailed);
  // Without random numbers there is no tag or cookie to use, so the start fails before any loop is
  // spawned.
  auto draws = SctpAssociation::draw();
  if (!draws) co_return sctp_fail(Code::ErrAssociationInitFailed);
  auto a = SctpAssociation::create(config, ex, *draws);
  // The completion handler keeps the signal alive until the loop is done with it.
  boost::asio::co_spawn(a->read_strand, sctp_read_loop(a),
                        boost::asio::bind_cancellation_slot(
                            a->read_cancel->slot(), [sig = a->read_cancel](std::exception_ptr) {}));
  boost::asio::co_spawn(ex, sctp_write_loop(a), boost::asio::detached);
  if (client) {
    // The loops are already running and may be on other threads, so start_client needs the lock.
    std::lock_guard lk(a->mu);
    if (auto r = a->start_client(); !r) co_return std::unexpected(r.error());
  }
  auto handle = std::make_shared<SctpAssociationHandle>(a);
  auto [ec, code] =
      co_await a->handshake_result.async_receive(boost::asio::as_tuple(use_awaitable));
  // An error here comes from the channel itself and not from the handshake, whose failures arrive
  // as codes.
  if (ec) co_return sctp_fail(Code::ErrAssociationHandshakeClosed);
  if (code >= 0) co_return sctp_fail(static_cast<Code>(code));
  co_return handle;
}

}  // namespace

awaitable<SctpResult<std::shared_ptr<SctpAssociationHandle>>> start_client_association(
    SctpAssociationConfig config) {
  return start_association(std::move(config), true);
}

awaitable<SctpResult<std::shared_ptr<SctpAssociationHandle>>> start_server_association(
    SctpAssociationConfig config) {
  return start_association(std::move(config), false);
}

// ---------------------------------------------------------------- handle

SctpAssociationHandle::SctpAssociationHandle(std::shared_ptr<SctpAssociation> a)
    : a_(std::move(a)) {}
const std::string& SctpAssociationHandle::name() const { return a_->name; }
SctpAssociationState SctpAssociationHandle::state() const { return a_->get_state(); }
std::uint32_t SctpAssociationHandle::max_message_size() const {
  return a_->shared->max_message_size.load();
}
void SctpAssociationHandle::set_max_message_size(std::uint32_t size) {
  a_->shared->max_message_size.store(size);
}
std::uint64_t SctpAssociationHandle::bytes_sent() const { return a_->shared->bytes_sent.load(); }
std::uint64_t SctpAssociationHandle::bytes_received() const {
  return a_->shared->bytes_received.load();
}
std::size_t SctpAssociationHandle::inflight_count() const {
  return a_->shared->inflight_count->load();
}
// The reference points into state the association shares, so it must not be used once that state
// is gone.
const SctpAssociationStats& SctpAssociationHandle::stats() const { return a_->shared->stats; }

SctpResult<std::shared_ptr<SctpStream>> SctpAssociationHandle::open_stream(
    std::uint16_t id, PayloadProtocolIdentifier ppi) {
  std::lock_guard lk(a_->mu);
  auto s = a_->open_local_stream(id, ppi);
  if (!s) return std::unexpected(s.error());
  return std::make_shared<SctpStream>(*s);
}

awaitable<std::shared_ptr<SctpStream>> SctpAssociationHandle::accept_stream() {
  auto [ec, s] = co_await a_->accept_queue.async_receive(boost::asio::as_tuple(use_awaitable));
  // Closing the association closes accept_queue, so a waiting caller gets null and should stop
  // accepting.
  if (ec || !s) co_return nullptr;
  co_return std::make_shared<SctpStream>(std::move(s));
}

awaitable<void> SctpAssociationHandle::close() {
  // The state turns Closed before the deferred work runs, and a caller that sees it may
  // drop the handle: the coroutine keeps the association alive and never touches the
  // handle after this line.
  const auto a = a_;
  JVQ_DEBUG(kAssociationTarget, "[{}] closing association..", a->name);
  // The connection is closed before mu is taken, because a lock must not be held while the
  // coroutine is suspended.
  co_await a->net_conn->close();
  {
    std::lock_guard lk(a->mu);
    a->close_association_state();
  }
  a->after_unlock();
}

// ---------------------------------------------------------------- stream

std::uint16_t SctpStream::stream_identifier() const { return impl_->stream_identifier; }
const std::string& SctpStream::name() const { return impl_->name; }
// Only the span is passed on, so the caller keeps buf alive until the awaitable has finished.
awaitable<SctpResult<StreamReadResult>> SctpStream::read(std::span<std::uint8_t> buf) {
  return impl_->read(buf);
}
awaitable<SctpResult<std::size_t>> SctpStream::write(std::vector<std::uint8_t> message,
                                                     PayloadProtocolIdentifier ppi) {
  return impl_->write(Bytes(std::move(message)), ppi);
}
awaitable<SctpResult<std::size_t>> SctpStream::write(std::span<const std::uint8_t> message,
                                                     PayloadProtocolIdentifier ppi) {
  // The copy is made during this call, before the awaitable is returned, so the caller may reuse
  // its buffer while the write is still pending.
  return impl_->write(Bytes::copy_of(message), ppi);
}
awaitable<SctpResult<void>> SctpStream::shutdown() { return impl_->shutdown(); }
void SctpStream::set_reliability(bool unordered, ReliabilityType type, std::uint32_t value) {
  impl_->set_reliability(unordered, type, value);
}
std::uint64_t SctpStream::buffered_amount() const { return impl_->buffered_amount(); }
std::uint64_t SctpStream::buffered_amount_low() const { return impl_->buffered_amount_low(); }
void SctpStream::set_buffered_amount_low(std::uint64_t threshold) {
  impl_->set_buffered_amount_low(threshold);
}
void SctpStream::on_buffered_amount_low(std::function<void()> callback) {
  impl_->on_buffered_amount_low(std::move(callback));
}

}  // namespace chansctp
