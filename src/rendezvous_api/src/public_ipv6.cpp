#include "rendezvous_api/public_ipv6.hpp"

#include <ifaddrs.h>
#include <netinet/in.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstring>
#include <mutex>

#include "jvq_common/base/log.hpp"
#include "jvq_common/codec/stun.hpp"
#include "jvq_common/transport/tcp.hpp"
#include "jvq_common/webrtc/ice_servers.hpp"
#include "log_target.hpp"

namespace rendezvous_api {

namespace {

constexpr const char* kSoftware = "quillon-stun";
using udp = asio::ip::udp;
using jvq_common::fail;

struct Cache {
  std::mutex mu;
  std::optional<udp::endpoint> address;
  std::optional<std::chrono::steady_clock::time_point> last_probe;
};
Cache& cache() {
  static auto* c = new Cache;
  return *c;
}

void store(udp::endpoint ep) {
  ep.port(0);
  auto& c = cache();
  std::lock_guard lk(c.mu);
  c.address = ep;
}

std::string endpoint_text(const udp::endpoint& ep) {
  if (ep.address().is_v6())
    return "[" + ep.address().to_string() + "]:" + std::to_string(ep.port());
  return ep.address().to_string() + ":" + std::to_string(ep.port());
}

// Whether one of this host's interfaces carries the address; an answer naming any
// other address would only make later sockets fail to bind, or bind where it should not.
bool assigned_locally(const asio::ip::address_v6& a) {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  bool found = false;
  const auto want = a.to_bytes();
  for (ifaddrs* i = list; i && !found; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET6) continue;
    const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr);
    found = std::memcmp(sin6->sin6_addr.s6_addr, want.data(), want.size()) == 0;
  }
  ::freeifaddrs(list);
  return found;
}

std::vector<std::string> stun_servers(const Ipv6ProbeSettings& s) {
  std::vector<std::string> urls = s.stun_urls;
  if (urls.empty()) urls = jvq_common::webrtc::builtin_stun_server().urls;
  std::vector<std::string> out;
  for (const auto& u : urls)
    if (u.size() >= 5 && u.starts_with("stun:")) out.push_back(u.substr(5));
  return out;
}

}  // namespace

bool is_public_ipv6(const asio::ip::address& address) {
  if (!address.is_v6()) return false;
  return (address.to_v6().to_bytes()[0] & 0xE0) == 0x20;
}

std::optional<udp::endpoint> public_ipv6_address() {
  auto& c = cache();
  std::lock_guard lk(c.mu);
  return c.address;
}

// ---- One STUN query ----

asio::awaitable<Result<StunAnswer>> query_stun_ipv6(std::string server,
                                                    Ipv6ProbeSettings settings) {
  using namespace asio::experimental::awaitable_operators;
  auto ex = co_await asio::this_coro::executor;
  udp::socket sock(ex);
  boost::system::error_code ec;
  sock.open(udp::v6(), ec);
  if (!ec) sock.bind(udp::endpoint(asio::ip::address_v6::any(), 0), ec);
  if (ec) co_return fail(ec.message());

  auto target = jvq_common::split_socket_target(server);
  if (!target) co_return fail("invalid STUN server address: " + server);
  udp::resolver resolver(ex);
  auto [rec, results] = co_await resolver.async_resolve(
      target->first, std::to_string(target->second), asio::as_tuple(asio::use_awaitable));
  if (rec) co_return fail(rec.message());
  std::optional<udp::endpoint> server_ep;
  for (const auto& r : results) {
    if (r.endpoint().address().is_v6()) {
      server_ep = r.endpoint();
      break;
    }
  }
  if (!server_ep) co_return fail("Failed to resolve STUN ipv6 server address: " + server);

  const auto id = jvq_common::stun::random_transaction_id();
  const auto request = jvq_common::stun::binding_request(id, kSoftware).encode();
  const auto give_up = std::chrono::steady_clock::now() + settings.query_limit;
  std::array<std::uint8_t, 2048> buf;
  asio::steady_timer timer(ex);
  while (std::chrono::steady_clock::now() < give_up) {
    auto [sec, sent] = co_await sock.async_send_to(asio::buffer(request), *server_ep,
                                                   asio::as_tuple(asio::use_awaitable));
    (void)sent;
    if (sec) co_return fail(sec.message());
    timer.expires_at(
        std::min(give_up, std::chrono::steady_clock::now() + settings.resend_interval));
    for (;;) {
      udp::endpoint sender;
      auto r = co_await (
          sock.async_receive_from(asio::buffer(buf), sender, asio::as_tuple(asio::use_awaitable)) ||
          timer.async_wait(asio::as_tuple(asio::use_awaitable)));
      if (r.index() == 1) break;  // time to send again
      auto [rec2, n] = std::get<0>(r);
      if (rec2) co_return fail(rec2.message());
      // Only the queried server's answer to this request counts; anything else on the
      // socket is ignored.
      if (sender != *server_ep) continue;
      auto m = jvq_common::stun::decode(std::span<const std::uint8_t>(buf.data(), n));
      if (!m || m->transaction_id != id || m->method != jvq_common::stun::kMethodBinding) continue;
      if (m->cls == jvq_common::stun::MessageClass::ErrorResponse) {
        auto e = jvq_common::stun::error_code(*m);
        co_return fail("STUN server returned error " +
                       (e ? std::to_string(e->code) + " " + e->reason : "response"));
      }
      if (m->cls != jvq_common::stun::MessageClass::SuccessResponse) continue;
      auto mapped = jvq_common::stun::mapped_address(*m);
      if (!mapped) co_return std::unexpected(mapped.error());
      if (mapped->address().is_v4())
        co_return fail("STUN server returned non-IPv6 address: " + endpoint_text(*mapped));
      if (!assigned_locally(mapped->address().to_v6()))
        co_return fail("STUN server returned an address not assigned to this host: " +
                       endpoint_text(*mapped));
      co_return StunAnswer{*mapped, server};
    }
  }
  co_return fail("STUN server " + server + " did not answer");
}

