#include "jvq_common/transport/tls.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <map>
#include <shared_mutex>

#include "jvq_common/base/log.hpp"
#include "jvq_common/transport/proxy.hpp"
#include "jvq_common/transport/tcp.hpp"
#include "jvq_common/transport/timeout.hpp"

namespace jvq_common {

std::string_view tls_type_name(TlsType t) {
  switch (t) {
    case TlsType::Plain:
      return "Plain";
    case TlsType::SystemTls:
      return "SystemTls";
    case TlsType::PortableTls:
      return "PortableTls";
  }
  return "Plain";
}

// ---- Per-host cache ----

namespace {
struct Cache {
  std::shared_mutex type_mu;
  std::map<std::string, TlsType> types;
  std::shared_mutex accept_mu;
  std::map<std::string, bool> accept;
};
Cache& cache() {
  static Cache c;
  return c;
}
bool plain_url(std::string_view url) {
  return url.starts_with("ws://") || url.starts_with("http://");
}
}  // namespace

std::string tls_cache_key(std::string_view url) {
  auto p = url.find("://");
  std::string_view rest = p == std::string_view::npos ? url : url.substr(p + 3);
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  return std::string(rest.substr(0, rest.find_first_of("/?")));
}

std::optional<TlsType> cached_tls_type(std::string_view url) {
  if (plain_url(url)) return TlsType::Plain;
  auto& c = cache();
  std::shared_lock lk(c.type_mu);
  auto it = c.types.find(tls_cache_key(url));
  if (it == c.types.end()) return std::nullopt;
  return it->second;
}

AcceptInvalidCerts cached_accept_invalid_cert(std::string_view url,
                                              bool insecure_fallback_allowed) {
  if (!insecure_fallback_allowed) return AcceptInvalidCerts::No;
  if (plain_url(url)) return AcceptInvalidCerts::No;
  auto& c = cache();
  std::shared_lock lk(c.accept_mu);
  auto it = c.accept.find(tls_cache_key(url));
  if (it == c.accept.end()) return AcceptInvalidCerts::Undecided;
  return it->second ? AcceptInvalidCerts::Yes : AcceptInvalidCerts::No;
}

void upsert_tls_cache(std::string_view url, TlsType type, bool accepted) {
  if (plain_url(url)) return;
  auto& c = cache();
  std::string key = tls_cache_key(url);
  {
    std::unique_lock lk(c.type_mu);
    c.types[key] = type;
  }
  std::unique_lock lk(c.accept_mu);
  c.accept[key] = accepted;
}

void reset_tls_cache() {
  auto& c = cache();
  {
    std::unique_lock lk(c.type_mu);
    c.types.clear();
  }
  std::unique_lock lk(c.accept_mu);
  c.accept.clear();
}

// ---- TLS byte stream ----

namespace {

std::string ssl_error_text(const boost::system::error_code& ec) {
  std::string s = ec.message();
  if (ec.category() == asio::error::get_ssl_category()) {
    // Add the verification reason when it was a certificate failure.
    if (ERR_GET_REASON(static_cast<unsigned long>(ec.value())) == SSL_R_CERTIFICATE_VERIFY_FAILED)
      s += " (certificate verify failed)";
  }
  return s;
}

class TlsByteStream final : public ByteStream {
 public:
  TlsByteStream(tcp::socket s, TlsContext ctx) : ctx_(std::move(ctx)), s_(std::move(s), *ctx_) {}
  asio::ssl::stream<tcp::socket>& stream() { return s_; }

  asio::awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buf) override {
    auto [ec, n] = co_await s_.async_read_some(asio::buffer(buf.data(), buf.size()),
                                               asio::as_tuple(asio::use_awaitable));
    // A peer that closes without close_notify ends the stream like a plain close.
    if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated)
      co_return std::size_t{0};
    if (ec) co_return fail(ErrorKind::Io, ssl_error_text(ec));
    co_return n;
  }
  asio::awaitable<Result<void>> write_all(std::span<const std::uint8_t> buf) override {
    auto [ec, n] = co_await asio::async_write(s_, asio::buffer(buf.data(), buf.size()),
                                              asio::as_tuple(asio::use_awaitable));
    (void)n;
    if (ec) co_return fail(ErrorKind::Io, ssl_error_text(ec));
    co_return Result<void>{};
  }
  void close() noexcept override {
    boost::system::error_code ec;
    s_.lowest_layer().shutdown(tcp::socket::shutdown_both, ec);
    s_.lowest_layer().close(ec);
  }
  asio::any_io_executor get_executor() override { return s_.get_executor(); }
  tcp::socket* lowest_layer() override { return &s_.next_layer(); }

