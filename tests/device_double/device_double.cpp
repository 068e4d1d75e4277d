/*
 * Plays a device on loopback: it presents a signed identity, takes the client's key reply, keys
 * the stream, then echoes messages or hands the stream to the session hook. Streams come from the
 * TCP accept loop, one KCP session, serve() or join_relay(), and all pass through Impl::serve().
 * One io thread runs all of this and records each connection's progress under a mutex, where test
 * threads read it. The destructor must end the KCP session, stop the context and join the thread,
 * in that order, before the shared state goes.
 */
#include "device_double/device_double.hpp"

#include <sodium.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "jvq_common/codec/pb/wire.hpp"
#include "jvq_common/codec/peer_addr.hpp"
#include "jvq_common/codec/rendezvous_message.hpp"
#include "jvq_common/transport/message_stream.hpp"
#include "jvq_common/transport/tcp.hpp"
#include "kcp_stream/kcp_connect.hpp"
#include "testing/carriers.hpp"

namespace quillon_testing {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using udp = asio::ip::udp;
using jvq_common::pb::SharedBytes;

// Makes fresh keys for each double and keeps none. sodium_init() returns 1 when the library was
// set up before, so only a negative result is a failure.
DeviceIdentity::DeviceIdentity() {
  if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
  crypto_sign_keypair(sign_pk.data(), sign_sk.data());
  crypto_box_keypair(box_pk.data(), box_sk.data());
}

// No value means that nothing is sent, while an empty vector is still sent, as a frame without
// bytes; Impl::serve() depends on the difference. Each remaining fault mode spoils one thing and
// leaves the rest of the identity correct.
std::optional<std::vector<std::uint8_t>> DeviceIdentity::first_frame(
    Mode mode, const std::string& id, std::uint32_t offered_version,
    const std::string& dtls_fingerprint) const {
  switch (mode) {
    case Mode::Silence:
    case Mode::Close:
      return std::nullopt;
    case Mode::Malformed:
      return std::vector<std::uint8_t>{0x1a, 0x05, 0x0a};  // field 3 cut short
    case Mode::EmptyMessage:
      return std::vector<std::uint8_t>{};
    default:
      break;
  }
  msg::IdentityPayload p;
  // For the ID "123" the wrong one is "1230", under a signature that still verifies.
  p.id = mode == Mode::WrongId ? id + "0" : id;
  p.exchange_key = SharedBytes::copy_of(
      std::span<const std::uint8_t>(box_pk.data(), mode == Mode::ShortKey ? 31 : 32));
  p.dtls_fingerprint = dtls_fingerprint;
  p.key_exchange_version = offered_version;
  auto body = jvq_common::pb::encode(p);
  std::array<std::uint8_t, 64> other_sk{};
  std::array<std::uint8_t, 32> other_pk{};
  // The signature is well formed but belongs to a key pair made for this call, so it does not
  // verify against sign_pk.
  if (mode == Mode::WrongSigner) crypto_sign_keypair(other_pk.data(), other_sk.data());
  // crypto_sign() writes the signature in front of the message, so the buffer needs
  // crypto_sign_BYTES, which is 64, on top: a body of 100 bytes becomes 164.
  std::vector<std::uint8_t> signed_payload(body.size() + crypto_sign_BYTES);
  unsigned long long n = 0;
  crypto_sign(signed_payload.data(), &n, body.data(), body.size(),
              mode == Mode::WrongSigner ? other_sk.data() : sign_sk.data());
  signed_payload.resize(n);
  msg::PeerMessage m;
  m.mutable_signed_identity().signed_payload = SharedBytes(std::move(signed_payload));
  return jvq_common::peer_message_to_bytes(m);
}

std::optional<std::array<std::uint8_t, 32>> DeviceIdentity::open_reply(
    const msg::SessionKeyReply& reply) const {
  // The call below reads fixed lengths from both fields, so they are checked first. The 48 bytes
  // are a key of 32 and the box's 16-byte authenticator.
  if (reply.ephemeral_key.size() != 32 || reply.sealed_key.size() != 48) return std::nullopt;
  std::array<std::uint8_t, 32> key{};
  // The reply carries no nonce, so both ends have to use this fixed one of zeros; a key sealed
  // under another does not open.
  std::array<std::uint8_t, crypto_box_NONCEBYTES> nonce{};
  if (crypto_box_open_easy(key.data(), reply.sealed_key.data(), 48, nonce.data(),
                           reply.ephemeral_key.data(), box_sk.data()) != 0)
    return std::nullopt;
  return key;
}

// Held by the DeviceDouble and by the coroutines that its serve() and join_relay() start. The
// accept loop and the KCP session use a plain pointer instead, and rely on the destructor joining
// the thread first.
struct DeviceDouble::Impl {
  Options options;
  DeviceIdentity identity;
  std::uint16_t port = 0;
  mutable std::mutex mu;
  std::vector<Connection> connections;
  std::optional<asio::io_context> io;
  // A WebRTC stream served here completes work on `io` until its association ends on the
  // WebRTC runtime, which may be after this double: then `io` is never destroyed.
  std::atomic<bool> served_webrtc{false};
  std::optional<std::thread> thread;
  // Without TCP: the port, bound and never listening, so a TCP connect there is refused
  // and no other process can take the port meanwhile and answer.
  std::optional<tcp::acceptor> refusing;
  // The KCP session being served (io thread only), and whether it has ended: a KCP
  // stream must be closed while its loop still runs, not when the context goes.
  jvq_common::ConnStream* kcp_open = nullptr;
  // Atomic because the destructor polls it from another thread.
  std::atomic<bool> kcp_done{false};