// ---- The STUN probe ----

namespace {

struct Race {
  Race(const asio::any_io_executor& ex, std::size_t n)
      : wake(ex), signals(n), results(n), pending(n) {
    wake.expires_at(std::chrono::steady_clock::time_point::max());
  }
  asio::steady_timer wake;
  std::vector<asio::cancellation_signal> signals;
  std::vector<std::optional<Result<StunAnswer>>> results;
  std::size_t pending;
  std::optional<jvq_common::Error> last_error;
};

}  // namespace

asio::awaitable<void> probe_public_ipv6_stun(Ipv6ProbeSettings settings) {
  using namespace asio::experimental::awaitable_operators;
  auto ex = co_await asio::this_coro::executor;
  const auto servers = stun_servers(settings);
  auto race = std::make_shared<Race>(ex, servers.size());
  for (std::size_t i = 0; i < servers.size(); ++i) {
    asio::co_spawn(
        ex, query_stun_ipv6(servers[i], settings),
        asio::bind_cancellation_slot(race->signals[i].slot(),
                                     [race, i](std::exception_ptr e, Result<StunAnswer> r) {
                                       if (e) r = fail("STUN query failed");
                                       if (!r) race->last_error = r.error();
                                       race->results[i] = std::move(r);
                                       --race->pending;
                                       race->wake.cancel();
                                     }));
  }
  asio::steady_timer deadline(ex);
  deadline.expires_after(settings.stun_deadline);
  auto abandon_rest = [&] {
    for (std::size_t i = 0; i < servers.size(); ++i)
      if (!race->results[i]) race->signals[i].emit(asio::cancellation_type::terminal);
  };
  for (;;) {
    for (const auto& r : race->results) {
      if (r && *r) {
        abandon_rest();
        store((*r)->mapped);
        JVQ_DEBUG(kTarget, "Found public IPv6 address via STUN server {}: {}", (*r)->server,
                  (*r)->mapped.address().to_string());
        co_return;
      }
    }
    if (race->pending == 0) {
      JVQ_ERROR(kTarget, "Failed to get public IPv6 address: {}",
                race->last_error ? race->last_error->message : std::string("no STUN server"));
      co_return;
    }
    auto w = co_await (race->wake.async_wait(asio::as_tuple(asio::use_awaitable)) ||
                       deadline.async_wait(asio::as_tuple(asio::use_awaitable)));
    if (w.index() == 1) {
      abandon_rest();
      JVQ_WARN(kTarget, "No STUN server answered for IPv6 within {}ms",
               settings.stun_deadline.count());
      co_return;
    }
    race->wake.expires_at(std::chrono::steady_clock::time_point::max());
  }
}

// ---- The local probe ----

struct StunProbeHandle::State {
  explicit State(const asio::any_io_executor& ex) : wake(ex) {
    wake.expires_at(std::chrono::steady_clock::time_point::max());
  }
  asio::steady_timer wake;
  bool done = false;
};

asio::awaitable<void> StunProbeHandle::wait() const {
  while (!state_->done) co_await state_->wake.async_wait(asio::as_tuple(asio::use_awaitable));
}

bool StunProbeHandle::finished() const { return state_->done; }

asio::awaitable<std::optional<StunProbeHandle>> probe_local_ipv6(Ipv6ProbeSettings settings) {
  const auto now = settings.now();
  {
    auto& c = cache();
    std::lock_guard lk(c.mu);
    if (c.last_probe && (now < *c.last_probe || now - *c.last_probe < std::chrono::seconds(60)))
      co_return std::nullopt;
    c.last_probe = now;
  }
  auto ex = co_await asio::this_coro::executor;
  {
    // A connected UDP socket sends nothing; connecting only makes the system pick the
    // route and the source address.
    udp::socket sock(ex);
    boost::system::error_code ec;
    udp::endpoint local;
    sock.open(udp::v6(), ec);
    if (!ec) sock.bind(udp::endpoint(asio::ip::address_v6::any(), 0), ec);
    if (!ec) {
      auto target = asio::ip::make_address_v6(settings.route_target, ec);
      if (!ec) sock.connect(udp::endpoint(target, 53), ec);
    }
    if (!ec) local = sock.local_endpoint(ec);
    if (ec) {
      JVQ_WARN(kTarget, "Failed to bind IPv6 socket: {}", ec.message());
    } else if (is_public_ipv6(local.address())) {
      store(local);
      JVQ_DEBUG(kTarget, "Found public IPv6 address locally: {}", local.address().to_string());
    }
  }
  auto state = std::make_shared<StunProbeHandle::State>(ex);
  asio::co_spawn(ex, probe_public_ipv6_stun(std::move(settings)), [state](std::exception_ptr) {
    state->done = true;
    state->wake.cancel();
  });
  co_return StunProbeHandle(state);
}

namespace testing_hooks {
void reset_public_ipv6_cache() {
  auto& c = cache();
  std::lock_guard lk(c.mu);
  c.address.reset();
  c.last_probe.reset();
}
}  // namespace testing_hooks

}  // namespace rendezvous_api
