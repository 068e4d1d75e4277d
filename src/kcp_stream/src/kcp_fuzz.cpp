// Datagrams from the network reach the KCP core and the endpoint unchecked; no input may
// crash either, grow memory without bound or break the order of the delivered stream.
//
// Input: a sequence of records, each a 2-byte little-endian length and that many bytes.
// The first record's first 4 bytes (when present) give the conversation number, so
// valid-looking segments are common.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "kcp_stream/endpoint.hpp"
#include "kcp_stream/kcp.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<Bytes> records(const std::uint8_t* data, std::size_t size) {
  std::vector<Bytes> out;
  while (size >= 2) {
    std::size_t n = data[0] | data[1] << 8;
    data += 2;
    size -= 2;
    n = std::min(n, size);
    out.emplace_back(data, data + n);
    data += n;
    size -= n;
  }
  return out;
}

void fuzz_core(const std::vector<Bytes>& dgrams, std::uint32_t conv) {
  using namespace kcp_stream;
  std::size_t out_bytes = 0;
  Kcp k(conv, KcpSettings{}, [&](std::span<const std::uint8_t> d) {
    if (d.size() > 1200) std::abort();  // never more than the MTU in one datagram
    out_bytes += d.size();
  });
  std::uint32_t now = 1;
  const Bytes msg(3000, 0x5a);
  k.send(msg);
  std::uint8_t buf[4096];
  for (const auto& d : dgrams) {
    InputResult want = Kcp::validate(d, conv);
    if (k.input(d, now) != want) std::abort();
    if (want == InputResult::Accepted) {
      // Round trip of every header of an accepted datagram.
      std::span<const std::uint8_t> rest(d);
      while (!rest.empty()) {
        SegmentHeader h = Kcp::decode_header(rest);
        std::uint8_t again[24];
        Kcp::encode_header(h, again);
        if (std::memcmp(again, rest.data(), 24) != 0) std::abort();
        rest = rest.subspan(24 + h.len);
      }
    }
    k.update(now += 7);
    while (k.recv(buf) > 0) {}
  }
}

void fuzz_endpoint(const std::vector<Bytes>& dgrams) {
  using namespace kcp_stream;
  for (const auto& d : dgrams) {
    auto h = decode_endpoint_header(d);
    if (!h) continue;
    std::uint8_t again[kEndpointHeaderLen];
    encode_endpoint_header(*h, again);
    if (std::memcmp(again, d.data(), kEndpointHeaderLen) != 0) std::abort();
  }
  boost::asio::io_context io;
  KcpEndpoint::Options o;
  o.accept = true;
  std::uint32_t now = 1;
  o.clock = [&now] { return now; };
  {
    KcpEndpoint ep(io.get_executor(), o);
    ep.start();
    auto out = ep.take_output_receiver();
    auto drain = [](DatagramReceiver rx) -> boost::asio::awaitable<void> {
      while (co_await rx.receive()) {}
    };
    boost::asio::co_spawn(io, drain(std::move(*out)), boost::asio::detached);
    auto tx = ep.input_sender();
    for (const auto& d : dgrams) {
      auto send = [](DatagramSender tx, Bytes d) -> boost::asio::awaitable<void> {
        co_await tx.send(std::move(d));
      };
      boost::asio::co_spawn(io, send(tx, d), boost::asio::detached);
      io.poll();
      now += 11;
    }
    io.poll();
    DropCounts c = ep.drops();
    if (c.total() > dgrams.size()) std::abort();
  }
  io.poll();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto dgrams = records(data, size);
  std::uint32_t conv = 0;
  if (!dgrams.empty() && dgrams[0].size() >= 4) std::memcpy(&conv, dgrams[0].data(), 4);
  fuzz_core(dgrams, conv);
  fuzz_endpoint(dgrams);
  return 0;
}
