#include "jvq_common/transport/stream.hpp"

#include <sodium.h>
#include <sys/socket.h>

#include <cerrno>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <mutex>

#include "jvq_common/transport/runtime.hpp"
#include "jvq_common/transport/send_now.hpp"
#include "jvq_common/transport/timeout.hpp"
#include "jvq_common/transport/websocket.hpp"
#include "transport/asio_error.hpp"

namespace jvq_common {

// ---- StreamKey ----

StreamKey::StreamKey(const Key32& key) : key_(key) {}
StreamKey::StreamKey(const Key32& send_key, const Key32& recv_key)
    : key_(send_key), recv_key_(recv_key) {}
StreamKey::~StreamKey() { wipe(); }

StreamKey::StreamKey(StreamKey&& o) noexcept
    : key_(o.key_), send_seq_(o.send_seq_), recv_seq_(o.recv_seq_), recv_key_(o.recv_key_) {
  o.wipe();
}

StreamKey& StreamKey::operator=(StreamKey&& o) noexcept {
  if (this != &o) {
    wipe();
    key_ = o.key_;
    recv_key_ = o.recv_key_;
    send_seq_ = o.send_seq_;
    recv_seq_ = o.recv_seq_;
    o.wipe();
  }
  return *this;
}

void StreamKey::wipe() noexcept {
  sodium_memzero(key_.data(), key_.size());
  if (recv_key_) {
    sodium_memzero(recv_key_->data(), recv_key_->size());
    recv_key_.reset();
  }
}

std::array<std::uint8_t, 24> StreamKey::nonce(std::uint64_t counter) {
  std::array<std::uint8_t, 24> n{};
  for (int i = 0; i < 8; ++i) n[i] = static_cast<std::uint8_t>(counter >> (8 * i));
  return n;
}

void StreamKey::seal_into(std::span<const std::uint8_t> plain, std::uint8_t* out) {
  ++send_seq_;
  auto n = nonce(send_seq_);
  crypto_secretbox_easy(out, plain.data(), plain.size(), n.data(), key_.data());
}

ByteBuf StreamKey::seal(std::span<const std::uint8_t> plain) {
  ByteBuf out;
  seal_into(plain, out.extend(plain.size() + kTagLen));
  return out;
}

Result<void> StreamKey::decrypt_frame(ByteBuf& frame) {
  if (frame.size() <= 1) return {};
  ++recv_seq_;
  if (frame.size() < kTagLen) return fail(ErrorKind::InvalidData, "decryption error");
  auto n = nonce(recv_seq_);
  const Key32& k = recv_key_ ? *recv_key_ : key_;
  // Open into the ciphertext's own position so no byte moves; then drop the tag.
  std::uint8_t* c = frame.data();
  if (crypto_secretbox_open_easy(c + kTagLen, c, frame.size(), n.data(), k.data()) != 0)
    return fail(ErrorKind::InvalidData, "decryption error");
  frame.consume(kTagLen);
  return {};
}

Result<Key32> derive_direction_key(const Key32& shared, std::uint8_t direction,
                                   const KeyTranscript& t) {
  if (t.first_public_key.size() != 32 || t.second_public_key.size() != 32)
    return fail("key exchange transcript has a public key of the wrong length");
  crypto_generichash_state st;
  Key32 out{};
  std::uint8_t le[8];
  for (int i = 0; i < 4; ++i) le[i] = static_cast<std::uint8_t>(t.transcript_value >> (8 * i));
  for (int i = 0; i < 4; ++i) le[4 + i] = static_cast<std::uint8_t>(t.version >> (8 * i));
  bool ok = crypto_generichash_init(&st, shared.data(), shared.size(), out.size()) == 0 &&
            crypto_generichash_update(
                &st, reinterpret_cast<const unsigned char*>(kSessionKeyLabel.data()),
                kSessionKeyLabel.size()) == 0 &&
            crypto_generichash_update(&st, &direction, 1) == 0 &&
            crypto_generichash_update(&st, le, 4) == 0 &&
            crypto_generichash_update(&st, le + 4, 4) == 0 &&
            crypto_generichash_update(&st, t.first_public_key.data(), 32) == 0 &&
            crypto_generichash_update(&st, t.second_public_key.data(), 32) == 0 &&
            crypto_generichash_final(&st, out.data(), out.size()) == 0;
  sodium_memzero(&st, sizeof st);
  if (!ok) {
    sodium_memzero(out.data(), out.size());
    return fail("key derivation failed");
  }
  return out;
}

Result<StreamKey> derive_session_keys(Key32& shared, bool role, const KeyTranscript& t) {
  auto k1 = derive_direction_key(shared, 1, t);
  if (!k1) {
    sodium_memzero(shared.data(), shared.size());
    return std::unexpected(k1.error());
  }
  auto k2 = derive_direction_key(shared, 2, t);
  sodium_memzero(shared.data(), shared.size());
  if (!k2) {
    sodium_memzero(k1->data(), k1->size());
    return std::unexpected(k2.error());
  }
  StreamKey key = role ? StreamKey(*k1, *k2) : StreamKey(*k2, *k1);
  sodium_memzero(k1->data(), k1->size());
  sodium_memzero(k2->data(), k2->size());
  return key;
}

// ---- Byte streams ----

namespace {

class TcpByteStream final : public ByteStream {
 public:
  explicit TcpByteStream(tcp::socket s) : s_(std::move(s)) {}
  asio::awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buf) override {
    auto [ec, n] = co_await s_.async_read_some(asio::buffer(buf.data(), buf.size()),
                                               asio::as_tuple(asio::use_awaitable));
    if (ec == asio::error::eof) co_return std::size_t{0};
    if (ec) co_return std::unexpected(io_error(ec));
    co_return n;
  }
  // Bytes that are there are taken at once, without the trip through the scheduler that
  // completes an asynchronous read. (A frame's first read still takes that trip, so a
  // busy stream lets other work run.)
  asio::awaitable<Result<std::size_t>> read_more(std::span<std::uint8_t> buf) override {
    for (;;) {
      ssize_t got = ::recv(s_.native_handle(), buf.data(), buf.size(), MSG_DONTWAIT);
      if (got >= 0) co_return static_cast<std::size_t>(got);
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK)
        co_return std::unexpected(
            io_error(boost::system::error_code(errno, boost::system::system_category())));
      break;
    }
    co_return co_await read_some(buf);
  }
  asio::awaitable<Result<void>> write_all(std::span<const std::uint8_t> buf) override {
    // Written at once while the socket takes the bytes (send_now); only the rest waits.
    while (!buf.empty()) {
      auto sent = send_now(s_.native_handle(), buf);
      if (!sent)
        co_return std::unexpected(
            io_error(boost::system::error_code(sent.error(), boost::system::system_category())));
      if (*sent == 0) break;
      buf = buf.subspan(*sent);
    }
    if (buf.empty()) co_return Result<void>{};
    auto [ec, n] = co_await asio::async_write(s_, asio::buffer(buf.data(), buf.size()),
                                              asio::as_tuple(asio::use_awaitable));
    (void)n;
    if (ec) co_return std::unexpected(io_error(ec));
    co_return Result<void>{};
  }
  void close() noexcept override {
    boost::system::error_code ec;
    s_.shutdown(tcp::socket::shutdown_both, ec);
    s_.close(ec);
  }
  asio::any_io_executor get_executor() override { return s_.get_executor(); }
  tcp::socket* lowest_layer() override { return &s_; }

