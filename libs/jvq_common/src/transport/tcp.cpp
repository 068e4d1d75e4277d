#include "jvq_common/transport/tcp.hpp"
#include "jvq_common/base/error_cause.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "jvq_common/transport/runtime.hpp"
#include "jvq_common/transport/send_now.hpp"
#include "jvq_common/transport/timeout.hpp"
#include "transport/asio_error.hpp"

namespace jvq_common {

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

ConnectionInfo TcpTransport::connection_info() const {
  ConnectionInfo info;
  info.kind = CarrierKind::Tcp;
  info.local_addr = local_addr_;
  info.secured = stream_key_.has_value();
  return info;
}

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
  co_return co_await send_frame_written();
}

asio::awaitable<Result<void>> TcpTransport::send_written(
    std::size_t size, std::function<void(std::uint8_t*)> write) {
  if (failed_) co_return fail(ErrorKind::Io, *failed_);
  const std::size_t tag = stream_key_ ? StreamKey::kTagLen : 0;
  const std::size_t n = size + tag;
  const std::size_t h = frame_header_len(n);
  if (h == 0) co_return fail(ErrorKind::InvalidInput, "Overflow");
  write_buf_.clear();
  std::uint8_t* p = write_buf_.extend(h + n);
  frame_write_header(n, p);
  write(p + h + tag);
  if (stream_key_) stream_key_->seal_in_place(p + h, size);
  co_return co_await send_frame_written();
}

