#include "url.hpp"

#include "jvq_common/transport/proxy.hpp"

namespace rendezvous_api::detail {

jvq_common::Result<UrlParts> parse_url(std::string_view text) {
  auto u = jvq_common::parse_proxy_url(text);
  if (!u) return std::unexpected(u.error());
  UrlParts p;
  p.scheme = u->scheme;
  p.host = u->host.value_or("");
  p.port = u->port;
  std::string_view pq = u->path_and_query;
  auto q = pq.find('?');
  p.path = std::string(pq.substr(0, q));
  if (p.path.empty()) p.path = "/";
  if (q != std::string_view::npos) p.query = std::string(pq.substr(q + 1));
  return p;
}

std::string url_for_log(std::string_view url) {
  auto u = parse_url(url);
  if (!u || u->host.empty()) return "<invalid-url>";
  return u->scheme + "://" + u->host + (u->port ? ":" + std::to_string(*u->port) : "") + u->path;
}

}  // namespace rendezvous_api::detail
