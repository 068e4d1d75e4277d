#include "jvq_common/transport/websocket.hpp"

#include <openssl/ssl.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "jvq_common/base/log.hpp"
#include "jvq_common/transport/proxy.hpp"
#include "jvq_common/transport/tcp.hpp"
#include "jvq_common/transport/timeout.hpp"

namespace jvq_common {

namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;

namespace {
constexpr const char* kWebSocketLog = "jvq_common::websocket";
}

struct WsEvent {
  enum Type { Binary, Text, End, Failed } type = End;
  ByteBuf data;
  std::string error;
};

// The connection and its reader. The reader runs ahead by at most one message (the
// channel holds none), keeps answering pings and close frames while it reads, and
// lets a deadline abandon a receive without losing the message.
//
// Everything here runs on the connection's strand (`strand`, the socket's executor):
// Beast allows one reader and one writer, and only when their handlers never run at
// once. close() from elsewhere is moved there.
struct WebSocketTransport::Impl : std::enable_shared_from_this<WebSocketTransport::Impl> {
  using Channel = asio::experimental::channel<void(boost::system::error_code, WsEvent)>;
  explicit Impl(const asio::any_io_executor& ex) : strand(ex), events(ex) {}
  virtual ~Impl() = default;
  virtual asio::awaitable<Result<void>> write(std::span<const std::uint8_t> payload) = 0;
  virtual void close_here() noexcept = 0;
  virtual void set_message_max_here(std::size_t n) = 0;
  void close() noexcept {
    asio::dispatch(strand, [self = shared_from_this()] { self->close_here(); });
  }
  // On the strand, like every other use of the stream; the reader checks it at each
  // frame header.
  void set_message_max(std::size_t n) {
    asio::dispatch(strand, [self = shared_from_this(), n] { self->set_message_max_here(n); });
  }
  asio::any_io_executor strand;
  tcp::endpoint peer;
  bool tls = false;  // the messages go through TLS ("wss://")
  Channel events;
};

namespace {

template <class Ws>
struct WsImpl final : WebSocketTransport::Impl {
  template <class... A>
  explicit WsImpl(const asio::any_io_executor& ex, A&&... a)
      : Impl(ex), ws(std::forward<A>(a)...) {}

