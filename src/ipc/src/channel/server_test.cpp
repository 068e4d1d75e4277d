// The server's connections against a client that fails at every point of an exchange,
// and the server's stop: nothing of a connection runs on once it is closed.
#include "ipc/server.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>

#include <filesystem>
#include <future>
#include <thread>

#include "ipc/connection.hpp"
#include "ipc_test_support.hpp"
#include "testing/fail_stream.hpp"

namespace ipc::testing {
namespace {

using namespace std::chrono_literals;
using Unix = asio::local::stream_protocol;

const Data kNatQuestion{data::NatType{}};

// One question and its answer over `path`, then the client closes.
asio::awaitable<bool> ask_nat_type(std::string path) {
  auto conn = co_await ipc_connect_with_timeout(path, 2000);
  if (!conn) co_return false;
  auto sent = co_await conn->send(kNatQuestion);
  if (!sent) co_return false;
  auto reply = co_await conn->next_timeout(2000);
  conn->close();
  co_return reply && *reply && std::holds_alternative<data::NatType>(**reply);
}

class IpcServer : public IpcTest {};

// Each run serves on a fresh io_context: once the client has closed and the accept loop
// is stopped, the context must run out of work, or a task of the connection (its serve
// loop, a read, a timer) outlived the close.
TEST_F(IpcServer, AConnectionCutAnywhereLeavesNothingRunning) {
  const std::string relay_path = (tmp.path() / "relay").string();
  auto runs = quillon_testing::run_every_failure(
      [&](const std::shared_ptr<quillon_testing::FailCounter>& counter) {
        const std::string server_path = jvq_common::config::ipc_path("");
        // The listener writes its pid file once it listens; the last run's goes first.
        std::filesystem::remove(server_path + ".pid");
        asio::io_context io;
        HandlerContext ctx;
        asio::cancellation_signal stop_accepting;
        bool accept_ended = false;
        asio::co_spawn(io, accept_ipc_peers("", ctx, {}),
                       asio::bind_cancellation_slot(
                           stop_accepting.slot(),
                           [&](std::exception_ptr, jvq_common::Error) { accept_ended = true; }));
        EXPECT_TRUE(quillon_testing::run_until(
            io, [&] { return std::filesystem::exists(server_path + ".pid"); }));
        std::filesystem::remove(relay_path);
        bool ok = false;
        {
          quillon_testing::FailRelay<Unix> relay(io, Unix::endpoint(relay_path),
                                                 Unix::endpoint(server_path), counter);
          ok = quillon_testing::run_async(io, ask_nat_type(relay_path), 10s);
        }
        stop_accepting.emit(asio::cancellation_type::terminal);
        EXPECT_TRUE(quillon_testing::runs_out_of_work(io))
            << "something of the connection still runs after operation " << counter->n()
            << " failed";
        EXPECT_TRUE(accept_ended);
        return ok;
      },
      quillon_testing::OnFailure::Either);
  EXPECT_GE(runs, 2u);
}

// A stop closes the listener and the connections still open, and the serving thread
// returns with nothing of the server left behind.
TEST_F(IpcServer, AStopRequestEndsTheServerWithItsOpenConnections) {
  std::jthread server([](std::stop_token stop) { (void)start_ipc_server("", {}, stop); });
  const std::string path = jvq_common::config::ipc_path("");
  ASSERT_TRUE(
      quillon_testing::wait_until([&] { return std::filesystem::exists(path + ".pid"); }, 5s));
  auto conn = run(io, ipc_connect_with_timeout(path, 2000));
  ASSERT_TRUE(conn) << conn.error().message;
  ASSERT_TRUE(run(io, conn->send(kNatQuestion)));
  auto answer = run(io, conn->next_timeout(2000));
  ASSERT_TRUE(answer && *answer);

  server.request_stop();
  auto joined = std::async(std::launch::async, [&] { server.join(); });
  ASSERT_EQ(joined.wait_for(10s), std::future_status::ready);
  // The server's side of the open connection went with it.
  auto after = run(io, conn->next_timeout(2000));
  ASSERT_FALSE(after);
  EXPECT_NE(after.error().message, "deadline has elapsed");
}

}  // namespace
}  // namespace ipc::testing
