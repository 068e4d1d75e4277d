#include "jvq_common/transport/conn_stream.hpp"

#include <sodium.h>

#include <boost/asio/this_coro.hpp>

#include "jvq_common/transport/runtime.hpp"
#include "jvq_common/transport/timeout.hpp"
#include "jvq_common/transport/webrtc_carrier.hpp"

namespace jvq_common {

ConnStream::ConnStream(std::unique_ptr<Carrier> carrier) : carrier_(std::move(carrier)) {}
ConnStream::ConnStream(ConnStream&& o) noexcept : carrier_(std::move(o.carrier_)) {}
ConnStream& ConnStream::operator=(ConnStream&& o) noexcept {
  if (this != &o) {
    drop();
    carrier_ = std::move(o.carrier_);
  }
  return *this;
}
ConnStream::~ConnStream() { drop(); }

void ConnStream::drop() noexcept {
  if (carrier_) carrier_->on_drop();
  // The transports close their connection and wipe their keys when released.
  carrier_.reset();
}

std::unique_ptr<WebRtcStream> Carrier::webrtc_handle() const { return nullptr; }

asio::awaitable<Result<void>> Carrier::send_written(std::size_t size,
                                                    std::function<void(std::uint8_t*)> write) {
  std::vector<std::uint8_t> payload(size);
  write(payload.data());
  co_return co_await send_bytes(payload);
}

ConnectionInfo ConnStream::connection_info() const {
  return carrier_ ? carrier_->connection_info() : ConnectionInfo{};
}

std::unique_ptr<WebRtcStream> ConnStream::webrtc_handle() const {
  return carrier_ ? carrier_->webrtc_handle() : nullptr;
}

std::optional<StreamKey>* ConnStream::stream_key() noexcept {
  return carrier_ ? carrier_->key_slot() : nullptr;
}

void ConnStream::set_send_timeout_ms(std::uint64_t ms) {
  if (carrier_) carrier_->set_send_timeout_ms(ms);
}

void ConnStream::set_max_frame_len(std::size_t n) {
  if (carrier_) carrier_->set_max_frame_len(n);
}

std::size_t ConnStream::max_frame_len() noexcept {
  return carrier_ ? carrier_->max_frame_len() : FrameCodec::kDefaultMaxFrameLen;
}

asio::any_io_executor ConnStream::executor() noexcept {
  return carrier_ ? carrier_->executor() : asio::any_io_executor{};
}

namespace {

Error closed_stream() { return Error(ErrorKind::Io, "stream is closed"); }

// The stream operations proper; they run on the connection's strand.
asio::awaitable<Result<Frame>> poll_next_here(ConnStream& s) {
  if (Carrier* c = s.carrier()) co_return co_await c->poll_next();
  co_return std::unexpected(closed_stream());
}

// Receives into `got`, unless the receive was abandoned before anything arrived.
asio::awaitable<Result<void>> receive_into(ConnStream& s, std::optional<Result<Frame>>& got) {
  auto r = co_await poll_next_here(s);
  auto cs = co_await asio::this_coro::cancellation_state;
  if (r || cs.cancelled() == asio::cancellation_type::none) got = std::move(r);
  co_return Result<void>{};
}

asio::awaitable<Result<Frame>> next_budgeted_here(ConnStream& s,
                                                  std::chrono::steady_clock::time_point deadline) {
  // A payload that is ready wins over an expired deadline.
  if (Carrier* c = s.carrier())
    if (auto r = c->poll_buffered()) co_return std::move(*r);
  // The deadline abandons the wait, not a payload: one that the receive took in as the
  // timer fired is delivered rather than dropped with the losing branch.
  std::optional<Result<Frame>> got;
  auto waited = co_await timeout_at(deadline, receive_into(s, got));
  if (got) co_return std::move(*got);
  if (!waited) co_return std::unexpected(waited.error());
  co_return std::unexpected(closed_stream());  // not reached: a finished receive fills `got`
}

asio::awaitable<Result<void>> send_bytes_here(ConnStream& s,
                                              std::span<const std::uint8_t> payload) {
  if (Carrier* c = s.carrier()) co_return co_await c->send_bytes(payload);
  co_return std::unexpected(closed_stream());
}

asio::awaitable<Result<void>> send_written_here(ConnStream& s, std::size_t size,
                                                std::function<void(std::uint8_t*)> write) {
  if (Carrier* c = s.carrier()) co_return co_await c->send_written(size, std::move(write));
  co_return std::unexpected(closed_stream());
}

}  // namespace

asio::awaitable<Result<Frame>> stream_poll_next(ConnStream& s) {
  return on_strand(s.executor(), poll_next_here(s));
}

asio::awaitable<Result<Frame>> stream_next_budgeted(
    ConnStream& s, std::chrono::steady_clock::time_point deadline) {
  return on_strand(s.executor(), next_budgeted_here(s, deadline));
}

asio::awaitable<Result<void>> stream_send_bytes(ConnStream& s,
                                                std::span<const std::uint8_t> payload) {
  return on_strand(s.executor(), send_bytes_here(s, payload));
}

asio::awaitable<Result<void>> stream_send_written(ConnStream& s, std::size_t size,
                                                  std::function<void(std::uint8_t*)> write) {
  return on_strand(s.executor(), send_written_here(s, size, std::move(write)));
}

Result<void> set_key_for_version(ConnStream& s, Key32& session_key, bool role,
                                 const KeyTranscript& transcript) {
  auto wipe = [&] { sodium_memzero(session_key.data(), session_key.size()); };
  std::uint32_t version = transcript.version;
  Carrier* c = s.carrier();
  if (!c) {
    wipe();
    return std::unexpected(closed_stream());
  }
  std::optional<StreamKey>* slot = c->key_slot();
  if (!slot) {
    // The carrier's own channel is encrypted (WebRTC's DTLS): a version-0 exchange
    // marks it secured, a key to seal frames with does not apply.
    if (version == 0) {
      c->mark_secured();
      wipe();
      return {};
    }
    wipe();
    if (version == 1) return fail("key exchange version 1 does not apply to WebRTC");
    return fail("unsupported key exchange version " + std::to_string(version));
  }
  if (version == 0) {
    StreamKey k(session_key);
    wipe();
    *slot = std::move(k);  // the previous key is wiped by the assignment
    return {};
  }
  if (version == 1) {
    auto k = derive_session_keys(session_key, role, transcript);
    if (!k) return std::unexpected(k.error());
    *slot = std::move(*k);
    return {};
  }
  wipe();
  return fail("unsupported key exchange version " + std::to_string(version));
}

}  // namespace jvq_common
