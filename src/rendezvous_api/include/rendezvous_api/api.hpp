#pragma once
// Where the API server is and how a JSON POST reaches it: over HTTP (with the TLS
// fall-backs of the HTTP client), or, for the configured self-hosted API server only,
// through the rendezvous server (always in raw-TCP mode, else after an HTTP failure
// or a 5xx answer).
#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>

#include "rendezvous_api/http_client.hpp"
#include "jvq_common/base/error.hpp"

namespace rendezvous_api {

inline constexpr std::int32_t kApiPort = 21114;  // the rendezvous port lowered by 2

// Options as they were at first use (a merged copy of every layer, kept for the process).
std::string get_cached_option(std::string_view key);
// The value in the built-in settings table, or empty.
std::string get_builtin_setting(std::string_view key);
// `host` unless it is empty, else the preset rendezvous server (empty unless preset).
std::string rendezvous_host_or_cached(std::string_view host);

// The API base URL from the options "api-server" and "custom-rendezvous-server";
// empty when devices do not register, or when a rendezvous server is configured
// without an API server.
std::string get_api_server_from(std::string_view api_server,
                                std::string_view custom_rendezvous_server);

// Whether the URL's host is that of the configured API server (not the public
// service); ports and schemes are not compared.
bool is_api_host(std::string_view url);

// The HTTP POST with the TLS settings remembered for the URL's host (or for an https
// proxy's host when the URL is plain): the response, whatever its status, or the error.
asio::awaitable<Result<HttpResponse>> post_request_http(std::string url, std::string body,
                                                        std::string header_line);

// POST to the API: the body of a 2xx answer. Any other status is an error with its
// status (http_status_error); 5xx answers and HTTP failures to the self-hosted API host
// are tried again through the rendezvous server first.
asio::awaitable<Result<std::string>> post_with_tcp_proxy_fallback(std::string url, std::string body,
                                                                  std::string header_line);

// The error of an API answer whose status is not 2xx: "HTTP status <status>", with the
// status attached as the error's detail (a long).
jvq_common::Error http_status_error(long status);

// Ok(status) or Err("text") for log lines.
std::string outcome_for_log(const Result<HttpResponse>& outcome);

namespace testing_hooks {
void reset_cached_options();
void set_preset_rendezvous_server(std::string server);
}  // namespace testing_hooks

}  // namespace rendezvous_api