  asio::awaitable<Result<void>> write(std::span<const std::uint8_t> payload) override {
    ws.binary(true);
    auto [ec, n] = co_await ws.async_write(asio::buffer(payload.data(), payload.size()),
                                           asio::as_tuple(asio::use_awaitable));
    (void)n;
    if (ec) co_return fail(ErrorKind::Io, ec.message());
    co_return Result<void>{};
  }
  void close_here() noexcept override {
    boost::system::error_code ec;
    auto& sock = beast::get_lowest_layer(ws);
    sock.shutdown(tcp::socket::shutdown_both, ec);
    sock.close(ec);
    events.close();
  }
  void set_message_max_here(std::size_t n) override { ws.read_message_max(n); }
  static asio::awaitable<void> read_loop(std::shared_ptr<WsImpl> self) {
    self->ws.control_callback([impl = self.get()](websocket::frame_type kind, beast::string_view) {
      if (kind == websocket::frame_type::close) impl->got_close = true;
    });
    for (;;) {
      beast::flat_buffer buf;
      auto [ec, n] = co_await self->ws.async_read(buf, asio::as_tuple(asio::use_awaitable));
      (void)n;
      WsEvent ev;
      // A close message ends the stream, even when the peer then resets the connection
      // instead of finishing the closing handshake.
      if (ec == websocket::error::closed || (ec && self->got_close)) {
        ev.type = WsEvent::End;
      } else if (ec) {
        ev.type = WsEvent::Failed;
        ev.error = ec.message();
      } else {
        ev.type = self->ws.got_text() ? WsEvent::Text : WsEvent::Binary;
        auto d = buf.data();
        ev.data.append(d.data(), d.size());
      }
      bool last = ev.type == WsEvent::End || ev.type == WsEvent::Failed;
      auto [sec] = co_await self->events.async_send(boost::system::error_code{}, std::move(ev),
                                                    asio::as_tuple(asio::use_awaitable));
      if (sec || last) co_return;
    }
  }
  Ws ws;
  bool got_close = false;  // a close message came in
};

using PlainWs = websocket::stream<tcp::socket>;
using TlsWs = websocket::stream<asio::ssl::stream<tcp::socket>>;

struct WsUrl {
  bool secure = false;
  std::string host;       // for resolution and TLS (no brackets)
  std::string authority;  // Host header: host[:port] as written, without user info
  std::uint16_t port = 80;
  std::string target;  // path and query
};

[[nodiscard]] Result<WsUrl> parse_ws_url(std::string_view url) {
  auto u = parse_proxy_url(url);
  if (!u) return fail("URL error: " + u.error().message);
  WsUrl w;
  if (u->scheme == "wss") {
    w.secure = true;
    w.port = 443;
  } else if (u->scheme != "ws") {
    return fail("URL error: URL scheme not supported");
  }
  if (!u->host || u->host->empty()) return fail("URL error: No host name in the URL");
  w.host = *u->host;
  if (w.host.size() >= 2 && w.host.front() == '[') w.host = w.host.substr(1, w.host.size() - 2);
  w.authority = *u->host;
  if (u->port) {
    w.port = *u->port;
    w.authority += ":" + std::to_string(*u->port);
  }
  std::string_view pq = u->path_and_query;
  w.target = pq.empty() || pq.front() == '?' ? "/" + std::string(pq) : std::string(pq);
  for (char& c : w.target)
    if (c == '\\') c = '/';
  return w;
}

struct AttemptError {
  Error error;
  bool redirect = false;  // an HTTP 3xx answer to the upgrade
  bool fatal = false;     // no fallback (bad URL, connector not buildable)
};

// Only the standard opening-handshake headers: no User-Agent or anything else.
void bare_request(websocket::request_type& req) { req.erase(beast::http::field::user_agent); }

template <class Ws>
void configure(Ws& ws) {
  ws.set_option(websocket::stream_base::decorator(&bare_request));
  ws.read_message_max(WebSocketTransport::kMaxMessage);
  ws.auto_fragment(false);
}

template <class Impl>
asio::awaitable<Result<void>> ws_handshake(Impl& impl, const WsUrl& u, AttemptError& err) {
  websocket::response_type res;
  auto [ec] = co_await impl.ws.async_handshake(res, u.authority, u.target,
                                               asio::as_tuple(asio::use_awaitable));
  if (ec) {
    if (ec == websocket::error::upgrade_declined) {
      unsigned code = res.result_int();
      err.redirect = code >= 300 && code <= 399;
      co_return fail(ErrorKind::Io,
                     "HTTP error: " + std::to_string(code) + " " + std::string(res.reason()));
    }
    co_return fail(ErrorKind::Io, ec.message());
  }
  co_return Result<void>{};
}

asio::awaitable<Result<tcp::socket>> ws_tcp_connect(const WsUrl& u, std::uint64_t timeout_ms) {
  auto addrs = co_await resolve_host(u.host, u.port, timeout_ms);
  if (!addrs) co_return std::unexpected(addrs.error());
  auto ex = co_await asio::this_coro::executor;
  Error last(ErrorKind::Io, "no address for " + u.host);
  for (const auto& a : *addrs) {
    tcp::socket s(asio::make_strand(ex));  // the connection's own strand
    auto [ec] = co_await s.async_connect(a, asio::as_tuple(asio::use_awaitable));
    if (!ec) co_return std::move(s);
    last = Error(ErrorKind::Io, ec.message());
  }
  co_return std::unexpected(last);
}

// One attempt: resolve, connect, TLS (when secure) and the upgrade, then start the
// reader. Runs under the attempt's deadline.
asio::awaitable<Result<std::shared_ptr<WebSocketTransport::Impl>>> connect_once(
    const WsUrl& u, TlsContext ctx, bool verify, std::uint64_t timeout_ms, AttemptError& err) {
  auto sock = co_await ws_tcp_connect(u, timeout_ms);
  if (!sock) co_return std::unexpected(sock.error());
  auto ex = sock->get_executor();
  if (!u.secure) {
    auto impl = std::make_shared<WsImpl<PlainWs>>(ex, std::move(*sock));
    configure(impl->ws);
    auto h = co_await ws_handshake(*impl, u, err);
    if (!h) co_return std::unexpected(h.error());
    boost::system::error_code ec;
    impl->peer = impl->ws.next_layer().remote_endpoint(ec);
    if (ec) co_return fail(ErrorKind::Io, ec.message());
    asio::co_spawn(ex, WsImpl<PlainWs>::read_loop(impl), asio::detached);
    co_return std::shared_ptr<WebSocketTransport::Impl>(impl);
  }
  auto impl = std::make_shared<WsImpl<TlsWs>>(ex, std::move(*sock), *ctx);
  configure(impl->ws);
  SSL* ssl = impl->ws.next_layer().native_handle();
  boost::system::error_code ec;
  auto ip = asio::ip::make_address(u.host, ec);
  if (ec) {
    SSL_set_tlsext_host_name(ssl, u.host.c_str());
    if (verify) SSL_set1_host(ssl, u.host.c_str());
  } else if (verify) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), ip.to_string().c_str());
  }
  auto [hec] = co_await impl->ws.next_layer().async_handshake(asio::ssl::stream_base::client,
                                                              asio::as_tuple(asio::use_awaitable));
  if (hec) {
    std::string text = "TLS error: " + hec.message();
    long vr = SSL_get_verify_result(ssl);
    if (vr != X509_V_OK) text += ": " + std::string(X509_verify_cert_error_string(vr));
    co_return fail(ErrorKind::Io, text);
  }
  auto h = co_await ws_handshake(*impl, u, err);
  if (!h) co_return std::unexpected(h.error());
  impl->peer = impl->ws.next_layer().next_layer().remote_endpoint(ec);
  if (ec) co_return fail(ErrorKind::Io, ec.message());
  impl->tls = true;
  asio::co_spawn(ex, WsImpl<TlsWs>::read_loop(impl), asio::detached);
  co_return std::shared_ptr<WebSocketTransport::Impl>(impl);
}

