#include "device_double/device_double.hpp"

#include <sodium.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <mutex>
#include <stdexcept>
#include <thread>

#include "jvq_common/message_stream.hpp"
#include "jvq_common/pb/wire.hpp"

namespace quillon_testing {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using jvq_common::pb::SharedBytes;

DeviceIdentity::DeviceIdentity() {
  if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
  crypto_sign_keypair(sign_pk.data(), sign_sk.data());
  crypto_box_keypair(box_pk.data(), box_sk.data());
}

std::optional<std::vector<std::uint8_t>> DeviceIdentity::first_frame(Mode mode, const std::string& id,
                                                                     std::uint32_t offered_version,
                                                                     const std::string& dtls_fingerprint) const {
  switch (mode) {
    case Mode::Silence:
    case Mode::Close: return std::nullopt;
    case Mode::Malformed: return std::vector<std::uint8_t>{0x1a, 0x05, 0x0a};  // field 3 cut short
    case Mode::EmptyMessage: return std::vector<std::uint8_t>{};
    default: break;
  }
  msg::IdentityPayload p;
  p.id = mode == Mode::WrongId ? id + "0" : id;
  p.exchange_key = SharedBytes::copy_of(std::span<const std::uint8_t>(box_pk.data(), mode == Mode::ShortKey ? 31 : 32));
  p.dtls_fingerprint = dtls_fingerprint;
  p.key_exchange_version = offered_version;
  auto body = jvq_common::pb::encode(p);
  std::array<std::uint8_t, 64> other_sk{};
  std::array<std::uint8_t, 32> other_pk{};
  if (mode == Mode::WrongSigner) crypto_sign_keypair(other_pk.data(), other_sk.data());
  std::vector<std::uint8_t> signed_payload(body.size() + crypto_sign_BYTES);
  unsigned long long n = 0;
  crypto_sign(signed_payload.data(), &n, body.data(), body.size(),
              mode == Mode::WrongSigner ? other_sk.data() : sign_sk.data());
  signed_payload.resize(n);
  msg::PeerMessage m;
  m.mutable_signed_identity().signed_payload = SharedBytes(std::move(signed_payload));
  return jvq_common::peer_message_to_bytes(m);
}

std::optional<std::array<std::uint8_t, 32>> DeviceIdentity::open_reply(const msg::SessionKeyReply& reply) const {
  if (reply.ephemeral_key.size() != 32 || reply.sealed_key.size() != 48) return std::nullopt;
  std::array<std::uint8_t, 32> key{};
  std::array<std::uint8_t, crypto_box_NONCEBYTES> nonce{};
  if (crypto_box_open_easy(key.data(), reply.sealed_key.data(), 48, nonce.data(), reply.ephemeral_key.data(),
                           box_sk.data()) != 0)
    return std::nullopt;
  return key;
}

struct DeviceDouble::Impl {
  Options options;
  DeviceIdentity identity;
  std::uint16_t port = 0;
  mutable std::mutex mu;
  std::vector<Connection> connections;
  std::optional<asio::io_context> io;
  std::optional<std::thread> thread;

  std::size_t add() {
    std::lock_guard lk(mu);
    connections.emplace_back();
    return connections.size() - 1;
  }
  template <class F>
  void update(std::size_t i, F f) {
    std::lock_guard lk(mu);
    f(connections[i]);
  }

  asio::awaitable<void> serve(tcp::socket sock) {
    boost::system::error_code ec;
    const auto local = sock.local_endpoint(ec);
    jvq_common::ConnStream stream(
        std::make_unique<jvq_common::TcpTransport>(jvq_common::make_tcp_byte_stream(std::move(sock)), local));
    const std::size_t index = add();
    if (options.mode == Mode::Close) {
      update(index, [](Connection& c) { c.closed = true; });
      co_return;
    }
    auto first = identity.first_frame(options.mode, options.id, options.offered_version);
    if (first && !co_await jvq_common::stream_send_bytes(stream, *first)) co_return;
    // The client's answer: its key reply, or the empty message when it goes on in clear.
    auto answer = co_await jvq_common::next_peer_message(stream);
    if (!answer || !*answer) {
      update(index, [](Connection& c) { c.closed = true; });
      co_return;
    }
    const msg::SessionKeyReply* reply = (*answer)->session_key_reply();
    update(index, [&](Connection& c) {
      c.replied = true;
      c.empty_reply = !reply && (*answer)->body_case() == msg::PeerMessage::BodyCase::none;
    });
    if (reply) {
      auto key = identity.open_reply(*reply);
      if (!key) co_return;
      jvq_common::KeyTranscript t{reply->ephemeral_key.to_vector(),
                                  {identity.box_pk.begin(), identity.box_pk.end()},
                                  options.offered_version,
                                  reply->key_exchange_version};
      if (!jvq_common::set_key_for_version(stream, *key, false, t)) co_return;
      update(index, [&](Connection& c) {
        c.keyed = true;
        c.chosen_version = reply->key_exchange_version;
      });
    }
    if (options.send_probes) {
      for (bool no_echo : {false, true}) {
        msg::PeerMessage probe;
        auto& p = probe.mutable_delay_probe();
        p.stamp = 1234567;
        p.no_echo = no_echo;
        p.value_3 = 7;
        p.value_4 = 8;
        p.value_5 = 9;
        if (!co_await jvq_common::stream_send_msg(stream, probe)) co_return;
      }
    }
    if (options.session) {
      co_await options.session(stream);
      update(index, [](Connection& c) { c.closed = true; });
      co_return;
    }
    for (;;) {
      auto m = co_await jvq_common::next_peer_message(stream);
      if (!m || !*m) {
        update(index, [](Connection& c) { c.closed = true; });
        co_return;
      }
      update(index, [&](Connection& c) { c.received.push_back(**m); });
      if ((*m)->delay_probe()) continue;  // echoes of our probes
      if (!co_await jvq_common::stream_send_msg(stream, **m)) co_return;
    }
  }

  asio::awaitable<void> accept_loop(tcp::acceptor acceptor) {
    for (;;) {
      auto [ec, sock] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
      if (ec) co_return;
      asio::co_spawn(acceptor.get_executor(), serve(std::move(sock)), asio::detached);
    }
  }
};

DeviceDouble::DeviceDouble() : DeviceDouble(Options{}) {}

DeviceDouble::DeviceDouble(Options options) : impl_(std::make_shared<Impl>()) {
  auto& im = *impl_;
  im.options = std::move(options);
  im.io.emplace(1);
  tcp::acceptor a(*im.io, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
  im.port = a.local_endpoint().port();
  asio::co_spawn(*im.io, im.accept_loop(std::move(a)), asio::detached);
  im.thread.emplace([&im] { im.io->run(); });
}

DeviceDouble::~DeviceDouble() {
  impl_->io->stop();
  impl_->thread->join();
  impl_->io.reset();
}

std::uint16_t DeviceDouble::port() const { return impl_->port; }
std::string DeviceDouble::address() const { return "127.0.0.1:" + std::to_string(impl_->port); }
const std::string& DeviceDouble::id() const { return impl_->options.id; }
const DeviceIdentity& DeviceDouble::identity() const { return impl_->identity; }
std::vector<DeviceDouble::Connection> DeviceDouble::connections() const {
  std::lock_guard lk(impl_->mu);
  return impl_->connections;
}

}  // namespace quillon_testing
