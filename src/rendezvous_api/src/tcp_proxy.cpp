#include "rendezvous_api/tcp_proxy.hpp"

#include <algorithm>

#include "jvq_common/base/utf8.hpp"
#include "jvq_common/config/rendezvous.hpp"
#include "jvq_common/peer_config/connection_settings.hpp"
#include "jvq_common/transport/message_stream.hpp"
#include "jvq_common/transport/socket_client.hpp"
#include "jvq_common/transport/timeout.hpp"
#include "log_target.hpp"
#include "rendezvous_api/address.hpp"
#include "rendezvous_api/api.hpp"
#include "rendezvous_api/http_client.hpp"
#include "rendezvous_api/rendezvous_stream.hpp"
#include "throttled_log.hpp"
#include "url.hpp"

namespace rendezvous_api {

namespace {

using jvq_common::fail;
using jvq_common::Frame;
using jvq_common::msg::HttpProxyRequest;
using jvq_common::msg::HttpProxyResponse;

jvq_common::LogThrottle& sending_throttle() {
  static auto* t = new jvq_common::LogThrottle(detail::kHeartbeatLogInterval);
  return *t;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) {
             return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
           };
           return lower(x) == lower(y);
         });
}

std::string ascii_upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Connect, secure, send, read: everything the total limit bounds.
asio::awaitable<Result<HttpProxyResponse>> exchange(std::string address, HttpProxyRequest request,
                                                    TcpProxyLimits limits) {
  auto stream = co_await connect_stream_for_proxy(address, limits.connect_ms);
  if (!stream) co_return std::unexpected(stream.error());
  // A wss:// endpoint is protected by its TLS; every other stream must be secured by
  // the key exchange before the request (which may carry tokens) goes out.
  if (!stream->connection_info().tls) {
    auto secured = co_await secure_key_exchange(*stream, get_rendezvous_key(), false,
                                                {limits.key_exchange_ms, limits.key_exchange_ms});
    if (!secured) co_return std::unexpected(secured.error());
    if (!*secured) co_return fail("Rendezvous server did not secure the TCP proxy connection");
  }
  RendezvousMessage m;
  m.set_http_proxy_request(std::move(request));
  auto sent = co_await jvq_common::stream_send_msg(*stream, m);
  if (!sent) co_return std::unexpected(sent.error());

  Result<Frame> frame = co_await jvq_common::stream_poll_next(*stream);
  if (!frame) co_return fail("TCP proxy read error: " + frame.error().message);
  if (!*frame) co_return fail("TCP proxy connection closed without response");
  auto answer = jvq_common::rendezvous_message_parse(
      std::span<const std::uint8_t>((*frame)->data(), (*frame)->size()));
  if (!answer) co_return std::unexpected(answer.error());
  if (!answer->http_proxy_response()) co_return fail("Unexpected response from TCP proxy");
  co_return std::move(answer->mutable_http_proxy_response());
}

}  // namespace

asio::awaitable<Result<ConnStream>> connect_stream_for_proxy(std::string address,
                                                             std::uint64_t timeout_ms) {
  return jvq_common::connect_transport(std::move(address), timeout_ms,
                                       jvq_common::transport_policy());
}

HeaderList tcp_proxy_headers(std::string_view header_line) {
  auto sep = header_line.find(": ");
  if (sep == std::string_view::npos) return {{"Content-Type", "application/json"}};
  std::string name(header_line.substr(0, sep));
  std::string value(header_line.substr(sep + 2));
  if (iequals(name, "Content-Type")) return {{std::move(name), std::move(value)}};
  return {{"Content-Type", "application/json"}, {std::move(name), std::move(value)}};
}

asio::awaitable<Result<HttpProxyResponse>> tcp_proxy_request(HeaderList headers, std::string method,
                                                             std::string url,
                                                             std::vector<std::uint8_t> body,
                                                             TcpProxyLimits limits) {
  const std::string server = jvq_common::config::get_rendezvous_server();
  if (server.empty()) co_return fail("No rendezvous server configured for TCP proxy");
  const std::string address = with_default_port(server, RENDEZVOUS_PORT);
  auto u = detail::parse_url(url);
  if (!u) co_return std::unexpected(u.error());

  HttpProxyRequest request;
  request.method = ascii_upper(method);
  request.path = u->path + (u->query ? "?" + *u->query : "");
  for (auto& [name, value] : headers) {
    auto& h = request.headers.emplace_back();
    h.name = std::move(name);
    h.value = std::move(value);
  }
  request.body = jvq_common::pb::SharedBytes(std::move(body));

  detail::log_limited(jvq_common::log::Level::Debug, kTarget, sending_throttle(),
                      is_heartbeat_url(url),
                      "Sending " + method + " " + u->path + " via TCP proxy to " + address);
  co_return co_await jvq_common::timeout_after_ms(limits.total_ms,
                                                  exchange(address, std::move(request), limits));
}

asio::awaitable<Result<std::string>> post_via_tcp_proxy(std::string url, std::string body,
                                                        std::string header_line,
                                                        TcpProxyLimits limits) {
  std::vector<std::uint8_t> bytes(body.begin(), body.end());
  auto r = co_await tcp_proxy_request(tcp_proxy_headers(header_line), "POST", std::move(url),
                                      std::move(bytes), limits);
  if (!r) co_return std::unexpected(r.error());
  if (!r->error.empty()) co_return fail("TCP proxy error: " + r->error);
  if (r->status < 200 || r->status > 299) co_return std::unexpected(http_status_error(r->status));
  co_return jvq_common::utf8::to_lossy(r->body.view());
}

}  // namespace rendezvous_api