  // Hands out an index rather than a reference: entries are never removed, so the index stays
  // good, while a growing vector moves its elements.
  std::size_t add() {
    std::lock_guard lk(mu);
    connections.emplace_back();
    return connections.size() - 1;
  }
  // Runs `f` with the lock held, so `f` must not call add() or update() itself.
  template <class F>
  void update(std::size_t i, F f) {
    std::lock_guard lk(mu);
    f(connections[i]);
  }

  asio::awaitable<void> serve_tcp(tcp::socket sock) {
    boost::system::error_code ec;
    // Read before the socket is moved away below. With `ec` a failure leaves a default endpoint
    // instead of throwing.
    const auto local = sock.local_endpoint(ec);
    jvq_common::ConnStream stream(std::make_unique<jvq_common::TcpTransport>(
        jvq_common::make_tcp_byte_stream(std::move(sock)), local));
    co_await serve(stream, std::string());
  }

  // `dtls_fingerprint`: the one a WebRTC stream's identity binds (its local description's).
  asio::awaitable<void> serve(jvq_common::ConnStream& stream, std::string dtls_fingerprint) {
    // Counted before the mode is looked at, so a connection that is closed at once shows up too.
    const std::size_t index = add();
    if (options.mode == Mode::Close) {
      update(index, [](Connection& c) { c.closed = true; });
      co_return;
    }
    auto first =
        identity.first_frame(options.mode, options.id, options.offered_version, dtls_fingerprint);
    // In Silence mode there is no frame, yet the double still waits for the client below.
    if (first && !co_await jvq_common::stream_send_bytes(stream, *first)) co_return;
    // The client's answer: its key reply, or the empty message when it goes on in clear.
    auto answer = co_await jvq_common::next_peer_message(stream);
    // The client left without answering: the entry is closed and `replied` stays false.
    if (!answer || !*answer) {
      update(index, [](Connection& c) { c.closed = true; });
      co_return;
    }
    const msg::SessionKeyReply* reply = (*answer)->session_key_reply();
    update(index, [&](Connection& c) {
      c.replied = true;
      // Some other message in place of a key reply sets `replied` alone.
      c.empty_reply = !reply && (*answer)->body_case() == msg::PeerMessage::BodyCase::none;
    });
    if (reply) {
      auto key = identity.open_reply(*reply);
      // A reply that does not open ends the session with `replied` set and `keyed` not, which is
      // how a test can tell it.
      if (!key) co_return;
      // Holds both public keys and both version numbers. The client has to build it from the same
      // values to arrive at the same key wherever the version uses them.
      jvq_common::KeyTranscript t{reply->ephemeral_key.to_vector(),
                                  {identity.box_pk.begin(), identity.box_pk.end()},
                                  options.offered_version,
                                  reply->key_exchange_version};
      if (!jvq_common::set_key_for_version(stream, *key, false, t)) co_return;
      // Marked only after the key is in place, so wait_keyed() never counts a stream still in
      // clear.
      update(index, [&](Connection& c) {
        c.keyed = true;
        c.chosen_version = reply->key_exchange_version;
      });
    }
    if (options.send_probes) {
      // Two probes that differ only in `no_echo`, so `received` shows which of them the client
      // sent back.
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
      // The hook reads the stream itself, so `received` stays empty for such a connection.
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
      // Recorded before the echo goes out, so a client that has its echo finds the message in
      // connections().
      update(index, [&](Connection& c) { c.received.push_back(**m); });
      if ((*m)->delay_probe()) continue;  // echoes of our probes
      if (!co_await jvq_common::stream_send_msg(stream, **m)) co_return;
    }
  }