 private:
  TlsContext ctx_;
  asio::ssl::stream<tcp::socket> s_;
};

bool valid_dns_name(std::string_view n) {
  if (n.empty() || n.size() > 253) return false;
  if (n.back() == '.') n.remove_suffix(1);
  std::size_t start = 0;
  bool all_numeric_last = false;
  while (start <= n.size()) {
    auto dot = n.find('.', start);
    auto label =
        n.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
      return false;
    all_numeric_last = true;
    for (char c : label) {
      bool digit = c >= '0' && c <= '9';
      if (!digit) all_numeric_last = false;
      if (!(digit || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_'))
        return false;
    }
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return !all_numeric_last;
}

}  // namespace

bool valid_server_name(std::string_view name) {
  if (valid_dns_name(name)) return true;
  boost::system::error_code ec;
  asio::ip::make_address(std::string(name), ec);
  return !ec;
}

asio::awaitable<Result<std::unique_ptr<ByteStream>>> tls_client_handshake(
    std::unique_ptr<ByteStream> tcp_stream, TlsContext ctx, std::string host, bool verify) {
  tcp::socket* socket = tcp_stream->lowest_layer();
  if (!socket) co_return fail(ErrorKind::InvalidInput, "TLS needs a TCP connection");
  auto tls = std::make_unique<TlsByteStream>(std::move(*socket), std::move(ctx));
  SSL* ssl = tls->stream().native_handle();
  boost::system::error_code ec;
  auto ip = asio::ip::make_address(host, ec);
  if (ec) {
    SSL_set_tlsext_host_name(ssl, host.c_str());
    if (verify) SSL_set1_host(ssl, host.c_str());
  } else if (verify) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), ip.to_string().c_str());
  }
  auto [hec] = co_await tls->stream().async_handshake(asio::ssl::stream_base::client,
                                                      asio::as_tuple(asio::use_awaitable));
  if (hec) {
    std::string text = ssl_error_text(hec);
    long vr = SSL_get_verify_result(ssl);
    if (vr != X509_V_OK) text += ": " + std::string(X509_verify_cert_error_string(vr));
    co_return fail(ErrorKind::Io, text);
  }
  co_return std::unique_ptr<ByteStream>(std::move(tls));
}

// ---- HTTPS proxy ----

namespace {

constexpr const char* kHttpsProxyLog = "jvq_common::proxy";

asio::awaitable<Result<std::unique_ptr<ByteStream>>> open_or_take(
    std::unique_ptr<ByteStream> stream, const Proxy& proxy, tcp::endpoint proxy_addr,
    std::optional<tcp::endpoint> local) {
  if (stream) co_return std::move(stream);
  auto s = co_await connect_tcp_timeout(proxy.timeout_ms,
                                        local ? *local : unspecified_like(proxy_addr), proxy_addr);
  if (!s) co_return std::unexpected(s.error());
  co_return make_tcp_byte_stream(std::move(*s));
}

asio::awaitable<Result<std::unique_ptr<ByteStream>>> system_tls_tunnel(
    std::unique_ptr<ByteStream> conn, const Proxy& proxy, const TunnelTarget& target, bool accept) {
  auto ctx = system_tls_connector(accept);
  if (!ctx)
    co_return std::unexpected(
        to_error(ProxyError::with_text(ProxyError::Kind::SystemTlsError, ctx.error().message)));
  auto tls =
      co_await tls_client_handshake(std::move(conn), *ctx, proxy_host_name(proxy.scheme), !accept);
  if (!tls)
    co_return std::unexpected(
        to_error(ProxyError::with_text(ProxyError::Kind::SystemTlsError, tls.error().message)));
  co_return co_await http_proxy_handshake(std::move(*tls), proxy, target);
}

asio::awaitable<Result<std::unique_ptr<ByteStream>>> portable_tls_tunnel(
    std::unique_ptr<ByteStream> conn, const Proxy& proxy, const TunnelTarget& target, bool accept) {
  std::string name = proxy_host_name(proxy.scheme);
  if (!valid_server_name(name))
    co_return std::unexpected(to_error(
        ProxyError::with_text(ProxyError::Kind::AddressResolutionFailed, "invalid dns name")));
  Result<TlsContext> ctx =
      accept ? Result<TlsContext>(client_config_accept_any()) : client_config_native_roots();
  if (!ctx) co_return std::unexpected(ctx.error());
  auto tls = co_await tls_client_handshake(std::move(conn), *ctx, name, !accept);
  if (!tls) co_return std::unexpected(to_error(ProxyError::io(tls.error())));
  co_return co_await http_proxy_handshake(std::move(*tls), proxy, target);
}

void warn_insecure(std::string_view url) {
  JVQ_WARN(kHttpsProxyLog, "certificate checks are off for {}: allow-insecure-tls-fallback is on", url);
}

}  // namespace

