#pragma once
// Fault injection in one place: a ByteStream (and, in the SCTP tests, a DatagramConn)
// whose n-th operation fails, a relay that does the same to carriers owning their
// socket (IPC, WebSocket), and a driver that reruns a scenario with n = 1, 2, ... until
// a run needs fewer operations than n, so that every failure path of the scenario runs
// once.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <span>

#include "jvq_common/base/error.hpp"
#include "jvq_common/transport/stream.hpp"
#include "testing/asio_run.hpp"

#if __has_include("chansctp/conn.hpp")
#include "chansctp/conn.hpp"
#define QUILLON_TESTING_HAVE_CHANSCTP 1
#endif

namespace quillon_testing {

inline constexpr const char* kInjectedFailure = "injected failure";

// Counts the operations of every failing stream of one run; the n-th fails. On a byte
// stream every later one fails too (a broken connection stays broken); a datagram
// connection loses just that one datagram.
class FailCounter {
 public:
  explicit FailCounter(std::size_t n) : n_(n) {}
  bool next_fails() { return ++count_ >= n_; }
  bool next_fails_once() { return ++count_ == n_; }
  bool fired() const { return count_ >= n_; }
  std::size_t n() const { return n_; }

 private:
  std::size_t n_;
  std::size_t count_ = 0;
};

class FailByteStream final : public jvq_common::ByteStream {
 public:
  FailByteStream(std::unique_ptr<jvq_common::ByteStream> inner,
                 std::shared_ptr<FailCounter> counter)
      : inner_(std::move(inner)), counter_(std::move(counter)) {}
  boost::asio::awaitable<jvq_common::Result<std::size_t>> read_some(
      std::span<std::uint8_t> buf) override {
    if (counter_->next_fails())
      co_return jvq_common::fail(jvq_common::ErrorKind::Io, kInjectedFailure);
    co_return co_await inner_->read_some(buf);
  }
  boost::asio::awaitable<jvq_common::Result<void>> write_all(
      std::span<const std::uint8_t> buf) override {
    if (counter_->next_fails())
      co_return jvq_common::fail(jvq_common::ErrorKind::Io, kInjectedFailure);
    co_return co_await inner_->write_all(buf);
  }
  void close() noexcept override { inner_->close(); }
  boost::asio::any_io_executor get_executor() override { return inner_->get_executor(); }
  jvq_common::tcp::socket* lowest_layer() override { return inner_->lowest_layer(); }

 private:
  std::unique_ptr<jvq_common::ByteStream> inner_;
  std::shared_ptr<FailCounter> counter_;
};

#ifdef QUILLON_TESTING_HAVE_CHANSCTP
class FailDatagramConn final : public chansctp::DatagramConn {
 public:
  FailDatagramConn(std::shared_ptr<chansctp::DatagramConn> inner,
                   std::shared_ptr<FailCounter> counter)
      : inner_(std::move(inner)), counter_(std::move(counter)) {}
  boost::asio::awaitable<jvq_common::Result<std::size_t>> recv(
      std::span<std::uint8_t> buf) override {
    if (counter_->next_fails_once())
      co_return jvq_common::fail(jvq_common::ErrorKind::Io, kInjectedFailure);
    co_return co_await inner_->recv(buf);
  }
  boost::asio::awaitable<jvq_common::Result<void>> send(
      std::span<const std::uint8_t> datagram) override {
    if (counter_->next_fails_once())
      co_return jvq_common::fail(jvq_common::ErrorKind::Io, kInjectedFailure);
    co_return co_await inner_->send(datagram);
  }
  boost::asio::awaitable<void> close() override { co_await inner_->close(); }

 private:
  std::shared_ptr<chansctp::DatagramConn> inner_;
  std::shared_ptr<FailCounter> counter_;
};
#endif

// The same faults at the socket, for carriers that own theirs (an IPC connection, a
// WebSocket): a relay between a client and its server, for a TCP or a Unix-domain
// stream. Every chunk it passes either way is one operation of the counter; at the
// failing one both sides are cut. Its tasks end when both sides of each relayed
// connection have, and the accept loop with close() or the relay's end.
template <class Protocol>
class FailRelay {
 public:
  using Endpoint = typename Protocol::endpoint;

