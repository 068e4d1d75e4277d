#pragma once
// The two TLS implementations, the per-host memory of which one worked, and the
// HTTPS-proxy tunnels over each.
//
// PortableTls is the TLS stack shipped with the program: TLS 1.2/1.3, forward-secret
// AEAD suites only, roots loaded explicitly from the platform bundle. SystemTls stands
// in for the operating system's TLS service: the library's system defaults (default
// verify paths, the broad default suite list) capped at TLS 1.2, as that service is.
// A server can therefore work with one and not the other, which is what the fallback
// chain is for.
#include <boost/asio/ssl/context.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "jvq_common/base/error.hpp"
#include "jvq_common/transport/tcp.hpp"

namespace jvq_common {

struct Proxy;
struct TunnelTarget;

enum class TlsType { Plain, SystemTls, PortableTls };

// Short names of the two implementations in log lines.
inline constexpr const char* kPortableTlsLabel = "portable-tls";
inline constexpr const char* kSystemTlsLabel = "system-tls";
std::string_view tls_type_name(TlsType t);

// Certificate policy of one attempt.
enum class AcceptInvalidCerts { No, Yes, Undecided };

std::string tls_cache_key(std::string_view url);
std::optional<TlsType> cached_tls_type(std::string_view url);
// No unless `insecure_fallback_allowed`; else what the cache holds for the URL's host.
AcceptInvalidCerts cached_accept_invalid_cert(std::string_view url, bool insecure_fallback_allowed);
void upsert_tls_cache(std::string_view url, TlsType type, bool accepted);
void reset_tls_cache();

using TlsContext = std::shared_ptr<asio::ssl::context>;

// Portable TLS settings verifying against the platform roots (SSL_CERT_FILE when set,
// else the system bundle); error when no root certificate loads.
[[nodiscard]] Result<TlsContext> client_config_native_roots();
// Portable TLS settings that accept any server certificate (NoVerifier).
TlsContext client_config_accept_any();
// System TLS settings; `accept_invalid` switches certificate and name checks off.
[[nodiscard]] Result<TlsContext> system_tls_connector(bool accept_invalid);

// Client TLS over `tcp` with server name `host` (SNI for DNS names; IP literals are
// checked as addresses). `verify` checks the chain and the name.
asio::awaitable<Result<std::unique_ptr<ByteStream>>> tls_client_handshake(
    std::unique_ptr<ByteStream> tcp, TlsContext ctx, std::string host, bool verify);

// Whether `name` can be a TLS server name (a DNS name or an IP literal).
bool valid_server_name(std::string_view name);

// HTTPS proxy over the system TLS: one attempt, no fallback.
asio::awaitable<Result<std::unique_ptr<ByteStream>>> https_proxy_connect(
    const Proxy& proxy, tcp::endpoint proxy_addr, std::optional<tcp::endpoint> local_addr,
    std::unique_ptr<ByteStream> stream, const TunnelTarget& target, std::string url,
    AcceptInvalidCerts accept_invalid_certs);

// HTTPS proxy over the portable TLS, with the certificate and implementation fallback.
asio::awaitable<Result<std::unique_ptr<ByteStream>>> https_proxy_connect_portable_tls(
    const Proxy& proxy, tcp::endpoint proxy_addr, std::optional<tcp::endpoint> local_addr,
    const TunnelTarget& target, std::string url, std::unique_ptr<ByteStream> stream,
    bool tls_type_cached, AcceptInvalidCerts accept_invalid_certs,
    AcceptInvalidCerts first_accept_invalid_certs);

}  // namespace jvq_common
