#pragma once
// HTTP client of the API server requests: JSON POSTs through the proxy in force (never
// one from the environment), with the TLS implementation and certificate policy of
// the attempt, retried with other TLS settings while the right ones for the host are
// not known yet. What worked is remembered per host in the transport's TLS cache.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "jvq_common/base/error.hpp"
#include "jvq_common/transport/tls.hpp"

namespace rendezvous_api {

namespace asio = boost::asio;
using jvq_common::AcceptInvalidCerts;
using jvq_common::Result;
using jvq_common::TlsType;

struct HttpResponse {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // of the final response, in order
  std::string body;                                          // content coding removed
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

enum class HttpMethod { Get, Post, Put, Delete };

// One request: a body is sent when present (a GET sends none).
struct HttpRequest {
  HttpMethod method = HttpMethod::Post;
  std::string url;
  HttpHeaders headers;
  std::optional<std::string> body;
};

// Settings of one attempt; undecided ones are tried in turn.
struct TlsAttempt {
  std::optional<TlsType> tls_type;  // nullopt: undecided
  AcceptInvalidCerts accept_invalid = AcceptInvalidCerts::No;
  AcceptInvalidCerts first_accept_invalid = AcceptInvalidCerts::No;
};

// One configured client: TLS implementation, certificate policy and proxy.
class ApiHttpClient {
 public:
  struct Settings;
  explicit ApiHttpClient(std::shared_ptr<const Settings> s) : settings_(std::move(s)) {}

  // One POST with the given headers; the whole response is read.
  struct Outcome {
    Result<HttpResponse> response;
    // The final response head arrived (the body may still have failed).
    bool head_received = false;
    // The failure happened while sending the request or waiting for the response
    // head (connection, name resolution, TLS handshake, transport), where other TLS
    // settings may help.
    bool retryable = false;
  };
  asio::awaitable<Outcome> post(std::string url, HttpHeaders headers, std::string body) const;
  // One GET, PUT or DELETE, the same way.
  asio::awaitable<Outcome> get(std::string url, HttpHeaders headers) const;
  asio::awaitable<Outcome> put(std::string url, HttpHeaders headers, std::string body) const;
  asio::awaitable<Outcome> del(std::string url, HttpHeaders headers,
                               std::optional<std::string> body = std::nullopt) const;
  // Any of them. Redirects are followed to http and https addresses only, and headers the
  // caller set ("Authorization" among them) are not sent on to another host.
  asio::awaitable<Outcome> send(HttpRequest request) const;
  // Bounds the whole exchange of each later request (0: no bound of its own).
  void set_timeout_ms(std::uint64_t ms) { timeout_ms_ = ms; }
  // Bounds the body of each later response; a larger one fails the request (0: none).
  void set_max_body(std::size_t bytes) { max_body_ = bytes; }

  TlsType tls_type() const;
  bool accepts_invalid_certs() const;
  // The proxy URL requests go through ("" for none).
  const std::string& proxy_url() const;

 private:
  std::shared_ptr<const Settings> settings_;
  std::uint64_t timeout_ms_ = 0;
  std::size_t max_body_ = 0;
};

// Builds the client for one attempt. Problems with the proxy settings or the TLS set-up
// are logged and give the fall-back client (default TLS, no proxy).
asio::awaitable<ApiHttpClient> api_http_client(TlsType tls_type, bool accept_invalid);

// POST `body` to `url` with the header `header_line` ("Name: value", or empty) and
// "Content-Type: application/json". A failure before the response head is retried with
// accept-invalid on (when undecided, which needs "allow-insecure-tls-fallback" = "Y"),
// then with the system TLS; success is remembered for the host of `tls_key_url`.
// Any HTTP status is a response here.
asio::awaitable<Result<HttpResponse>> http_request_with_tls_retry(std::string url, std::string body,
                                                                  std::string header_line,
                                                                  std::string tls_key_url,
                                                                  TlsAttempt attempt);

// Bounds of each attempt of a request (0: none).
struct HttpLimits {
  std::uint64_t timeout_ms = 0;
  std::size_t max_body = 0;
};
// Any request with the same retries, headers as given.
asio::awaitable<Result<HttpResponse>> http_send_with_tls_retry(HttpRequest request,
                                                               std::string tls_key_url,
                                                               TlsAttempt attempt,
                                                               HttpLimits limits = {});
// The key a request's TLS settings are remembered under: the URL itself, or for an http://
// or ws:// URL through an https proxy, the proxy's URL.
std::string tls_key_url_for(std::string_view url);
// The remembered settings of that key as the first attempt.
TlsAttempt cached_tls_attempt(std::string_view tls_key_url);

// The build's public service domain and its API address.
std::string_view public_server_domain();
std::string_view builtin_api_server();
// Whether the URL's host (also of a bare "host[:port]" text) is the public service's
// domain or one of its subdomains.
bool is_public_server_url(std::string_view url);

// Whether the path of the URL ends with "/api/heartbeat" (false when it does not parse).
bool is_heartbeat_url(std::string_view url);

}  // namespace rendezvous_api
