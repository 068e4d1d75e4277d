#include "rendezvous_server/rendezvous_server.hpp"

#include <sodium.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "rendezvous_api/rendezvous_stream.hpp"
#include "jvq_common/base/base64.hpp"
#include "jvq_common/codec/pb/wire.hpp"
#include "jvq_common/codec/peer_addr.hpp"
#include "jvq_common/codec/peer_message.hpp"
#include "jvq_common/transport/message_stream.hpp"

namespace quillon_testing {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using jvq_common::pb::SharedBytes;

namespace {

std::vector<std::uint8_t> sign_with(std::span<const std::uint8_t> m,
                                    const std::array<std::uint8_t, 64>& sk) {
  std::vector<std::uint8_t> out(m.size() + crypto_sign_BYTES);
  unsigned long long n = 0;
  crypto_sign(out.data(), &n, m.data(), m.size(), sk.data());
  out.resize(n);
  return out;
}

void put_varint(std::vector<std::uint8_t>& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
}

// Label, then the protobuf fields public_key (1, bytes) and version (2, varint).
std::vector<std::uint8_t> params_bytes(std::string_view label, std::span<const std::uint8_t> pk,
                                       std::uint32_t version) {
  std::vector<std::uint8_t> out;
  out.reserve(label.size() + pk.size() + 16);
  out.assign(label.begin(), label.end());
  out.push_back(0x0A);
  put_varint(out, pk.size());
  out.insert(out.end(), pk.begin(), pk.end());
  if (version != 0) {
    out.push_back(0x10);
    put_varint(out, version);
  }
  return out;
}

}  // namespace

struct RendezvousServer::Impl {
  Options options;
  std::array<std::uint8_t, 32> sign_pk{};
  std::array<std::uint8_t, 64> sign_sk{};
  std::array<std::uint8_t, 64> other_sk{};
  std::uint16_t port = 0;
  mutable std::mutex mu;
  std::vector<Connection> connections;
  std::size_t accepted = 0;
  std::optional<std::thread> thread;
  std::optional<asio::io_context> io;
  std::optional<tcp::acceptor> held;  // bound, not listening: refuses connections
  std::size_t relay_requests = 0;
  std::optional<asio::ip::udp::socket> udp_socket;
  std::optional<asio::ip::udp::socket> decoy_socket;
  std::uint16_t udp_port = 0;
  std::atomic<std::size_t> udp_requests{0};

  RelayAnswer next_relay_answer() {
    std::lock_guard lk(mu);
    const std::size_t i = relay_requests++;
    if (options.relay_answers.empty()) return RelayAnswer::Accept;
    return options.relay_answers[std::min(i, options.relay_answers.size() - 1)];
  }

  // An empty frame goes out in clear also on a secured stream.
  static asio::awaitable<bool> send_empty(jvq_common::ConnStream& s) {
    auto* slot = s.stream_key();
    std::optional<jvq_common::StreamKey> key;
    if (slot) key = std::exchange(*slot, std::nullopt);
    auto r = co_await jvq_common::stream_send_bytes(s, {});
    if (slot) *s.stream_key() = std::move(key);
    co_return r.has_value();
  }

  asio::awaitable<void> udp_loop() {
    std::array<std::uint8_t, 1500> buf;
    for (;;) {
      asio::ip::udp::endpoint from;
      auto [ec, n] = co_await udp_socket->async_receive_from(asio::buffer(buf), from,
                                                             asio::as_tuple(asio::use_awaitable));
      if (ec == asio::error::operation_aborted) co_return;
      if (ec) continue;
      auto m = jvq_common::rendezvous_message_parse(std::span<const std::uint8_t>(buf.data(), n));
      if (!m || !m->test_nat_request()) continue;
      ++udp_requests;
      if (options.udp_decoy) {
        msg::RendezvousMessage fake;
        fake.mutable_test_nat_response().port = 1;
        auto bytes = jvq_common::rendezvous_message_to_bytes(fake);
        co_await decoy_socket->async_send_to(asio::buffer(bytes), from,
                                             asio::as_tuple(asio::use_awaitable));
      }
      if (options.udp_silent) continue;
      msg::RendezvousMessage answer;
      answer.mutable_test_nat_response().port = from.port();
      auto bytes = jvq_common::rendezvous_message_to_bytes(answer);
      co_await udp_socket->async_send_to(asio::buffer(bytes), from,
                                         asio::as_tuple(asio::use_awaitable));
    }
  }