const char* impl_label(TlsType t) {
  return t == TlsType::SystemTls ? kSystemTlsLabel : kPortableTlsLabel;
}

TlsContext default_connector() {
  auto ctx = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
  boost::system::error_code ec;
  ctx->set_default_verify_paths(ec);
  ctx->set_verify_mode(asio::ssl::verify_peer);
  return ctx;
}

asio::awaitable<Result<ConnStream>> websocket_connect_attempt(
    std::string url, std::uint64_t timeout_ms, TlsType tls_type, AcceptInvalidCerts accept,
    AcceptInvalidCerts first_accept, bool tls_type_cached) {
  auto u = parse_ws_url(url);
  if (!u) co_return std::unexpected(u.error());
  bool accept_any = accept == AcceptInvalidCerts::Yes;
  TlsContext ctx;
  if (u->secure) {
    if (tls_type == TlsType::SystemTls) {
      auto c = system_tls_connector(accept_any);
      if (!c) co_return std::unexpected(c.error());
      ctx = *c;
    } else if (tls_type == TlsType::PortableTls) {
      if (accept_any) {
        ctx = client_config_accept_any();
      } else if (auto c = client_config_native_roots()) {
        ctx = *c;
      } else {
        JVQ_WARN(kWebSocketLog, "Failed to get client config: {}, fallback to default connector",
                 c.error().message);
        ctx = default_connector();
      }
    }
    if (accept_any)
      JVQ_WARN(kWebSocketLog,
               "certificate checks are off for {}: allow-insecure-tls-fallback is on", url);
  }

  AttemptError err;
  Result<std::shared_ptr<WebSocketTransport::Impl>> r = fail("");
  if (u->secure && tls_type == TlsType::Plain) {
    r = fail("URL error: TLS support not compiled in");
  } else {
    r = co_await timeout_after_ms(timeout_ms, connect_once(*u, ctx, !accept_any, timeout_ms, err));
    if (!r && is_deadline_elapsed(r.error()))
      co_return std::unexpected(r.error());
  }
  if (r) {
    upsert_tls_cache(url, tls_type, accept_any);
    auto t = std::make_unique<WebSocketTransport>(std::move(*r));
    t->set_send_timeout_ms(timeout_ms);
    co_return ConnStream(std::move(t));
  }
  const std::string& e = r.error().message;
  if (accept == AcceptInvalidCerts::Undecided && tls_type != TlsType::Plain) {
    JVQ_WARN(kWebSocketLog, "WebSocket connection with {} failed, try accept invalid certs: {}, {}",
             impl_label(tls_type), url, e);
    co_return co_await websocket_connect_attempt(url, timeout_ms, tls_type, AcceptInvalidCerts::Yes,
                                                 first_accept, tls_type_cached);
  }
  if (tls_type == TlsType::PortableTls && !tls_type_cached) {
    JVQ_WARN(kWebSocketLog, "WebSocket connection with {} failed, try {}: {}, {}",
             kPortableTlsLabel, kSystemTlsLabel, url, e);
    co_return co_await websocket_connect_attempt(url, timeout_ms, TlsType::SystemTls, first_accept,
                                                 first_accept, tls_type_cached);
  }
  JVQ_ERROR(kWebSocketLog, "WebSocket connection failed with tls_type {}: {}, {}",
            tls_type_name(tls_type), url, e);
  if (err.redirect)
    co_return fail(ErrorKind::Io, "WebSocket connection failed (" + e +
                                      "). The server may not support WebSocket.");
  co_return fail(ErrorKind::Io, "WebSocket error: " + e);
}

}  // namespace

