#pragma once
// Test harness: associations over the in-memory pipe on the virtual clock.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "association/association_internal.hpp"
#include "chansctp/association.hpp"
#include "chansctp/pipe.hpp"
#include "jvq_common/base/log.hpp"
#include "packet.hpp"

namespace chansctp::testing {

using namespace std::chrono_literals;

// Runs `body` as a detached coroutine on `io`.
template <class F>
void spawn(boost::asio::io_context& io, F body) {
  boost::asio::co_spawn(io, std::move(body), boost::asio::detached);
}

// Counts the chunk types that cross a pipe and every datagram our parser refuses.
struct WireLog {
  std::map<std::uint8_t, std::uint64_t> chunks[2];
  std::uint64_t unparsable[2] = {0, 0};
  std::vector<std::string> errors[2];    // display text of every ERROR chunk
  std::uint64_t data_bytes[2] = {0, 0};  // user data of every DATA chunk sent, resends included
  void observe(int from, std::span<const std::uint8_t> d) {
    auto p = Packet::unmarshal(Bytes::copy_of(d));
    if (!p) {
      ++unparsable[from];
      return;
    }
    for (const auto& c : p->chunks) {
      ++chunks[from][c.header().typ.value];
      if (const auto* d = c.as<ChunkPayloadData>()) data_bytes[from] += d->user_data.size();
      if (const auto* e = c.as<ChunkError>()) {
        std::string text = c.display();
        for (const auto& cause : e->error_causes) text += " " + cause.display();
        errors[from].push_back(std::move(text));
      }
    }
  }
  std::uint64_t count(int from, std::uint8_t type) const {
    auto it = chunks[from].find(type);
    return it == chunks[from].end() ? 0 : it->second;
  }
};

// With CHANSCTP_TEST_LOG=<level 1..5> set, log lines go to standard error (debugging).
class StderrSink : public jvq_common::log::Sink {
 public:
  explicit StderrSink(int max) : max_(max) {}
  bool enabled(jvq_common::log::Level l, std::string_view) const override {
    return static_cast<int>(l) <= max_;
  }
  void write(const jvq_common::log::Record& r) override {
    std::fprintf(stderr, "%d %.*s: %.*s\n", static_cast<int>(r.level),
                 static_cast<int>(r.target.size()), r.target.data(),
                 static_cast<int>(r.message.size()), r.message.data());
  }

 private:
  int max_;
};

inline void maybe_log_to_stderr() {
  if (const char* v = std::getenv("CHANSCTP_TEST_LOG"))
    jvq_common::log::install_sink(std::make_shared<StderrSink>(std::atoi(v)), true);
}

struct Sim {
  explicit Sim(LinkImpairment a_to_b = {}, LinkImpairment b_to_a = {}, std::uint64_t seed = 1)
      : clock(std::make_shared<VirtualClock>()),
        pipe(MemoryPipe::create(io.get_executor(), clock, a_to_b, b_to_a, seed)) {
    maybe_log_to_stderr();
    pipe->set_observer(
        [this](int from, std::span<const std::uint8_t> d) { wire.observe(from, d); });
  }

  SctpAssociationConfig config(int side, std::string name) {
    SctpAssociationConfig c;
    c.net_conn = wrap_conn ? wrap_conn(side, pipe->endpoint(side)) : pipe->endpoint(side);
    c.name = std::move(name);
    c.clock = clock;
    return c;
  }

  bool run(const std::function<bool()>& done, Duration limit = 60s) {
    return clock->run_until(io, done, limit);
  }

  // Closes every association and the pipe without running anything more: what waits on
  // them is handed to the io_context and freed with it (test bodies never resume).
  ~Sim() {
    for (auto& a : owned)
      if (auto s = a.lock()) {
        std::lock_guard lk(s->mu);
        s->close_association_state();
      }
    pipe->close();
  }
  void own(const std::shared_ptr<SctpAssociationHandle>& h) { owned.push_back(h->internal()); }

  // Puts a test's own connection (a failing one) between a side and the pipe.
  std::function<std::shared_ptr<DatagramConn>(int side, std::shared_ptr<DatagramConn>)> wrap_conn;
  boost::asio::io_context io;
  std::shared_ptr<VirtualClock> clock;
  std::shared_ptr<MemoryPipe> pipe;
  WireLog wire;
  std::vector<std::weak_ptr<SctpAssociation>> owned;
};

// Two of our associations; side 0 starts as client, side 1 as client (simultaneous
// open) or as server.
struct OurPair : Sim {
  using Sim::Sim;
  std::shared_ptr<SctpAssociationHandle> h[2];
  std::optional<SctpError> err[2];

  bool connect(bool simultaneous = false, Duration limit = 60s) {
    for (int side = 0; side < 2; ++side) {
      auto cfg = config(side, side == 0 ? "a" : "b");
      bool client = side == 0 || simultaneous;
      spawn(io, [this, side, cfg, client]() -> boost::asio::awaitable<void> {
        SctpResult<std::shared_ptr<SctpAssociationHandle>> r =
            sctp_fail(SctpError::Code::ErrAssociationInitFailed);
        if (client)
          r = co_await start_client_association(cfg);
        else
          r = co_await start_server_association(cfg);
        if (r) {
          h[side] = *r;
          own(*r);
        } else
          err[side] = r.error();
      });
    }
    run([&] { return (h[0] || err[0]) && (h[1] || err[1]); }, limit);
    return h[0] && h[1];
  }
};

}  // namespace chansctp::testing
