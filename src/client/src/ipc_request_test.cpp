#include "client/ipc_request.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "client/client_connect.hpp"
#include "ipc/connection.hpp"
#include "ipc/handler.hpp"
#include "ipc/listener.hpp"
#include "ipc/server.hpp"
#include "jvq_common/config/options.hpp"
#include "jvq_common/config/paths.hpp"
#include "jvq_common/transport/runtime.hpp"
#include "rendezvous_api/server_latency.hpp"
#include "testing/asio_run.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"

namespace asio = boost::asio;
namespace config = jvq_common::config;
using ipc::Data;
using namespace std::chrono_literals;

namespace {

// Settings under a fresh HOME and a private application name, so that the socket
// directory under /tmp belongs to this test alone (also when tests run in parallel).
class IpcRequest : public ::testing::Test {
 protected:
  void SetUp() override {
    quillon_testing::reset_process_state_for_tests();
    ASSERT_TRUE(config::set_app_name(app_));
  }
  void TearDown() override {
    acceptor_.reset();
    std::error_code ec;
    std::filesystem::remove_all(config::ipc_socket_dir(::geteuid(), ""), ec);
    quillon_testing::reset_process_state_for_tests();
  }
  template <class T>
  T run(asio::awaitable<T> op) {
    return quillon_testing::run_async(io_, std::move(op), 10s);
  }

  // A stand-in agent on the main channel's real socket that reads one request and
  // answers it with `reply`: a message, a raw frame, or nothing at all.
  struct Reply {
    std::optional<Data> message;
    std::optional<std::string> raw_frame;
  };
  void listen() {
    auto a = run(ipc::ipc_bind_listener(""));
    ASSERT_TRUE(a) << a.error().message;
    acceptor_ = std::make_unique<ipc::IpcAcceptor>(std::move(*a));
  }
  void agent_answers(Reply reply) {
    asio::co_spawn(
        io_,
        [this, reply]() -> asio::awaitable<void> {
          auto s = co_await acceptor_->async_accept(asio::use_awaitable);
          ipc::IpcConnection c(std::move(s));
          auto req = co_await c.next();
          if (req && *req) requests_.push_back(**req);
          if (reply.message) co_await c.send(*reply.message);
          if (reply.raw_frame) {
            std::vector<std::uint8_t> bytes(reply.raw_frame->begin(), reply.raw_frame->end());
            co_await c.send_frame(bytes);
          }
          // Stays until the client hangs up (or 3 s pass).
          co_await c.next_timeout(3000);
        },
        asio::detached);
  }