WebSocketTransport::WebSocketTransport(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
WebSocketTransport::~WebSocketTransport() { close(); }

void WebSocketTransport::close() noexcept {
  if (impl_) impl_->close();
  if (stream_key_) stream_key_->wipe();
}

void WebSocketTransport::set_max_message(std::size_t n) {
  max_message_ = n;
  impl_->set_message_max(n);
}

const tcp::endpoint& WebSocketTransport::peer_addr() const { return impl_->peer; }

ConnectionInfo WebSocketTransport::connection_info() const {
  ConnectionInfo info;
  info.kind = CarrierKind::WebSocket;
  info.peer_addr = impl_->peer;
  info.tls = impl_->tls;
  info.secured = stream_key_.has_value();
  return info;
}

asio::any_io_executor WebSocketTransport::executor() const { return impl_->strand; }

Result<Frame> WebSocketTransport::on_event(WsEvent ev) {
  // The reader runs a message ahead: one it took in before the bound was lowered (by a
  // pre-key receive) is held to the bound all the same, and ends the stream as the
  // reader's own refusal would.
  if ((ev.type == WsEvent::Text || ev.type == WsEvent::Binary) && ev.data.size() > max_message_) {
    ev = WsEvent{WsEvent::Failed, {}, make_error_code(websocket::error::message_too_big).message()};
    impl_->close();
  }
  switch (ev.type) {
    case WsEvent::End:
      ended_ = true;
      return Frame{};
    case WsEvent::Failed:
      ended_ = true;
      JVQ_ERROR(kWebSocketLog, "{}", ev.error);
      return fail(ErrorKind::Io, "WebSocket protocol error: " + ev.error);
    case WsEvent::Text:
      if (stream_key_)
        return fail(ErrorKind::InvalidData,
                    "WebSocket text frame received after encryption was enabled");
      return Frame(std::move(ev.data));
    case WsEvent::Binary:
      if (stream_key_) {
        if (auto r = stream_key_->decrypt_frame(ev.data); !r) {
          // As on TCP: a frame that fails authentication ends the stream.
          ended_ = true;
          impl_->close();
          return std::unexpected(r.error());
        }
      }
      return Frame(std::move(ev.data));
  }
  return Frame{};
}

std::optional<Result<Frame>> WebSocketTransport::poll_buffered() {
  if (ended_ || failed_) return Result<Frame>(Frame{});
  std::optional<Result<Frame>> out;
  impl_->events.try_receive([&](boost::system::error_code ec, WsEvent ev) {
    if (ec) {
      ended_ = true;
      out = Result<Frame>(Frame{});
    } else {
      out = on_event(std::move(ev));
    }
  });
  return out;
}

asio::awaitable<Result<Frame>> WebSocketTransport::poll_next() {
  if (ended_ || failed_) co_return Frame{};
  auto [ec, ev] = co_await impl_->events.async_receive(asio::as_tuple(asio::use_awaitable));
  if (ec) {
    auto cs = co_await asio::this_coro::cancellation_state;
    if (cs.cancelled() != asio::cancellation_type::none)
      co_return fail(ErrorKind::Io, ec.message());
    ended_ = true;
    co_return Frame{};
  }
  co_return on_event(std::move(ev));
}

asio::awaitable<Result<void>> WebSocketTransport::send_bytes(
    std::span<const std::uint8_t> payload) {
  if (failed_) co_return fail(ErrorKind::Io, *failed_);
  ByteBuf sealed;
  std::span<const std::uint8_t> out = payload;
  if (stream_key_) {
    sealed = stream_key_->seal(payload);
    out = sealed.span();
  }
  Result<void> r;
  if (send_timeout_ms_ == 0)
    r = co_await impl_->write(out);
  else
    r = co_await timeout_after_ms(send_timeout_ms_, impl_->write(out));
  if (!r) {
    failed_ = "stream closed after a failed send";
    impl_->close();
  }
  co_return r;
}

asio::awaitable<Result<ConnStream>> websocket_connect(std::string url, std::uint64_t timeout_ms,
                                                      TransportPolicy policy) {
  auto cached = cached_tls_type(url);
  TlsType t = cached.value_or(TlsType::PortableTls);
  AcceptInvalidCerts accept = cached_accept_invalid_cert(url, policy.allow_insecure_tls_fallback);
  co_return co_await websocket_connect_attempt(std::move(url), timeout_ms, t, accept, accept,
                                               cached.has_value());
}

}  // namespace jvq_common
