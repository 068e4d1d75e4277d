// Port forwards: each rule of the peer (stored in its PeerConfig) is a listener on
// 127.0.0.1 whose connections the peer carries to a port of its own loopback, which on
// this machine is the same. Rules to any other host are refused.
#include <fmt/format.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <future>
#include <thread>

#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "loopback/peer.hpp"
#include "loopback/services.hpp"

namespace core_standin::loopback {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

using SessionPtr = const std::shared_ptr<Session>&;
using jvq_common::PortForward;

constexpr std::size_t kForwardPiece = 64 * 1024;

std::string trimmed_host(std::string host) {
  while (!host.empty() && host.back() == ' ') host.pop_back();
  std::size_t i = 0;
  while (i < host.size() && host[i] == ' ') ++i;
  host.erase(0, i);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  return host;
}

// The address of a host of the peer's own loopback; none for any other host.
std::optional<asio::ip::address> loopback_address(const std::string& text) {
  const std::string host = trimmed_host(text);
  if (host == "localhost") return asio::ip::address_v4::loopback();
  boost::system::error_code ec;
  auto a = asio::ip::make_address(host, ec);
  if (ec || !a.is_loopback()) return std::nullopt;
  return a;
}

bool valid_port(std::int64_t p) { return p >= 1 && p <= 65535; }

}  // namespace

struct ForwardService::Listener : std::enable_shared_from_this<ForwardService::Listener> {
  explicit Listener(jvq_common::Runtime::Executor ex)
      : strand(asio::make_strand(ex)), acceptor(strand) {}
  asio::strand<jvq_common::Runtime::Executor> strand;
  tcp::acceptor acceptor;
  tcp::endpoint target;
  // Held by every task of the listener; the service waits for it to expire.
  std::shared_ptr<int> alive = std::make_shared<int>(0);
  // Strand only: the connections being carried, closed with the listener.
  std::vector<std::weak_ptr<tcp::socket>> sockets;

  void start() { asio::co_spawn(strand, accept_loop(shared_from_this(), alive), asio::detached); }
  // From any thread but the strand: stops listening and ends every connection. Returns
  // once the port is free again (bounded), so that a listener opened next can have it.
  void close() {
    auto done = std::make_shared<std::promise<void>>();
    auto freed = done->get_future();
    asio::post(strand, [self = shared_from_this(), done] {
      boost::system::error_code ec;
      self->acceptor.close(ec);
      for (auto& w : self->sockets)
        if (auto s = w.lock()) s->close(ec);
      self->sockets.clear();
      done->set_value();
    });
    if (freed.wait_for(std::chrono::seconds(2)) != std::future_status::ready)
      JVQ_WARN(kTarget, "a forward listener did not close in time");
  }

  static asio::awaitable<void> accept_loop(std::shared_ptr<Listener> self,
                                           std::shared_ptr<int> token) {
    for (;;) {
      boost::system::error_code ec;
      auto in = std::make_shared<tcp::socket>(self->strand);
      co_await self->acceptor.async_accept(*in, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) {
        if (!self->acceptor.is_open()) co_return;
        continue;
      }
      asio::co_spawn(self->strand, carry(self, in, token), asio::detached);
    }
  }

  static asio::awaitable<void> carry(std::shared_ptr<Listener> self,
                                     std::shared_ptr<tcp::socket> in, std::shared_ptr<int> token) {
    auto out = std::make_shared<tcp::socket>(self->strand);
    self->sockets.push_back(in);
    self->sockets.push_back(out);
    std::erase_if(self->sockets, [](const auto& w) { return w.expired(); });
    boost::system::error_code ec;
    co_await out->async_connect(self->target, asio::redirect_error(asio::use_awaitable, ec));
    if (ec || !self->acceptor.is_open()) {
      in->close(ec);
      co_return;
    }
    asio::co_spawn(self->strand, pipe(out, in, token), asio::detached);
    co_await pipe(in, out, token);
  }

