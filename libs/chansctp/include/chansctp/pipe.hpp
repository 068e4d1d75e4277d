#pragma once
// An in-memory datagram link between two endpoints, with per-direction delay, jitter,
// loss, duplication and reordering drawn from a seeded generator. It carries an
// association in tests and benchmarks, on the virtual clock or the steady one.
#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <span>
#include <vector>

#include "chansctp/clock.hpp"
#include "chansctp/conn.hpp"

namespace chansctp {

struct LinkImpairment {
  Duration delay{};                // one-way delay of every datagram
  Duration jitter{};               // extra delay, uniform in [0, jitter]; reorders datagrams
  double loss = 0;                 // probability a datagram is dropped
  double duplicate = 0;            // probability a datagram is delivered twice
  std::size_t queue_limit = 8192;  // datagrams waiting at the receiver; more are dropped
};

class MemoryPipe : public std::enable_shared_from_this<MemoryPipe> {
 public:
  struct Counters {
    std::uint64_t sent = 0, delivered = 0, lost = 0, duplicated = 0, overflowed = 0;
  };
  using Observer = std::function<void(int from_side, std::span<const std::uint8_t> datagram)>;

  static std::shared_ptr<MemoryPipe> create(boost::asio::any_io_executor ex,
                                            std::shared_ptr<Clock> clock, LinkImpairment a_to_b,
                                            LinkImpairment b_to_a, std::uint64_t seed);

  // The connection of side 0 or 1. Closing it closes only that side.
  std::shared_ptr<DatagramConn> endpoint(int side);
  // Sends as `from_side` without a connection (for harnesses that drive another stack).
  void send(int from_side, std::span<const std::uint8_t> datagram);
  // Hands datagrams for `side` to `sink` instead of its connection.
  void set_sink(int side, std::function<void(std::vector<std::uint8_t>)> sink);
  // Sees every datagram offered to the link, before any impairment.
  void set_observer(Observer observer);
  void set_impairment(int from_side, LinkImpairment impairment);
  // Closes both endpoints: pending reads fail, later datagrams are dropped.
  void close();
  Counters counters(int from_side) const;

 private:
  struct Side;
  class Endpoint;
  MemoryPipe(boost::asio::any_io_executor ex, std::shared_ptr<Clock> clock, LinkImpairment a,
             LinkImpairment b, std::uint64_t seed);
  void deliver(int to_side, std::vector<std::uint8_t> datagram);

  boost::asio::any_io_executor ex_;
  std::shared_ptr<Clock> clock_;
  mutable std::mutex mu_;
  std::mt19937_64 rng_;
  LinkImpairment impairment_[2];
  Counters counters_[2];
  std::shared_ptr<Side> sides_[2];
  Observer observer_;
};

}  // namespace chansctp