  std::size_t add_connection(std::uint16_t local_port) {
    std::lock_guard lk(mu);
    ++accepted;
    Connection c;
    c.local_port = local_port;
    connections.push_back(std::move(c));
    return connections.size() - 1;
  }
  template <class F>
  void update(std::size_t i, F f) {
    std::lock_guard lk(mu);
    f(connections[i]);
  }

  msg::RendezvousMessage hello(std::array<std::uint8_t, 32>& box_pk) const {
    if (options.params_mark) box_pk[31] |= 0x80;
    msg::RendezvousMessage m;
    auto& kx = m.mutable_key_exchange();
    auto signed_pk = sign_with(box_pk, options.wrong_signing_key ? other_sk : sign_sk);
    for (int i = 0; i < options.key_copies; ++i) kx.keys.push_back(SharedBytes::copy_of(signed_pk));
    kx.version = options.version;
    const std::string_view label = rendezvous_api::kKeyExchangeParamsLabel;
    std::vector<std::uint8_t> p;
    std::array<std::uint8_t, 32> other_pk{};
    switch (options.params) {
      case Params::None:
        break;
      case Params::Valid:
      case Params::Unsigned:
        p = params_bytes(label, box_pk, options.version);
        break;
      case Params::WrongLabel:
        p = params_bytes("xxx-kx-prm1", box_pk, options.version);
        break;
      case Params::Short:
        p = {label.begin(), label.begin() + 5};
        break;
      case Params::WrongVersion:
        p = params_bytes(label, box_pk, options.version + 1);
        break;
      case Params::WrongKey:
        p = params_bytes(label, other_pk, options.version);
        break;
    }
    if (options.params != Params::None)
      kx.signed_params = SharedBytes::copy_of(
          sign_with(p, options.params == Params::Unsigned ? other_sk : sign_sk));
    return m;
  }

  // The client's answer: its box key and the session key sealed to ours.
  bool install_client_key(jvq_common::ConnStream& s, const msg::KeyExchange& kx,
                          const std::array<std::uint8_t, 32>& box_pk,
                          const std::array<std::uint8_t, 32>& box_sk) const {
    if (kx.keys.size() != 2 || kx.keys[0].size() != 32 || kx.keys[1].size() != 48) return false;
    std::array<std::uint8_t, 32> session{};
    std::array<std::uint8_t, crypto_box_NONCEBYTES> nonce{};
    if (crypto_box_open_easy(session.data(), kx.keys[1].data(), 48, nonce.data(), kx.keys[0].data(),
                             box_sk.data()) != 0)
      return false;
    jvq_common::KeyTranscript t{
        kx.keys[0].to_vector(), {box_pk.begin(), box_pk.end()}, options.version, kx.version};
    return jvq_common::set_key_for_version(s, session, false, t).has_value();
  }