 private:
  tcp::socket s_;
};

class PrefixedStream final : public ByteStream {
 public:
  PrefixedStream(std::unique_ptr<ByteStream> inner, ByteBuf prefix)
      : inner_(std::move(inner)), prefix_(std::move(prefix)) {}
  asio::awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buf) override {
    if (!prefix_.empty()) {
      std::size_t n = std::min(buf.size(), prefix_.size());
      std::memcpy(buf.data(), prefix_.data(), n);
      prefix_.consume(n);
      co_return n;
    }
    co_return co_await inner_->read_some(buf);
  }
  asio::awaitable<Result<void>> write_all(std::span<const std::uint8_t> buf) override {
    return inner_->write_all(buf);
  }
  void close() noexcept override { inner_->close(); }
  asio::any_io_executor get_executor() override { return inner_->get_executor(); }
  tcp::socket* lowest_layer() override { return inner_->lowest_layer(); }

 private:
  std::unique_ptr<ByteStream> inner_;
  ByteBuf prefix_;
};

// Frames at least this large are read straight into their own storage.
constexpr std::size_t kLargeFrame = 16 * 1024;
constexpr std::size_t kMinRead = 4 * 1024;

}  // namespace

std::unique_ptr<ByteStream> make_tcp_byte_stream(tcp::socket socket) {
  return std::make_unique<TcpByteStream>(std::move(socket));
}

