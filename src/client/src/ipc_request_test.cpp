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
#include <memory>
#include <thread>
#include <vector>

#include "ipc/connection.hpp"
#include "ipc/handler.hpp"
#include "ipc/listener.hpp"
#include "ipc/server.hpp"
#include "jvq_common/config/options.hpp"
#include "jvq_common/config/paths.hpp"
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

}  // namespace

TEST_F(IpcRequest, HostAgentAnswersOverItsMainChannel) {
  ASSERT_TRUE(config::set_option("custom-rendezvous-server", "rs.test.example:21200"));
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