  // Copies one way until either side ends, then closes both.
  static asio::awaitable<void> pipe(std::shared_ptr<tcp::socket> from,
                                    std::shared_ptr<tcp::socket> to, std::shared_ptr<int>) {
    std::vector<char> buf(kForwardPiece);
    boost::system::error_code ec;
    for (;;) {
      std::size_t n = co_await from->async_read_some(asio::buffer(buf),
                                                     asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
      co_await asio::async_write(*to, asio::buffer(buf.data(), n),
                                 asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
    }
    from->close(ec);
    to->close(ec);
  }
};

ForwardService::~ForwardService() = default;

jvq_common::Result<void> ForwardService::open_locked(const PortForward& rule) {
  auto addr = loopback_address(rule.remote_host);
  if (!addr)
    return jvq_common::fail(fmt::format("{} is not on the peer's loopback", rule.remote_host));
  close_locked(rule.local_port);
  auto l = std::make_shared<Listener>(conn.owner.runtime.executor());
  l->target = tcp::endpoint(*addr, static_cast<unsigned short>(rule.remote_port));
  // Only this machine may use the forward.
  const tcp::endpoint local(asio::ip::address_v4::loopback(),
                            static_cast<unsigned short>(rule.local_port));
  boost::system::error_code ec;
  l->acceptor.open(local.protocol(), ec);
  if (!ec) l->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) l->acceptor.bind(local, ec);
  if (!ec) l->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return jvq_common::fail(fmt::format("port {}: {}", rule.local_port, ec.message()));
  l->start();
  listeners[rule.local_port] = l;
  return {};
}

void ForwardService::close_locked(std::int32_t local_port) {
  auto it = listeners.find(local_port);
  if (it == listeners.end()) return;
  closing.push_back(it->second->alive);
  it->second->alive.reset();
  it->second->close();
  listeners.erase(it);
}

void ForwardService::stop_locked() {
  while (!listeners.empty()) close_locked(listeners.begin()->first);
}

void ForwardService::open_stored_locked() {
  std::vector<PortForward> rules;
  {
    auto settings = conn.owner.settings(conn.peer_id);
    std::lock_guard sk(settings->mu);
    rules = settings->config.port_forwards;
  }
  for (const auto& rule : rules)
    if (auto r = open_locked(rule); !r)
      JVQ_WARN(kTarget, "forward of {}: {}", conn.peer_id, r.error().message);
}

void ForwardService::wait_closed() {
  std::vector<std::weak_ptr<void>> waiting;
  {
    std::lock_guard lk(conn.mu);
    waiting.swap(closing);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (auto& w : waiting)
    while (!w.expired() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void add_forward_ops(Handlers& h) {
  auto async = [&](Op op, AsyncHandler f) { h.async[static_cast<std::size_t>(op)] = std::move(f); };

  async(Op::sessionAddPortForward, [](LoopbackPeer& peer, Reply& reply, const Call& call,
                                      SessionPtr s) {
    const std::int64_t local = int_arg(call, "localPort"), remote = int_arg(call, "remotePort");
    if (!valid_port(local) || !valid_port(remote))
      return reply.error("a port lies between 1 and 65535");
    PortForward rule{static_cast<std::int32_t>(local), trimmed_host(call.text("remoteHost")),
                     static_cast<std::int32_t>(remote)};
    if (rule.remote_host.empty()) rule.remote_host = "localhost";
    if (!loopback_address(rule.remote_host))
      return reply.error(fmt::format(
          "{} is not on the peer's loopback: the loopback peer forwards only to its own ports",
          rule.remote_host));
    Connection& c = *s->conn;
    {
      std::lock_guard lk(c.mu);
      if (c.phase == Phase::Connected)
        if (auto r = c.forwards->open_locked(rule); !r) return reply.error(r.error().message);
    }
    auto settings = peer.settings(c.peer_id);
    {
      std::lock_guard sk(settings->mu);
      auto& rules = settings->config.port_forwards;
      std::erase_if(rules, [&](const PortForward& r) { return r.local_port == rule.local_port; });
      rules.push_back(rule);
    }
    peer.store_settings(c.peer_id);
    reply.ok_default();
  });
  async(Op::sessionRemovePortForward,
        [](LoopbackPeer& peer, Reply& reply, const Call& call, SessionPtr s) {
          const auto local = static_cast<std::int32_t>(int_arg(call, "localPort"));
          Connection& c = *s->conn;
          {
            std::lock_guard lk(c.mu);
            c.forwards->close_locked(local);
          }
          auto settings = peer.settings(c.peer_id);
          {
            std::lock_guard sk(settings->mu);
            std::erase_if(settings->config.port_forwards,
                          [&](const PortForward& r) { return r.local_port == local; });
          }
          peer.store_settings(c.peer_id);
          reply.ok_default();
        });
  // The stored peer document: what the port-forward page lists, and the tab labels' host.
  auto& sessionless = h.sessionless[static_cast<std::size_t>(Op::mainGetPeerSync)];
  sessionless = true;
  h.sync[static_cast<std::size_t>(Op::mainGetPeerSync)] =
      [](LoopbackPeer& peer, const Call& call, SessionPtr) -> std::expected<Value, std::string> {
    const std::string id = call.text("id");
    // An ID no peer file can be named for has no stored document.
    if (!jvq_common::peer_config_file_name(id)) return Value{std::string()};
    const PeerScript* script = peer.script(id);
    auto settings = peer.settings(id);
    std::lock_guard sk(settings->mu);
    const auto& info = settings->config.info;
    json rules = json::array();
    for (const auto& r : settings->config.port_forwards)
      rules.push_back(json::array({r.local_port, r.remote_host, r.remote_port}));
    json doc{{"info",
              {{"username", script ? script->username : info.username},
               {"hostname", script ? script->hostname : info.hostname},
               {"platform", script ? script->platform : info.platform}}},
             {"port_forwards", std::move(rules)}};
    return Value{doc.dump(-1, ' ', false, json::error_handler_t::replace)};
  };
  // An RDP client of this machine is no part of the stand-in: the call log has it.
  async(Op::sessionNewRdp,
        [](LoopbackPeer&, Reply& reply, const Call&, SessionPtr) { reply.ok_default(); });
}

}  // namespace core_standin::loopback