  asio::awaitable<void> serve(tcp::socket sock, std::uint16_t our_port) {
    boost::system::error_code ec;
    const auto remote = sock.remote_endpoint(ec);
    const auto local = sock.local_endpoint(ec);
    jvq_common::ConnStream stream(std::make_unique<jvq_common::TcpTransport>(
        jvq_common::make_tcp_byte_stream(std::move(sock)), local));
    const std::size_t index = add_connection(our_port);
    if (options.hello == Hello::Silence) {
      for (;;) {
        auto f = co_await jvq_common::stream_poll_next(stream);
        if (!f || !*f) co_return;
      }
    }
    std::array<std::uint8_t, 32> box_pk{}, box_sk{};
    crypto_box_keypair(box_pk.data(), box_sk.data());
    if (options.hello == Hello::KeyExchange) {
      if (!co_await jvq_common::stream_send_msg(stream, hello(box_pk))) co_return;
    } else if (options.hello == Hello::HealthCheckFirst) {
      msg::RendezvousMessage hc;
      hc.mutable_hc().token = "unsecured";
      if (!co_await jvq_common::stream_send_msg(stream, hc)) co_return;
    }
    bool first = true;
    int heartbeats_left = 0;
    for (;;) {
      auto frame = co_await jvq_common::stream_poll_next(stream);
      if (!frame || !*frame) {
        update(index, [](Connection& c) { c.closed = true; });
        co_return;
      }
      if ((*frame)->empty()) {
        update(index, [](Connection& c) { ++c.empty_frames; });
        if (heartbeats_left > 0) {
          --heartbeats_left;
          asio::steady_timer pause(co_await asio::this_coro::executor);
          pause.expires_after(std::chrono::milliseconds(options.heartbeat_pause_ms));
          co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
          if (!co_await send_empty(stream)) co_return;
        }
        continue;
      }
      auto m = jvq_common::rendezvous_message_parse(
          std::span<const std::uint8_t>((*frame)->data(), (*frame)->size()));
      if (!m) co_return;
      if (first && options.hello == Hello::KeyExchange && m->key_exchange()) {
        first = false;
        const auto& kx = *m->key_exchange();
        const bool ok = install_client_key(stream, kx, box_pk, box_sk);
        update(index, [&](Connection& c) {
          c.secured = ok;
          c.client_version = kx.version;
          c.client_keys = kx.keys.size();
        });
        if (!ok) co_return;
        continue;
      }
      first = false;
      update(index, [&](Connection& c) { c.requests.push_back(*m); });
      if (options.mute) continue;
      msg::RendezvousMessage answer;
      if (m->test_nat_request()) {
        auto& r = answer.mutable_test_nat_response();
        const bool below = our_port != port;
        r.port = remote.port() + (below && options.symmetric ? 1 : 0);
        if (below && options.zero_port_below) r.port = 0;
        r.cu = options.config_update;
      } else if (const auto* req = m->http_proxy_request()) {
        if (options.http) {
          answer.set_http_proxy_response(options.http(*req));
        } else {
          auto& r = answer.mutable_http_proxy_response();
          r.status = 200;
          r.body = SharedBytes::copy_of(std::string_view("{}"));
        }
      } else if (m->request_relay()) {
        switch (next_relay_answer()) {
          case RelayAnswer::Accept:
            if (options.on_relay) options.on_relay(*m->request_relay());
            answer.mutable_relay_response().uuid = m->request_relay()->uuid;
            break;
          case RelayAnswer::Refuse:
            answer.mutable_relay_response().refuse_reason = options.refuse_reason;
            break;
          case RelayAnswer::OtherKind:
            answer.mutable_punch_hole_response();
            break;
          case RelayAnswer::Silence:
            continue;
        }
      } else if (const auto* punch = m->punch_hole_request()) {
        if (options.punch_frames)
          for (const auto& f : options.punch_frames(*punch))
            if (!co_await jvq_common::stream_send_bytes(stream, f)) co_return;
        if (options.punch)
          for (const auto& a : options.punch(*punch))
            if (!co_await jvq_common::stream_send_msg(stream, a)) co_return;
        continue;
      } else if (m->hc()) {
        if (options.keep_alive != 0) {
          answer.mutable_register_pk_response().keep_alive = options.keep_alive;
          if (!co_await jvq_common::stream_send_msg(stream, answer)) co_return;
        }
        if (options.heartbeats > 0) {
          heartbeats_left = options.heartbeats - 1;
          if (!co_await send_empty(stream)) co_return;
        }
        continue;
      } else {
        continue;
      }
      if (!co_await jvq_common::stream_send_msg(stream, answer)) co_return;
    }
  }

