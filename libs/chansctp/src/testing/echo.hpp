#pragma once
// Echo workloads over streams: a server that writes back what it reads, and a client
// that sends a volume of data and checks what comes back.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "chansctp/association.hpp"

namespace chansctp::testing {

inline std::vector<std::uint8_t> pattern(std::size_t n, std::uint64_t seed) {
  std::vector<std::uint8_t> v(n);
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (auto& b : v) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    b = static_cast<std::uint8_t>(x);
  }
  return v;
}

// A message that names its index in its first 8 bytes (n >= 8).
inline std::vector<std::uint8_t> indexed(std::size_t n, std::uint64_t index) {
  auto v = pattern(n, index);
  for (int i = 0; i < 8; ++i) v[i] = static_cast<std::uint8_t>(index >> (8 * i));
  return v;
}
// Whether `m` is indexed(n, i) for some i < count.
inline bool is_indexed(std::span<const std::uint8_t> m, std::size_t n, std::uint64_t first,
                       std::uint64_t count) {
  if (m.size() != n || n < 8) return false;
  std::uint64_t i = 0;
  for (int k = 0; k < 8; ++k) i |= std::uint64_t{m[k]} << (8 * k);
  if (i < first || i >= first + count) return false;
  auto want = indexed(n, i);
  return std::equal(m.begin(), m.end(), want.begin());
}

// FNV-1a over a byte sequence, fed in pieces.
struct Fnv {
  std::uint64_t h = 0xcbf29ce484222325ull;
  void add(const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  }
};

// Reads whole messages until the end of the stream (true) or an error (false).
inline boost::asio::awaitable<bool> read_messages(
    std::shared_ptr<SctpStream> s, std::function<void(std::span<const std::uint8_t>)> each) {
  std::vector<std::uint8_t> buf(70000);
  for (;;) {
    auto r = co_await s->read(buf);
    if (!r) co_return false;
    if (r->end_of_stream()) co_return true;
    each(std::span<const std::uint8_t>(buf.data(), r->length));
  }
}

inline boost::asio::awaitable<void> echo_server(std::shared_ptr<SctpStream> s) {
  std::vector<std::uint8_t> buf(70000);
  for (;;) {
    auto r = co_await s->read(buf);
    if (!r || r->end_of_stream()) co_return;
    auto w =
        co_await s->write(std::span<const std::uint8_t>(buf.data(), r->length), r->payload_type);
    if (!w) co_return;
  }
}

struct EchoResult {
  std::uint64_t sent_hash = 0, received_hash = 0;
  std::uint64_t bytes_sent = 0, bytes_received = 0;
  std::atomic<bool> done{false};  // set last, read from other threads
  std::atomic<bool> failed{false};
};

// Sends `total` bytes in messages of `message_size`, reads the echo back.
inline void echo_client(boost::asio::io_context& io, std::shared_ptr<SctpStream> s,
                        std::size_t total, std::size_t message_size, EchoResult& out) {
  boost::asio::co_spawn(
      io,
      [s, total, message_size, &out]() -> boost::asio::awaitable<void> {
        Fnv h;
        std::uint64_t seq = 0;
        for (std::size_t off = 0; off < total; off += message_size) {
          auto m = pattern(std::min(message_size, total - off), seq++);
          h.add(m.data(), m.size());
          out.bytes_sent += m.size();
          auto w = co_await s->write(std::move(m), PayloadProtocolIdentifier::Binary);
          if (!w) {
            out.failed = true;
            co_return;
          }
        }
        out.sent_hash = h.h;
      },
      boost::asio::detached);
  boost::asio::co_spawn(
      io,
      [s, total, &out]() -> boost::asio::awaitable<void> {
        Fnv h;
        std::vector<std::uint8_t> buf(70000);
        while (out.bytes_received < total) {
          auto r = co_await s->read(buf);
          if (!r || r->end_of_stream()) {
            out.failed = true;
            co_return;
          }
          h.add(buf.data(), r->length);
          out.bytes_received += r->length;
        }
        out.received_hash = h.h;
        out.done = true;
      },
      boost::asio::detached);
}

}  // namespace chansctp::testing