asio::awaitable<Result<void>> TcpTransport::send_frame_written() {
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

// ---- Connection set-up ----

namespace {
std::optional<std::int32_t> parse_i32(std::string_view s) {
  if (!s.empty() && s[0] == '+') {
    s.remove_prefix(1);
    if (s.empty() || s[0] == '-' || s[0] == '+') return std::nullopt;
  }
  std::int32_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

std::vector<std::string_view> split_all(std::string_view s, std::string_view sep) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  for (;;) {
    std::size_t i = s.find(sep, pos);
    if (i == std::string_view::npos) {
      out.push_back(s.substr(pos));
      return out;
    }
    out.push_back(s.substr(pos, i - pos));
    pos = i + sep.size();
  }
}
}  // namespace

Result<tcp::socket> new_reuse_socket(const asio::any_io_executor& ex, const tcp::endpoint& local) {
  tcp::socket s(asio::make_strand(ex));  // the connection's own strand
  boost::system::error_code ec;
  s.open(local.protocol(), ec);
  if (ec) return std::unexpected(io_error(ec));
  s.non_blocking(true, ec);
  if (ec) {
    s.close(ec);
    return std::unexpected(io_error(ec));
  }
  int one = 1;
  (void)::setsockopt(s.native_handle(), SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
  s.set_option(asio::socket_base::reuse_address(true), ec);
  ec.clear();
  s.bind(local, ec);
  if (ec) {
    boost::system::error_code ignored;
    s.close(ignored);
    return std::unexpected(io_error(ec));
  }
  return s;
}

tcp::endpoint unspecified_like(const tcp::endpoint& peer) {
  return peer.address().is_v6() ? tcp::endpoint(asio::ip::address_v6::any(), 0)
                                : tcp::endpoint(asio::ip::address_v4::any(), 0);
}

namespace {
asio::awaitable<Result<void>> connect_socket(tcp::socket& s, tcp::endpoint target) {
  auto [ec] = co_await s.async_connect(target, asio::as_tuple(asio::use_awaitable));
  if (ec) co_return std::unexpected(io_error(ec));
  co_return Result<void>{};
}
}  // namespace

asio::awaitable<Result<tcp::socket>> connect_tcp_timeout(std::uint64_t timeout_ms,
                                                         tcp::endpoint local,
                                                         tcp::endpoint target) {
  auto s = new_reuse_socket(co_await asio::this_coro::executor, local);
  if (!s) co_return std::unexpected(s.error());
  auto r = co_await timeout_after_ms(timeout_ms, connect_socket(*s, target));
  if (!r) co_return std::unexpected(r.error());  // the socket closes on release
  boost::system::error_code ec;
  s->set_option(tcp::no_delay(true), ec);
  co_return std::move(*s);
}

std::optional<asio::ip::address> address_literal(const std::string& host) {
  boost::system::error_code ec;
  auto a = asio::ip::make_address(host, ec);
  if (ec) return std::nullopt;
  return a;
}

namespace {
// Runs on a strand: the resolver's completion and the deadline never run at once.
asio::awaitable<Result<std::vector<tcp::endpoint>>> resolve_on_strand(std::string host,
                                                                      std::uint16_t port,
                                                                      std::uint64_t timeout_ms) {
  // The resolver runs getaddrinfo on a thread of its own and cannot be interrupted,
  // so the look-up is left to finish in the background when the deadline passes.
  struct State {
    explicit State(const asio::any_io_executor& ex) : resolver(ex), timer(ex) {}
    tcp::resolver resolver;
    asio::steady_timer timer;
    std::optional<Result<std::vector<tcp::endpoint>>> result;
  };
  auto strand = co_await asio::this_coro::executor;
  auto st = std::make_shared<State>(strand);
  st->timer.expires_at(deadline_after_ms(timeout_ms));
  st->resolver.async_resolve(host, std::to_string(port), tcp::resolver::flags(),
                             asio::bind_executor(strand, [st](const boost::system::error_code& ec,
                                                              tcp::resolver::results_type rs) {
                               if (ec) {
                                 st->result = std::unexpected(Error(ErrorKind::Io, ec.message()));
                               } else {
                                 std::vector<tcp::endpoint> eps;
                                 for (const auto& e : rs) eps.push_back(e.endpoint());
                                 st->result = std::move(eps);
                               }
                               st->timer.cancel();
                             }));
  auto [ec] = co_await st->timer.async_wait(asio::as_tuple(asio::use_awaitable));
  (void)ec;
  if (st->result) co_return std::move(*st->result);
  st->resolver.cancel();
  co_return std::unexpected(timeout_error());
}
}  // namespace

asio::awaitable<Result<std::vector<tcp::endpoint>>> resolve_host(std::string host,
                                                                 std::uint16_t port,
                                                                 std::uint64_t timeout_ms) {
  // An address literal is its own answer: no trip to the resolver's thread, which a
  // connection to an IP-literal server would otherwise wait for on every connect.
  if (auto literal = address_literal(host))
    co_return std::vector<tcp::endpoint>{tcp::endpoint(*literal, port)};
  asio::any_io_executor here = co_await asio::this_coro::executor;
  asio::any_io_executor strand = asio::make_strand(here);
  auto op = on_strand(strand, resolve_on_strand(std::move(host), port, timeout_ms));
  co_return co_await std::move(op);
}

std::optional<std::pair<std::string, std::uint16_t>> split_socket_target(std::string_view t) {
  std::string_view host, port;
  if (!t.empty() && t[0] == '[') {
    auto i = t.find("]:");
    if (i == std::string_view::npos) return std::nullopt;
    host = t.substr(1, i - 1);
    port = t.substr(i + 2);
  } else {
    auto i = t.rfind(':');
    if (i == std::string_view::npos) return std::nullopt;
    host = t.substr(0, i);
    port = t.substr(i + 1);
    if (host.find(':') != std::string_view::npos) return std::nullopt;
  }
  std::uint16_t p = 0;
  auto [e, ec] = std::from_chars(port.data(), port.data() + port.size(), p);
  if (ec != std::errc() || e != port.data() + port.size() || port.empty()) return std::nullopt;
  return std::pair{std::string(host), p};
}

asio::awaitable<Result<ConnStream>> connect_framed_tcp(std::string target,
                                                       std::optional<tcp::endpoint> local,
                                                       std::uint64_t timeout_ms) {
  auto hp = split_socket_target(target);
  if (!hp) co_return fail(ErrorKind::InvalidInput, "invalid socket address");
  auto addrs = co_await resolve_host(hp->first, hp->second, timeout_ms);
  if (!addrs) co_return std::unexpected(addrs.error());
  auto ex = co_await asio::this_coro::executor;
  for (const auto& addr : *addrs) {
    tcp::endpoint l = local ? *local : unspecified_like(addr);
    auto s = new_reuse_socket(ex, l);
    if (!s) continue;
    auto r = co_await timeout_after_ms(timeout_ms, connect_socket(*s, addr));
    if (!r) continue;
    boost::system::error_code ec;
    s->set_option(tcp::no_delay(true), ec);
    auto le = s->local_endpoint(ec);
    if (ec) co_return std::unexpected(io_error(ec));
    co_return ConnStream(std::make_unique<TcpTransport>(make_tcp_byte_stream(std::move(*s)), le));
  }
  co_return std::unexpected(connect_failed(ErrorKind::Io, "Failed to connect to " + target));
}

std::optional<std::pair<std::string, std::int32_t>> parse_host_port(std::string_view t) {
  if (is_ipv6_with_port(t)) {
    if (t.empty() || t[0] != '[') return std::nullopt;
    auto parts = split_all(t, "]:");
    if (parts.size() != 2) return std::nullopt;
    auto port = parse_i32(parts[1]);
    if (!port || *port <= 0) return std::nullopt;
    return std::pair{std::string(parts[0]) + "]", *port};
  }
  if (t.find(':') == std::string_view::npos) return std::nullopt;
  auto parts = split_all(t, ":");
  if (parts.size() != 2) return std::nullopt;
  auto port = parse_i32(parts[1]);
  if (!port || *port <= 0) return std::nullopt;
  return std::pair{std::string(parts[0]), *port};
}

namespace {
bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// ([hex]{1,4}:{1,2})+[hex]{1,4} over the whole of `s`.
bool hex_groups(std::string_view s) {
  std::size_t i = 0, groups = 0;
  for (;;) {
    std::size_t start = i;
    while (i < s.size() && is_hex(s[i])) ++i;
    std::size_t len = i - start;
    if (len < 1 || len > 4) return false;
    ++groups;
    if (i == s.size()) return groups >= 2;
    std::size_t colons = 0;
    while (i < s.size() && s[i] == ':') ++i, ++colons;
    if (colons < 1 || colons > 2) return false;
  }
}
}  // namespace

// The IPv6 pattern, matched by hand in linear time: the regular expression
//   ^((([a-fA-F0-9]{1,4}:{1,2})+[a-fA-F0-9]{1,4})|(\[([a-fA-F0-9]{1,4}:{1,2})+[a-fA-F0-9]{1,4}\]:\d+))$
// backtracks exponentially on long inputs in std::regex.
bool is_ipv6_with_port(std::string_view text) {
  if (hex_groups(text)) return true;
  if (text.size() < 2 || text[0] != '[') return false;
  auto close = text.find("]:");
  if (close == std::string_view::npos) return false;
  std::string_view digits = text.substr(close + 2);
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  return hex_groups(text.substr(1, close - 1));
}

std::string endpoint_text(const tcp::endpoint& ep) {
  if (ep.address().is_v6())
    return "[" + ep.address().to_string() + "]:" + std::to_string(ep.port());
  return ep.address().to_string() + ":" + std::to_string(ep.port());
}

}  // namespace jvq_common