  // One KCP session: the client's first punch probe is acknowledged ("CVP!" and its
  // token), the socket is connected to its sender, and the conversation accepted.
  asio::awaitable<void> kcp_accept_once(std::shared_ptr<udp::socket> sock) {
    std::array<std::uint8_t, 1500> buf{};
    udp::endpoint from;
    for (;;) {
      auto [ec, n] = co_await sock->async_receive_from(asio::buffer(buf), from,
                                                       asio::as_tuple(asio::use_awaitable));
      if (ec) co_return;
      // A probe is the four-byte mark and an eight-byte token; datagrams of another form are
      // passed over.
      if (n == 12 && std::equal(buf.begin(), buf.begin() + 4, "CVP?")) break;
    }
    // Overwrites the mark only. The token stays in place behind it and goes back with the same 12
    // bytes.
    std::copy_n("CVP!", 4, buf.begin());
    boost::system::error_code ec;
    // From here the socket takes datagrams from this client alone, and sends need no address.
    sock->connect(from, ec);
    if (ec) co_return;
    auto [sent_ec, sent] = co_await sock->async_send(asio::buffer(buf.data(), 12),
                                                     asio::as_tuple(asio::use_awaitable));
    if (sent_ec) co_return;
    auto accepted = co_await kcp_stream::kcp_accept(sock, 10000);
    // Leaving here keeps `kcp_open` null, which the destructor takes as no session to wait for.
    if (!accepted) co_return;
    jvq_common::ConnStream stream = std::move(*accepted);
    kcp_open = &stream;
    co_await serve(stream, std::string());
    // Cleared before the local stream goes out of scope, so the destructor's posted handler never
    // meets a dangling pointer.
    kcp_open = nullptr;
    kcp_done = true;
  }