std::unique_ptr<ByteStream> make_prefixed_stream(std::unique_ptr<ByteStream> inner,
                                                 ByteBuf prefix) {
  if (prefix.empty()) return inner;
  return std::make_unique<PrefixedStream>(std::move(inner), std::move(prefix));
}

// ---- TcpTransport ----

TcpTransport::TcpTransport(std::unique_ptr<ByteStream> socket, tcp::endpoint local_addr,
                           std::size_t max_frame_len)
    : socket_(std::move(socket)), codec_(max_frame_len), local_addr_(local_addr) {
  read_buf_.reserve_more(kInitialBuffer);
  write_buf_.reserve_more(kInitialBuffer);
}

TcpTransport::~TcpTransport() { close(); }

void TcpTransport::close() noexcept {
  if (socket_) socket_->close();
  if (stream_key_) stream_key_->wipe();
}

Result<Frame> TcpTransport::deliver(ByteBuf payload) {
  if (stream_key_) {
    auto r = stream_key_->decrypt_frame(payload);
    if (!r) {
      // A frame that fails authentication ends the stream: otherwise a frame could
      // be dropped or replaced on the wire without the reader noticing.
      errored_ = true;
      if (socket_) socket_->close();
      return std::unexpected(r.error());
    }
  }
  return Frame(std::move(payload));
}

std::optional<Result<Frame>> TcpTransport::decode_step() {
  if (!decodable_) return std::nullopt;
  auto r = codec_.decode(read_buf_);
  if (!r) {
    errored_ = true;
    return Result<Frame>(std::unexpected(r.error()));
  }
  if (*r) {
    std::size_t n = (*r)->size();
    last_large_ =
        n >= kLargeFrame ? std::min(n + frame_header_len(n), FrameCodec::kReadAheadMax) : 0;
    return deliver(std::move(**r));
  }
  if (eof_) {
    if (read_buf_.empty() && !codec_.pending_payload()) {
      errored_ = true;  // ended; every further receive reports the end again
      return Result<Frame>(Frame{});
    }
    errored_ = true;
    return Result<Frame>(fail("bytes remaining on stream"));
  }
  decodable_ = false;
  return std::nullopt;
}

std::optional<Result<Frame>> TcpTransport::poll_buffered() {
  if (errored_ || failed_) return Result<Frame>(Frame{});
  return decode_step();
}

