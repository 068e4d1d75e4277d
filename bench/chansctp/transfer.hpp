#pragma once
// One-way transfers over the in-memory pipe on the virtual clock: between two of our
// associations, and between two usrsctp endpoints (the anchor). Both report the
// simulated time the transfer took; the wall time is what the benchmark measures.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <memory>
#include <span>
#include <vector>

#include "chansctp/association.hpp"
#include "chansctp/pipe.hpp"
#include "usrsctp_peer.hpp"

namespace sctp_bench {

using namespace std::chrono_literals;

constexpr std::size_t kMessage = 65536;

struct Outcome {
  bool ok = false;
  double simulated_seconds = 0;
  // User data of every DATA chunk the sender put on the wire, resends included.
  std::uint64_t wire_data_bytes = 0;
};

// Adds the user data of each DATA chunk that side 0 sends to `out`: a packet is a
// 12-byte common header and chunks of type, flags and length, each padded to four
// bytes; a DATA chunk (type 0) has a 16-byte header before its user data.
inline void count_sent_data(chansctp::MemoryPipe& pipe, std::uint64_t& out) {
  pipe.set_observer([&out](int from, std::span<const std::uint8_t> d) {
    if (from != 0) return;
    std::size_t at = 12;
    while (at + 4 <= d.size()) {
      const std::size_t len = (std::size_t{d[at + 2]} << 8) | d[at + 3];
      if (len < 4 || at + len > d.size()) return;
      if (d[at] == 0 && len >= 16) out += len - 16;
      at += (len + 3) & ~std::size_t{3};
    }
  });
}

inline Outcome ours(std::size_t bytes, chansctp::LinkImpairment link, bool congestion_control_off,
                    std::uint64_t seed) {
  chansctp::WEBRTC_CONGESTION_CONTROL_OFF = congestion_control_off;
  boost::asio::io_context io;
  auto clock = std::make_shared<chansctp::VirtualClock>();
  auto pipe = chansctp::MemoryPipe::create(io.get_executor(), clock, link, link, seed);
  Outcome out;
  count_sent_data(*pipe, out.wire_data_bytes);
  std::shared_ptr<chansctp::SctpAssociationHandle> h[2];
  for (int side = 0; side < 2; ++side) {
    chansctp::SctpAssociationConfig cfg;
    cfg.net_conn = pipe->endpoint(side);
    cfg.clock = clock;
    boost::asio::co_spawn(
        io,
        [&h, side, cfg]() -> boost::asio::awaitable<void> {
          auto r = co_await chansctp::start_client_association(cfg);
          if (r) h[side] = *r;
        },
        boost::asio::detached);
  }
  // Each association copies the switch when the run creates it.
  const bool up = clock->run_until(
      io, [&] { return h[0] && h[1]; }, 60s);
  chansctp::WEBRTC_CONGESTION_CONTROL_OFF = true;
  if (!up) return out;
  auto tx = h[0]->open_stream(1, chansctp::PayloadProtocolIdentifier::Binary).value();
  std::size_t received = 0;
  boost::asio::co_spawn(
      io,
      [tx, bytes]() -> boost::asio::awaitable<void> {
        for (std::size_t off = 0; off < bytes; off += kMessage) {
          std::vector<std::uint8_t> m(std::min(kMessage, bytes - off), 0x5A);
          if (!co_await tx->write(std::move(m), chansctp::PayloadProtocolIdentifier::Binary))
            co_return;
        }
      },
      boost::asio::detached);
  boost::asio::co_spawn(
      io,
      [&h, &received, bytes]() -> boost::asio::awaitable<void> {
        auto rx = co_await h[1]->accept_stream();
        std::vector<std::uint8_t> buf(kMessage);
        while (rx && received < bytes) {
          auto r = co_await rx->read(buf);
          if (!r || r->end_of_stream()) co_return;
          received += r->length;
        }
      },
      boost::asio::detached);
  const auto t0 = clock->now();
  out.ok = clock->run_until(
      io, [&] { return received >= bytes; }, 3600s);
  out.simulated_seconds = std::chrono::duration<double>(clock->now() - t0).count();
  for (auto& x : h) {
    boost::asio::co_spawn(io, x->close(), boost::asio::detached);
  }
  clock->run_until(
      io, [] { return false; }, 1s);
  pipe->set_observer(nullptr);
  return out;
}

inline Outcome usrsctp(std::size_t bytes, chansctp::LinkImpairment link, std::uint64_t seed) {
  boost::asio::io_context io;
  auto clock = std::make_shared<chansctp::VirtualClock>();
  auto pipe = chansctp::MemoryPipe::create(io.get_executor(), clock, link, link, seed);
  Outcome out;
  count_sent_data(*pipe, out.wire_data_bytes);
  quillon_testing::UsrsctpWorld world(clock);
  quillon_testing::UsrsctpPeer::Options server;
  server.listen = true;
  server.keep_messages = false;
  quillon_testing::UsrsctpPeer rx(world, pipe, 1, server);
  quillon_testing::UsrsctpPeer tx(world, pipe, 0, {});
  tx.connect();
  if (!clock->run_until(
          io, [&] { return tx.established() && rx.established(); }, 60s))
    return out;
  for (std::size_t off = 0; off < bytes; off += kMessage)
    tx.send(1, std::vector<std::uint8_t>(std::min(kMessage, bytes - off), 0x5A));
  const auto t0 = clock->now();
  out.ok = clock->run_until(
      io, [&] { return rx.bytes_received >= bytes; }, 3600s);
  out.simulated_seconds = std::chrono::duration<double>(clock->now() - t0).count();
  pipe->set_observer(nullptr);
  return out;
}

inline chansctp::LinkImpairment link(chansctp::Duration delay, double loss) {
  chansctp::LinkImpairment l;
  l.delay = delay;
  l.loss = loss;
  return l;
}

}  // namespace sctp_bench