  asio::awaitable<void> accept_loop(tcp::acceptor acceptor) {
    for (;;) {
      // Each connection on a strand of its own, its session too, as a device's are: the
      // session's stream calls and its methods' exchanges then run where it runs.
      auto [ec, sock] = co_await acceptor.async_accept(asio::make_strand(*io),
                                                       asio::as_tuple(asio::use_awaitable));
      if (ec) co_return;
      // Taken in a statement of its own: as arguments of one call, the socket could be moved from
      // before its executor was read.
      const asio::any_io_executor strand = sock.get_executor();
      asio::co_spawn(strand, serve_tcp(std::move(sock)), asio::detached);
    }
  }
};

DeviceDouble::DeviceDouble() : DeviceDouble(Options{}) {}

// Opens and binds everything before the thread starts, so port() is final once the constructor
// returns and these fields need no lock.
DeviceDouble::DeviceDouble(Options options) : impl_(std::make_shared<Impl>()) {
  auto& im = *impl_;
  im.options = std::move(options);
  im.io.emplace(1);
  const auto loopback = asio::ip::make_address_v4("127.0.0.1");
  // With KCP the UDP socket takes the TCP listener's port number, as a device's does;
  // a number that is taken for UDP already is given back and another one tried.
  for (int tries = 0;; ++tries) {
    tcp::acceptor a(*im.io);
    a.open(tcp::v4());
    a.set_option(tcp::acceptor::reuse_address(true));
    // Port 0 lets the system pick a free TCP port, which is read back on the next line.
    a.bind(tcp::endpoint(loopback, 0));
    im.port = a.local_endpoint().port();
    if (im.options.kcp) {
      const udp::endpoint at = im.options.kcp_ipv6
                                   ? udp::endpoint(asio::ip::address_v6::loopback(), im.port)
                                   : udp::endpoint(loopback, im.port);
      auto u = std::make_shared<udp::socket>(*im.io, at.protocol());
      boost::system::error_code ec;
      u->bind(at, ec);
      if (ec) {
        // Going round again destroys both sockets and so releases the number. Twenty failures are
        // retried; the 21st throws.
        if (tries < 20) continue;
        throw std::runtime_error("device double: no port free for both TCP and UDP");
      }
      asio::co_spawn(*im.io, im.kcp_accept_once(std::move(u)), asio::detached);
    }
    if (im.options.tcp) {
      // Listening starts before the constructor returns, so a client may connect at once and wait
      // in the backlog until the loop accepts it.
      a.listen();
      asio::co_spawn(*im.io, im.accept_loop(std::move(a)), asio::detached);
    } else {
      im.refusing.emplace(std::move(a));
    }
    break;
  }
  im.thread.emplace([&im] { im.io->run(); });
}

DeviceDouble::~DeviceDouble() {
  auto* im = impl_.get();
  if (im->options.kcp) {
    // Posted because `kcp_open` belongs to the io thread. Closing the stream ends the read in
    // serve(), after which kcp_accept_once() sets `kcp_done`; without a session the handler sets
    // it itself.
    asio::post(*im->io, [im] {
      if (im->kcp_open) {
        quillon_testing::close_if_tcp(*im->kcp_open);
      } else {
        im->kcp_done = true;
      }
    });
    // The bound keeps a session hook that does not return from holding up the destructor for good.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!im->kcp_done && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Makes run() return with coroutines still suspended. After the join no other thread of this
  // double touches the state, so the rest needs no lock.
  impl_->io->stop();
  impl_->thread->join();
  // The acceptor belongs to `io` and has to go before it.
  impl_->refusing.reset();
  if (impl_->served_webrtc) {
    // The vector is never deleted, so what it keeps outlives the end of the program's statics as
    // well.
    static auto* kept = new std::vector<std::shared_ptr<Impl>>;
    kept->push_back(impl_);
    return;
  }
  // Destroys the suspended coroutines while impl_ is still held. Some of them own a reference to
  // Impl, which owns `io`: without this line the two would keep each other alive.
  impl_->io.reset();
}

// Polls every 5 ms. Connections that were keyed and have closed since still count, and an `n` of 0
// is met at once.
bool DeviceDouble::wait_keyed(std::size_t n, std::chrono::milliseconds limit) const {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::size_t keyed = 0;
    for (const auto& c : connections()) keyed += c.keyed ? 1 : 0;
    if (keyed >= n) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void DeviceDouble::serve(jvq_common::ConnStream stream) {
  auto im = impl_;
  // Set before the stream is handed over, so a destructor that runs right afterwards already sees
  // it.
  if (stream.connection_info().kind == jvq_common::CarrierKind::WebRtc) im->served_webrtc = true;
  // The lambda captures nothing and gets all it needs as parameters, which are kept in the
  // coroutine's frame; captures would die with the temporary lambda.
  asio::co_spawn(
      *im->io,
      [](std::shared_ptr<Impl> im, jvq_common::ConnStream s) -> asio::awaitable<void> {
        // Stays empty for carriers other than WebRTC and when the query fails.
        std::string fingerprint;
        if (auto rtc = s.webrtc_handle()) {
          auto fp = co_await rtc->dtls_fingerprint(jvq_common::DescriptionSide::Local);
          if (fp) fingerprint = std::move(*fp);
        }
        co_await im->serve(s, std::move(fingerprint));
      }(im, std::move(stream)),
      asio::detached);
}

// Connects out to the relay, names this device and the given uuid, then serves the stream like an
// accepted one. If the connect or the request fails, no connection is recorded.
void DeviceDouble::join_relay(std::string relay_address, std::string uuid) {
  auto im = impl_;
  asio::co_spawn(
      *im->io,
      [](std::shared_ptr<Impl> im, std::string address, std::string uuid) -> asio::awaitable<void> {
        auto conn = co_await jvq_common::connect_framed_tcp(address, {}, 5000);
        if (!conn) co_return;
        jvq_common::RendezvousMessage m;
        m.mutable_request_relay().id = im->options.id;
        m.mutable_request_relay().uuid = std::move(uuid);
        if (!co_await jvq_common::stream_send_msg(*conn, m)) co_return;
        co_await im->serve(*conn, std::string());
      }(im, std::move(relay_address), std::move(uuid)),
      asio::detached);
}

std::uint16_t DeviceDouble::port() const { return impl_->port; }
std::string DeviceDouble::address() const { return "127.0.0.1:" + std::to_string(impl_->port); }
// The IPv6 loopback ::1 with the device's port, in the encoded form used for peer addresses.
std::vector<std::uint8_t> DeviceDouble::ipv6_address() const {
  std::array<std::uint8_t, 16> loopback{};
  loopback[15] = 1;
  return jvq_common::encode_peer_addr(jvq_common::SocketAddr::v6(loopback, impl_->port));
}
const std::string& DeviceDouble::id() const { return impl_->options.id; }
const DeviceIdentity& DeviceDouble::identity() const { return impl_->identity; }
// A copy made under the lock, so the caller may go through it while sessions continue.
std::vector<DeviceDouble::Connection> DeviceDouble::connections() const {
  std::lock_guard lk(impl_->mu);
  return impl_->connections;
}

}  // namespace quillon_testing