asio::awaitable<Result<Frame>> TcpTransport::poll_next() {
  for (;;) {
    if (errored_ || failed_) co_return Frame{};
    if (auto r = decode_step()) co_return std::move(*r);
    // An abandoned receive reads no further (its bytes stay for the next receive): a
    // read started now could not be cancelled any more.
    if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none)
      co_return fail(ErrorKind::Io, "receive abandoned");
    std::size_t limit;
    auto pending = codec_.pending_payload();
    bool more = false;  // the read continues a frame
    if (pending && *pending >= kLargeFrame) {
      // Read no further than this frame, so that it ends up alone in the buffer
      // and is handed over without a copy.
      std::size_t remaining = *pending - read_buf_.size();
      read_buf_.reserve_more(std::min(remaining, FrameCodec::kReadAheadMax));
      limit = std::min(remaining, read_buf_.spare());
      more = true;
    } else if (!pending && read_buf_.empty() && last_large_ != 0) {
      // After a large frame the next is most likely as large: it is read whole, into
      // storage of its size (that of the last frame, once its reader dropped it),
      // rather than its start into a small buffer to be copied on.
      read_buf_.reserve_more(last_large_);
      limit = last_large_;
    } else {
      if (read_buf_.spare() < kMinRead) read_buf_.reserve_more(kInitialBuffer);
      limit = read_buf_.spare();
    }
    std::size_t before = read_buf_.size();
    std::uint8_t* p = read_buf_.extend(limit);
    std::span<std::uint8_t> into(p, limit);
    Result<std::size_t> n;  // (no co_await inside ?:, see send_bytes)
    if (more)
      n = co_await socket_->read_more(into);
    else
      n = co_await socket_->read_some(into);
    read_buf_.truncate(before + (n ? *n : 0));
    if (!n) {
      // A cancelled read (deadline of a budgeted receive) loses nothing and does not
      // end the stream.
      auto cs = co_await asio::this_coro::cancellation_state;
      if (cs.cancelled() == asio::cancellation_type::none) errored_ = true;
      co_return std::unexpected(n.error());
    }
    if (*n == 0) eof_ = true;
    decodable_ = true;
  }
}

asio::awaitable<Result<void>> TcpTransport::write_out() {
  auto r = co_await socket_->write_all(write_buf_.span());
  write_buf_.clear();
  co_return r;
}

asio::awaitable<Result<void>> TcpTransport::send_bytes(std::span<const std::uint8_t> payload) {
  if (failed_) co_return fail(ErrorKind::Io, *failed_);
  std::size_t tag = stream_key_ ? StreamKey::kTagLen : 0;  // sealing puts it before the text
  std::size_t n = payload.size() + tag;
  std::size_t h = frame_header_len(n);
  if (h == 0) co_return fail(ErrorKind::InvalidInput, "Overflow");
  write_buf_.clear();
  std::uint8_t* p = write_buf_.extend_for_copy(h + tag, payload.size(), payload.data());
  frame_write_header(n, p);
  if (stream_key_)
    stream_key_->seal_into(payload, p + h);
  else if (!payload.empty())
    std::memcpy(p + h, payload.data(), payload.size());
  // (No co_await inside ?: — g++ 12 destroys the temporaries of both arms.)
  Result<void> r;
  if (send_timeout_ms_ == 0)
    r = co_await write_out();
  else
    r = co_await timeout_after_ms(send_timeout_ms_, write_out());
  if (!r) {
    // Part of the frame may be on the wire: a later send would corrupt the stream or
    // repeat the frame, so the stream is finished.
    failed_ = "stream closed after a failed send";
    write_buf_.clear();
    socket_->close();
  }
  co_return r;
}

// ---- ConnStream ----

ConnStream::ConnStream(std::unique_ptr<TcpTransport> t) : v_(std::move(t)) {}
ConnStream::ConnStream(std::unique_ptr<WebSocketTransport> t) : v_(std::move(t)) {}
ConnStream::ConnStream(std::unique_ptr<WebRtcStream> t) : v_(std::move(t)) {}
ConnStream::ConnStream(ConnStream&& o) noexcept : v_(std::move(o.v_)) {}
ConnStream& ConnStream::operator=(ConnStream&& o) noexcept {
  if (this != &o) {
    drop();
    v_ = std::move(o.v_);
  }
  return *this;
}
ConnStream::~ConnStream() { drop(); }

void ConnStream::drop() noexcept {
  if (auto* w = std::get_if<std::unique_ptr<WebRtcStream>>(&v_); w && *w) (*w)->close_async();
  // The transports close their connection and wipe their keys when released.
  v_ = std::unique_ptr<TcpTransport>();
}

TcpTransport* ConnStream::tcp() noexcept {
  auto* p = std::get_if<std::unique_ptr<TcpTransport>>(&v_);
  return p ? p->get() : nullptr;
}
WebSocketTransport* ConnStream::websocket() noexcept {
  auto* p = std::get_if<std::unique_ptr<WebSocketTransport>>(&v_);
  return p ? p->get() : nullptr;
}
WebRtcStream* ConnStream::webrtc() noexcept {
  auto* p = std::get_if<std::unique_ptr<WebRtcStream>>(&v_);
  return p ? p->get() : nullptr;
}

