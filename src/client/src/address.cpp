#include "client/address.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>

#include "jvq_common/base/error_cause.hpp"
#include "jvq_common/transport/runtime.hpp"
#include "jvq_common/transport/socket_client.hpp"
#include "jvq_common/transport/tcp.hpp"

namespace client {

namespace {

using udp = asio::ip::udp;

[[nodiscard]] Result<udp::endpoint> getaddrinfo_first(const std::string& text) {
  auto target = jvq_common::split_socket_target(text);
  if (!target) return jvq_common::fail("Failed to look up host for " + text);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(target->second);
  const int rc = ::getaddrinfo(target->first.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) return jvq_common::fail(jvq_common::ErrorKind::Io, ::gai_strerror(rc));
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);
  for (const addrinfo* a = found; a; a = a->ai_next) {
    if (a->ai_family != AF_INET && a->ai_family != AF_INET6) continue;
    udp::endpoint ep;
    std::memcpy(ep.data(), a->ai_addr, a->ai_addrlen);
    ep.resize(a->ai_addrlen);
    return ep;
  }
  return jvq_common::fail("Failed to look up host for " + text);
}

}  // namespace

bool is_ip_address_text(std::string_view text) {
  return jvq_common::is_ipv4_with_optional_port(text) || jvq_common::is_ipv6_with_port(text);
}

std::optional<udp::endpoint> literal_socket_address(std::string_view text) {
  if (auto target = jvq_common::split_socket_target(text))
    if (auto literal = jvq_common::address_literal(target->first))
      return udp::endpoint(*literal, target->second);
  return std::nullopt;
}

asio::awaitable<Result<udp::endpoint>> lookup_first_address(std::string text) {
  // An address literal is its own answer: no trip to a lookup thread.
  if (auto literal = literal_socket_address(text)) co_return *literal;
  auto work = [text] { return getaddrinfo_first(text); };
  if (auto* rt = jvq_common::Runtime::current())
    co_return co_await rt->spawn_blocking(std::move(work));
  // Outside the process runtime (tools, tests) the resolver's own thread serves; the
  // caller bounds the wait.
  auto target = jvq_common::split_socket_target(text);
  if (!target) co_return jvq_common::fail("Failed to look up host for " + text);
  auto found = co_await jvq_common::resolve_host(target->first, target->second, UINT64_MAX);
  if (!found) co_return std::unexpected(found.error());
  if (found->empty()) co_return jvq_common::fail("Failed to look up host for " + text);
  co_return udp::endpoint(found->front().address(), found->front().port());
}

std::string_view wildcard_dns_domain() { return QUILLON_WILDCARD_DNS_DOMAIN; }

std::string ipv4_to_dns_name(std::string_view address, bool keep) {
  if (keep || !jvq_common::is_ipv4_with_optional_port(address)) return std::string(address);
  const std::string_view host = address.substr(0, address.find(':'));
  const std::string named = std::string(host) + "." + std::string(wildcard_dns_domain());
  std::string out;
  for (std::size_t i = 0; i < address.size();) {
    if (address.substr(i, host.size()) == host) {
      out += named;
      i += host.size();
    } else {
      out += address[i++];
    }
  }
  return out;
}

Error secure_tcp_error(Error e) {
  return jvq_common::connect_failed(e.kind, "Failed to secure tcp: " + e.message);
}

}  // namespace client