asio::awaitable<Result<std::unique_ptr<ByteStream>>> https_proxy_connect(
    const Proxy& proxy, tcp::endpoint proxy_addr, std::optional<tcp::endpoint> local,
    std::unique_ptr<ByteStream> stream, const TunnelTarget& target, std::string url,
    AcceptInvalidCerts accept_invalid_certs) {
  auto conn = co_await open_or_take(std::move(stream), proxy, proxy_addr, local);
  if (!conn) co_return std::unexpected(conn.error());
  bool accept = accept_invalid_certs == AcceptInvalidCerts::Yes;
  if (accept) warn_insecure(url);
  auto r = co_await timeout_after_ms(proxy.timeout_ms,
                                     system_tls_tunnel(std::move(*conn), proxy, target, accept));
  if (r) upsert_tls_cache(url, TlsType::SystemTls, accept);
  co_return r;
}

asio::awaitable<Result<std::unique_ptr<ByteStream>>> https_proxy_connect_portable_tls(
    const Proxy& proxy, tcp::endpoint proxy_addr, std::optional<tcp::endpoint> local,
    const TunnelTarget& target, std::string url, std::unique_ptr<ByteStream> stream,
    bool tls_type_cached, AcceptInvalidCerts accept_invalid_certs,
    AcceptInvalidCerts first_accept_invalid_certs) {
  auto conn = co_await open_or_take(std::move(stream), proxy, proxy_addr, local);
  if (!conn) co_return std::unexpected(conn.error());
  bool accept = accept_invalid_certs == AcceptInvalidCerts::Yes;
  if (accept) warn_insecure(url);
  auto r = co_await timeout_after_ms(proxy.timeout_ms,
                                     portable_tls_tunnel(std::move(*conn), proxy, target, accept));
  if (r) {
    upsert_tls_cache(url, TlsType::PortableTls, accept);
    co_return r;
  }
  if (is_deadline_elapsed(r.error())) co_return r;
  if (accept_invalid_certs == AcceptInvalidCerts::Undecided) {
    JVQ_WARN(kHttpsProxyLog,
             "Retrying {} for HTTPS proxy server {} with invalid certificates accepted: {}",
             kPortableTlsLabel, url, r.error().message);
    co_return co_await https_proxy_connect_portable_tls(
        proxy, proxy_addr, local, target, url, nullptr, tls_type_cached, AcceptInvalidCerts::Yes,
        first_accept_invalid_certs);
  }
  if (tls_type_cached) {
    JVQ_ERROR(kHttpsProxyLog, "Failed to connect to HTTPS proxy server {}: {}", url, r.error().message);
    co_return r;
  }
  JVQ_WARN(kHttpsProxyLog, "{} failed for HTTPS proxy server {}, trying {}: {}", kPortableTlsLabel, url,
           kSystemTlsLabel, r.error().message);
  co_return co_await https_proxy_connect(proxy, proxy_addr, local, nullptr, target, url,
                                         first_accept_invalid_certs);
}

}  // namespace jvq_common