std::optional<StreamKey>* ConnStream::stream_key() noexcept {
  if (auto* t = tcp()) return &t->stream_key();
  if (auto* w = websocket()) return &w->stream_key();
  return nullptr;
}

void ConnStream::set_send_timeout_ms(std::uint64_t ms) {
  if (auto* t = tcp()) t->set_send_timeout_ms(ms);
  if (auto* w = websocket()) w->set_send_timeout_ms(ms);
}

void ConnStream::set_max_frame_len(std::size_t n) {
  if (auto* t = tcp()) t->set_max_frame_len(n);
  if (auto* w = websocket()) w->set_max_message(n);
  if (auto* r = webrtc()) r->set_max_frame_size(n);
}

std::size_t ConnStream::max_frame_len() noexcept {
  if (auto* t = tcp()) return t->max_frame_len();
  if (auto* w = websocket()) return w->max_message();
  if (auto* r = webrtc()) return r->max_frame_size();
  return FrameCodec::kDefaultMaxFrameLen;
}

namespace {
Error closed_stream() { return Error(ErrorKind::Io, "stream is closed"); }
}  // namespace

asio::any_io_executor ConnStream::executor() noexcept {
  if (auto* t = tcp()) return t->socket().get_executor();
  if (auto* w = websocket()) return w->executor();
  return {};
}

namespace {

// The stream operations proper; they run on the connection's strand.
asio::awaitable<Result<Frame>> poll_next_here(ConnStream& s) {
  if (auto* t = s.tcp()) co_return co_await t->poll_next();
  if (auto* w = s.websocket()) co_return co_await w->poll_next();
  if (auto* r = s.webrtc()) co_return co_await r->recv_reassemble();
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
  if (auto* t = s.tcp()) {
    if (auto r = t->poll_buffered()) co_return std::move(*r);
  } else if (auto* w = s.websocket()) {
    if (auto r = w->poll_buffered()) co_return std::move(*r);
  }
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
  if (auto* t = s.tcp()) co_return co_await t->send_bytes(payload);
  if (auto* w = s.websocket()) co_return co_await w->send_bytes(payload);
  if (auto* r = s.webrtc()) co_return co_await r->send_gated(ByteBuf(payload));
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

Result<void> set_key_for_version(ConnStream& s, Key32& session_key, bool role,
                                 const KeyTranscript& transcript) {
  auto wipe = [&] { sodium_memzero(session_key.data(), session_key.size()); };
  std::uint32_t version = transcript.version;
  if (auto* r = s.webrtc()) {
    if (version == 0) {
      r->mark_secured();
      wipe();
      return {};
    }
    wipe();
    if (version == 1) return fail("key exchange version 1 does not apply to WebRTC");
    return fail("unsupported key exchange version " + std::to_string(version));
  }
  std::optional<StreamKey>* slot = s.stream_key();
  if (!slot) {
    wipe();
    return std::unexpected(closed_stream());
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

// ---- WebRTC hook ----

namespace {
std::mutex g_webrtc_mu;
WebRtcConnector g_webrtc;
}  // namespace

void set_webrtc_connector(WebRtcConnector c) {
  std::lock_guard lk(g_webrtc_mu);
  g_webrtc = std::move(c);
}

asio::awaitable<Result<ConnStream>> webrtc_stream_connect(std::string endpoint,
                                                          std::uint64_t timeout_ms, bool relay_only,
                                                          bool want_media) {
  WebRtcConnector c;
  {
    std::lock_guard lk(g_webrtc_mu);
    c = g_webrtc;
  }
  if (!c) co_return fail("WebRTC I/O runtime unavailable");
  auto r = co_await c(std::move(endpoint), timeout_ms, relay_only, want_media);
  if (!r) co_return std::unexpected(r.error());
  if (!*r) co_return fail("WebRTC setup handoff was empty");
  co_return ConnStream(std::move(*r));
}

}  // namespace jvq_common