  quillon_testing::TempDir home_;
  quillon_testing::ScopedEnv env_{"HOME", home_.path().string()};
  std::string app_ = "qir" + std::to_string(::getpid());
  asio::io_context io_;
  std::unique_ptr<ipc::IpcAcceptor> acceptor_;
  std::vector<Data> requests_;
};

// The IPC server of the host agent on a thread of its own, until destroyed.
class AgentThread {
 public:
  AgentThread() : guard_(asio::make_work_guard(io_)) {
    asio::co_spawn(io_, ipc::accept_ipc_peers("", ctx_, {}), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~AgentThread() {
    guard_.reset();
    io_.stop();
    thread_.join();
  }

 private:
  ipc::HandlerContext ctx_;
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::thread thread_;
};

// A port on loopback whose accept queue is full: the kernel drops a connect's SYN, so
// the connect waits until its time-out.
class FullAcceptQueue {
 public:
  FullAcceptQueue() : listener_(io_, asio::ip::tcp::v4()), filler_(io_) {
    listener_.bind({asio::ip::address_v4::loopback(), 0});
    listener_.listen(0);
    filler_.connect(listener_.local_endpoint());
  }
  std::string address() const {
    return "127.0.0.1:" + std::to_string(listener_.local_endpoint().port());
  }

 private:
  asio::io_context io_;
  asio::ip::tcp::acceptor listener_;
  asio::ip::tcp::socket filler_;
};

using quillon_testing::live_threads;
using quillon_testing::thread_names;

// Asks for the server test from a task of `rt`, as a connect does.
void ask_for_server_test(jvq_common::Runtime& rt) {
  rt.block_on([]() -> asio::awaitable<void> {
    client::spawn_rendezvous_server_test_via_service();
    co_return;
  }());
}

}  // namespace

TEST_F(IpcRequest, TheServerTestIsAskedOfTheUsersService) {
  listen();
  agent_answers({});
  jvq_common::Runtime rt({1, 1, "ask-test"});
  ask_for_server_test(rt);
  ASSERT_TRUE(quillon_testing::run_until(io_, [&] { return !requests_.empty(); }));
  EXPECT_EQ(requests_.front(), Data{ipc::data::TestRendezvousServer{}});
}

// Without a service to ask, the test runs as a task of the runtime the question was asked
// on: closing that runtime while its connects still wait leaves nothing of it running.
TEST_F(IpcRequest, TheServerTestEndsWithTheRuntimeThatAskedForIt) {
  FullAcceptQueue one, two;
  ASSERT_TRUE(config::set_serial(4));
  ASSERT_TRUE(config::set_option("rendezvous-servers", one.address() + "," + two.address()));
  // Counted with the process's runtime, which a task that starts as its own runtime
  // closes falls back to.
  (void)jvq_common::Runtime::current_or_process();
  const std::size_t before = live_threads();
  {
    jvq_common::Runtime rt({1, 1, "ask-test"});
    ask_for_server_test(rt);
    ASSERT_TRUE(quillon_testing::wait_until(
        [] { return rendezvous_api::testing_hooks::rendezvous_server_tests_running() == 1; }, 5s));
  }
  EXPECT_EQ(rendezvous_api::testing_hooks::rendezvous_server_tests_running(), 0);
  // A joined thread leaves /proc a moment after the join; the connects would wait 18 s.
  EXPECT_TRUE(quillon_testing::wait_until([&] { return live_threads() == before; }, 300ms))
      << "the server test outlived the runtime it was asked on:" << thread_names();
}

TEST_F(IpcRequest, HostAgentAnswersOverItsMainChannel) {
  ASSERT_TRUE(config::set_text(config::keys::kCustomRendezvousServer, "rs.test.example:21200"));
  AgentThread agent;
  // The pid file is written once the socket listens.
  ASSERT_TRUE(quillon_testing::wait_until(
      [] { return std::filesystem::exists(config::ipc_path("") + ".pid"); }, 5s));

  auto r = run(client::ipc_request("rendezvous_server", 1000));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, "rs.test.example:21200,rs.test.example:21200");

  // A name the agent has no value for: no value, and no error.
  auto none = run(client::ipc_request("no-such-setting", 1000));
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_EQ(*none, std::nullopt);
}

TEST_F(IpcRequest, OnlyTheAnswerForTheRequestedNameGivesAValue) {
  listen();
  const struct {
    Reply reply;
    std::optional<std::string> value;
  } cases[] = {
      {{Data{ipc::data::Config{{"rendezvous_server", "rs.example:21116"}}}, {}},
       "rs.example:21116"},
      {{Data{ipc::data::Config{{"rendezvous_server", ""}}}, {}}, ""},
      {{Data{ipc::data::Config{{"other", "x"}}}, {}}, std::nullopt},
      {{Data{ipc::data::Config{{"rendezvous_server", std::nullopt}}}, {}}, std::nullopt},
      {{Data{ipc::data::ClickTime{5}}, {}}, std::nullopt},
      {{{}, R"({"t":"NoSuchThing"})"}, std::nullopt},
  };
  for (const auto& c : cases) {
    agent_answers(c.reply);
    auto r = run(client::ipc_request("rendezvous_server", 1000));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, c.value);
  }
  // Every request is the name without a value.
  ASSERT_EQ(requests_.size(), std::size(cases));
  for (const auto& req : requests_)
    EXPECT_EQ(req, (Data{ipc::data::Config{{"rendezvous_server", std::nullopt}}}));
}

TEST_F(IpcRequest, NoAgentOrNoAnswerIsAnErrorWithinTheTimeOut) {
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(run(client::ipc_request("rendezvous_server", 300)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);

  listen();
  agent_answers({});
  start = std::chrono::steady_clock::now();
  EXPECT_FALSE(run(client::ipc_request("rendezvous_server", 300)));
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 250ms);
  EXPECT_LT(took, 3s);
}