  asio::awaitable<void> accept_loop(tcp::acceptor acceptor) {
    const std::uint16_t our_port = acceptor.local_endpoint().port();
    for (;;) {
      auto [ec, sock] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
      if (ec) co_return;
      asio::co_spawn(acceptor.get_executor(), serve(std::move(sock), our_port), asio::detached);
    }
  }
};

RendezvousServer::RendezvousServer() : RendezvousServer(Options{}) {}

RendezvousServer::RendezvousServer(Options options) : impl_(std::make_shared<Impl>()) {
  if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
  auto& im = *impl_;
  im.options = std::move(options);
  if (im.options.signing_seed) {
    crypto_sign_seed_keypair(im.sign_pk.data(), im.sign_sk.data(), im.options.signing_seed->data());
  } else {
    crypto_sign_keypair(im.sign_pk.data(), im.sign_sk.data());
  }
  std::array<std::uint8_t, 32> other_pk;
  crypto_sign_keypair(other_pk.data(), im.other_sk.data());
  im.io.emplace(1);
  const auto loopback = asio::ip::make_address_v4("127.0.0.1");
  std::vector<tcp::acceptor> acceptors;
  // The NAT test needs two adjacent ports; take a free one and try the one below.
  for (int attempt = 0; attempt < 200 && acceptors.empty(); ++attempt) {
    tcp::acceptor a(*im.io, tcp::endpoint(loopback, im.options.port), true);
    const auto p = a.local_endpoint().port();
    if (!im.options.nat_ports) {
      acceptors.push_back(std::move(a));
      break;
    }
    if (p <= 1025) continue;
    boost::system::error_code ec;
    tcp::acceptor b(*im.io);
    b.open(tcp::v4(), ec);
    if (!ec) b.bind(tcp::endpoint(loopback, static_cast<std::uint16_t>(p - 1)), ec);
    if (!ec && !im.options.refuse_below) b.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) continue;
    acceptors.push_back(std::move(a));
    if (im.options.refuse_below) {
      im.held.emplace(std::move(b));
    } else {
      acceptors.push_back(std::move(b));
    }
  }
  if (acceptors.empty()) throw std::runtime_error("no free port pair for the rendezvous server");
  im.port = acceptors.front().local_endpoint().port();
  if (im.options.udp) {
    boost::system::error_code ec;
    im.udp_socket.emplace(*im.io);
    im.udp_socket->open(asio::ip::udp::v4());
    im.udp_socket->bind(asio::ip::udp::endpoint(loopback, im.port), ec);
    if (ec) im.udp_socket->bind(asio::ip::udp::endpoint(loopback, 0));
    im.udp_port = im.udp_socket->local_endpoint().port();
    im.decoy_socket.emplace(*im.io, asio::ip::udp::endpoint(loopback, 0));
    asio::co_spawn(*im.io, im.udp_loop(), asio::detached);
  }
  for (auto& a : acceptors) asio::co_spawn(*im.io, im.accept_loop(std::move(a)), asio::detached);
  im.thread.emplace([&im] { im.io->run(); });
}

RendezvousServer::~RendezvousServer() {
  impl_->io->stop();
  impl_->thread->join();
  impl_->held.reset();
  impl_->udp_socket.reset();
  impl_->decoy_socket.reset();
  // Destroys the suspended connections while everything they use still exists.
  impl_->io.reset();
}

std::uint16_t RendezvousServer::port() const { return impl_->port; }
std::string RendezvousServer::address() const { return "127.0.0.1:" + std::to_string(impl_->port); }
std::string RendezvousServer::public_key() const {
  return jvq_common::base64::encode(impl_->sign_pk);
}
std::size_t RendezvousServer::accepted() const {
  std::lock_guard lk(impl_->mu);
  return impl_->accepted;
}
std::uint16_t RendezvousServer::udp_port() const { return impl_->udp_port; }
std::size_t RendezvousServer::udp_requests() const { return impl_->udp_requests.load(); }
std::vector<std::uint8_t> RendezvousServer::sign(std::span<const std::uint8_t> payload) const {
  return sign_with(payload, impl_->sign_sk);
}
std::vector<std::uint8_t> RendezvousServer::vouch(
    const std::string& id, std::span<const std::uint8_t> device_signing_key) const {
  msg::IdentityPayload p;
  p.id = id;
  p.exchange_key = SharedBytes::copy_of(device_signing_key);
  return sign(jvq_common::pb::encode(p));
}
msg::RendezvousMessage RendezvousServer::lan_answer(
    const std::string& id, std::uint16_t device_port,
    std::span<const std::uint8_t> device_signing_key) const {
  msg::RendezvousMessage m;
  auto& r = m.mutable_punch_hole_response();
  r.socket_addr = SharedBytes(
      jvq_common::encode_peer_addr(jvq_common::SocketAddr::v4({127, 0, 0, 1}, device_port)));
  r.pk = SharedBytes(vouch(id, device_signing_key));
  r.set_is_local(true);
  return m;
}

std::vector<RendezvousServer::Connection> RendezvousServer::connections() const {
  std::lock_guard lk(impl_->mu);
  return impl_->connections;
}

}  // namespace quillon_testing
