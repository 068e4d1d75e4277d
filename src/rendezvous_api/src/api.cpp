#include "rendezvous_api/api.hpp"

#include <mutex>
#include <optional>
#include <shared_mutex>

#include "rendezvous_api/address.hpp"
#include "rendezvous_api/tcp_proxy.hpp"
#include "jvq_common/base/utf8.hpp"
#include "jvq_common/config/options.hpp"
#include "jvq_common/config/rendezvous.hpp"
#include "jvq_common/config/socks.hpp"
#include "jvq_common/peer_config/connection_settings.hpp"
#include "jvq_common/transport/tls.hpp"
#include "log_target.hpp"
#include "throttled_log.hpp"
#include "url.hpp"

namespace rendezvous_api {

namespace {

using jvq_common::log::Level;

struct CachedOptions {
  std::mutex mu;
  std::optional<jvq_common::config::OptionMap> options;
};
CachedOptions& cached_options() {
  static auto* c = new CachedOptions;
  return *c;
}

struct PresetServer {
  std::shared_mutex mu;
  std::string text;
};
PresetServer& preset_server() {
  static auto* p = new PresetServer;
  return *p;
}

struct FallbackThrottles {
  jvq_common::LogThrottle fallback{detail::kHeartbeatLogInterval};
  jvq_common::LogThrottle failed{detail::kHeartbeatLogInterval};
};
FallbackThrottles& throttles() {
  static auto* t = new FallbackThrottles;
  return *t;
}

std::string_view trim_blanks(std::string_view s) { return jvq_common::utf8::trim_white_space(s); }

// The body of a 2xx answer; any other status is an error that carries it.
[[nodiscard]] Result<std::string> body_of(Result<HttpResponse> r) {
  if (!r) return std::unexpected(r.error());
  if (r->status < 200 || r->status > 299) return std::unexpected(http_status_error(r->status));
  return std::move(r->body);
}

}  // namespace

jvq_common::Error http_status_error(long status) {
  jvq_common::Error e(jvq_common::ErrorKind::InvalidData, "HTTP status " + std::to_string(status));
  e.detail = status;
  return e;
}

std::string get_cached_option(std::string_view key) {
  auto& c = cached_options();
  std::lock_guard lk(c.mu);
  if (!c.options) c.options = jvq_common::config::get_options();
  auto it = c.options->find(std::string(key));
  return it == c.options->end() ? std::string() : it->second;
}

std::string get_builtin_setting(std::string_view key) {
  return jvq_common::config::option_table_value(jvq_common::config::OptionTable::BuiltinSettings,
                                                key)
      .value_or("");
}

std::string rendezvous_host_or_cached(std::string_view host) {
  if (!host.empty()) return std::string(host);
  auto& p = preset_server();
  std::shared_lock lk(p.mu);
  return p.text;
}

std::string get_api_server_from(std::string_view api, std::string_view custom) {
  if (jvq_common::config::no_register_device()) return {};
  if (!trim_blanks(custom).empty() && trim_blanks(api).empty()) return {};
  std::string candidate;
  if (!api.empty()) {
    candidate = std::string(api);
  } else {
    std::string host = rendezvous_host_or_cached(custom);
    if (host.empty()) {
      candidate = std::string(builtin_api_server());
    } else {
      std::string moved = increase_port(host, -2);
      candidate =
          moved != host ? "http://" + moved : "http://" + host + ":" + std::to_string(kApiPort);
    }
  }
  if (candidate.ends_with('/')) candidate.pop_back();
  const std::string_view port_suffix = ":21114";
  if (candidate.starts_with("https") && candidate.size() >= 6 && candidate.ends_with(port_suffix) &&
      get_builtin_setting("allow-https-21114") != "Y") {
    for (auto pos = candidate.find(port_suffix); pos != std::string::npos;
         pos = candidate.find(port_suffix, pos))
      candidate.erase(pos, port_suffix.size());
  }
  return candidate;
}

bool is_api_host(std::string_view url) {
  const std::string api = get_api_server_from(get_cached_option("api-server"),
                                              get_cached_option("custom-rendezvous-server"));
  if (api.empty() || is_public_server_url(api)) return false;
  auto a = detail::parse_url(api);
  auto u = detail::parse_url(url);
  if (!a || !u || a->host.empty() || u->host.empty()) return false;
  auto lower = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
  };
  return lower(a->host) == lower(u->host);
}

asio::awaitable<Result<HttpResponse>> post_request_http(std::string url, std::string body,
                                                        std::string header_line) {
  std::string key_url = tls_key_url_for(url);
  const TlsAttempt attempt = cached_tls_attempt(key_url);
  co_return co_await http_request_with_tls_retry(
      std::move(url), std::move(body), std::move(header_line), std::move(key_url), attempt);
}

std::string outcome_for_log(const Result<HttpResponse>& outcome) {
  if (outcome) return "Ok(" + std::to_string(outcome->status) + ")";
  return "Err(" + jvq_common::utf8::quoted(outcome.error().message) + ")";
}

asio::awaitable<Result<std::string>> post_with_tcp_proxy_fallback(std::string url, std::string body,
                                                                  std::string header_line) {
  const bool websocket = jvq_common::is_websocket_allowed();
  if (get_builtin_setting("use-raw-tcp-for-api") == "Y" && !websocket && is_api_host(url))
    co_return co_await post_via_tcp_proxy(std::move(url), std::move(body), std::move(header_line));

  Result<HttpResponse> http = co_await post_request_http(url, body, header_line);
  if (http && http->status < 500) co_return body_of(std::move(http));
  if (websocket || !is_api_host(url)) co_return body_of(std::move(http));

  const bool heartbeat = is_heartbeat_url(url);
  detail::log_limited(Level::Warn, kTarget, throttles().fallback, heartbeat,
                      "HTTP POST to " + detail::url_for_log(url) + " failed or 5xx (result: " +
                          outcome_for_log(http) + "), trying TCP proxy fallback");
  auto tunnelled = co_await post_via_tcp_proxy(url, std::move(body), std::move(header_line));
  if (tunnelled) co_return std::move(*tunnelled);
  detail::log_limited(Level::Warn, kTarget, throttles().failed, heartbeat,
                      "TCP proxy fallback also failed: " + tunnelled.error().message);
  co_return body_of(std::move(http));
}

namespace testing_hooks {
void reset_cached_options() {
  auto& c = cached_options();
  std::lock_guard lk(c.mu);
  c.options.reset();
}
void set_preset_rendezvous_server(std::string server) {
  auto& p = preset_server();
  std::unique_lock lk(p.mu);
  p.text = std::move(server);
}
}  // namespace testing_hooks

}  // namespace rendezvous_api