  FailRelay(boost::asio::io_context& io, const Endpoint& listen_at, Endpoint upstream,
            std::shared_ptr<FailCounter> counter)
      : state_(std::make_shared<State>(io, listen_at, std::move(upstream), std::move(counter))) {
    boost::asio::co_spawn(io, accept_loop(state_), boost::asio::detached);
  }
  ~FailRelay() { close(); }
  FailRelay(const FailRelay&) = delete;
  FailRelay& operator=(const FailRelay&) = delete;

  Endpoint endpoint() const { return state_->acceptor.local_endpoint(); }
  // Takes no more connections; those relayed run on until they end.
  void close() {
    boost::system::error_code ec;
    state_->acceptor.close(ec);
  }

 private:
  using Socket = typename Protocol::socket;
  struct State {
    State(boost::asio::io_context& io, const Endpoint& at, Endpoint up,
          std::shared_ptr<FailCounter> c)
        : acceptor(io, at), upstream(std::move(up)), counter(std::move(c)) {}
    typename Protocol::acceptor acceptor;
    Endpoint upstream;
    std::shared_ptr<FailCounter> counter;
  };
  struct Link {
    Socket client, server;
    void cut() {
      boost::system::error_code ec;
      client.close(ec);
      server.close(ec);
    }
  };

  static boost::asio::awaitable<void> accept_loop(std::shared_ptr<State> state) {
    namespace asio = boost::asio;
    for (;;) {
      boost::system::error_code ec;
      Socket client =
          co_await state->acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      auto link =
          std::make_shared<Link>(Link{std::move(client), Socket(state->acceptor.get_executor())});
      co_await link->server.async_connect(state->upstream,
                                          asio::redirect_error(asio::use_awaitable, ec));
      if (ec) {
        link->cut();
        continue;
      }
      auto ex = state->acceptor.get_executor();
      asio::co_spawn(ex, pump(link, state->counter, true), asio::detached);
      asio::co_spawn(ex, pump(link, state->counter, false), asio::detached);
    }
  }

  // One direction; the end of its input is passed on as the end of the other side's.
  static boost::asio::awaitable<void> pump(std::shared_ptr<Link> link,
                                           std::shared_ptr<FailCounter> counter, bool upward) {
    namespace asio = boost::asio;
    Socket& from = upward ? link->client : link->server;
    Socket& to = upward ? link->server : link->client;
    std::array<std::uint8_t, 16384> buf;
    for (;;) {
      boost::system::error_code ec;
      std::size_t n = co_await from.async_read_some(asio::buffer(buf),
                                                    asio::redirect_error(asio::use_awaitable, ec));
      if (ec == asio::error::eof) {
        to.shutdown(Socket::shutdown_send, ec);
        co_return;
      }
      if (ec || counter->next_fails()) break;
      co_await asio::async_write(to, asio::buffer(buf.data(), n),
                                 asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
    }
    link->cut();
  }

  std::shared_ptr<State> state_;
};

// Whether `io` runs out of work within `limit`: no task, timer or socket wait of what
// ran on it is left.
inline bool runs_out_of_work(boost::asio::io_context& io,
                             std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  run_until(
      io, [] { return false; }, limit);
  return io.stopped();
}

// What a run with a failed operation may end in.
enum class OnFailure {
  Error,   // the failure reaches the caller (a stream: no retry hides a broken connection)
  Either,  // the scenario may also recover (a datagram protocol retransmits)
};

// Runs `scenario(counter)` (returning whether it succeeded) with n = 1, 2, ...: a run in
// which the n-th operation failed must report failure (or, with OnFailure::Either, may
// also succeed); the first run that never reaches its n-th operation must succeed, and
// ends the loop. Returns the number of failure paths run.
template <class Scenario>
std::size_t run_every_failure(Scenario&& scenario, OnFailure rule = OnFailure::Error,
                              std::size_t max_runs = 500) {
  for (std::size_t n = 1; n <= max_runs; ++n) {
    auto counter = std::make_shared<FailCounter>(n);
    bool ok = scenario(counter);
    if (!counter->fired()) {
      EXPECT_TRUE(ok) << "the run without an injected failure failed";
      return n - 1;
    }
    if (rule == OnFailure::Error) {
      EXPECT_FALSE(ok) << "operation " << n << " failed, yet the scenario reported success";
    }
  }
  ADD_FAILURE() << "still failing after " << max_runs << " runs";
  return max_runs;
}

}  // namespace quillon_testing
