#pragma once
// Fault injection in one place: a ByteStream (and, in the SCTP tests, a DatagramConn)
// whose n-th operation fails, and a driver that reruns a scenario with n = 1, 2, ...
// until a run needs fewer operations than n, so that every failure path of the
// scenario runs once.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <span>

#include "jvq_common/base/error.hpp"
#include "jvq_common/transport/stream.hpp"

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
