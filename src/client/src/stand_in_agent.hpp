#pragma once
// Tests only: a private application name and HOME (so the IPC socket directory is the
// test's own) and a stand-in host agent on the main channel's real socket that answers
// each request with what the test says.
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/prepare.hpp"
#include "ipc/connection.hpp"
#include "ipc/listener.hpp"
#include "jvq_common/config/paths.hpp"
#include "testing/asio_run.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"

namespace client::testing {

class StandInAgentTest : public ::testing::Test {
 protected:
  using Answer = std::function<std::optional<ipc::Data>(const ipc::Data&)>;
  void SetUp() override {
    quillon_testing::reset_process_state_for_tests();
    forget_host_agent_answers();  // every test has an agent of its own
    ASSERT_TRUE(jvq_common::config::set_app_name(app_));
  }
  void TearDown() override {
    acceptor_.reset();
    std::error_code ec;
    std::filesystem::remove_all(jvq_common::config::ipc_socket_dir(::geteuid(), ""), ec);
    quillon_testing::reset_process_state_for_tests();
  }
  // Accepts one connection, reads one request and answers it (or not), then waits for
  // the client to hang up.
  void agent(Answer answer) {
    if (!acceptor_) {
      auto a = quillon_testing::run_async(io_, ipc::ipc_bind_listener(""));
      ASSERT_TRUE(a) << a.error().message;
      acceptor_ = std::make_unique<ipc::IpcAcceptor>(std::move(*a));
    }
    boost::asio::co_spawn(
        io_,
        [this, answer]() -> boost::asio::awaitable<void> {
          auto s = co_await acceptor_->async_accept(boost::asio::use_awaitable);
          ipc::IpcConnection c(std::move(s));
          auto req = co_await c.next();
          if (!req || !*req) co_return;
          requests_.push_back(**req);
          if (auto a = answer(**req)) co_await c.send(*a);
          co_await c.next_timeout(3000);
        },
        boost::asio::detached);
  }
  template <class T>
  T run(boost::asio::awaitable<T> op) {
    return quillon_testing::run_async(io_, std::move(op), std::chrono::seconds(10));
  }

  quillon_testing::TempDir home_;
  quillon_testing::ScopedEnv env_{"HOME", home_.path().string()};
  std::string app_ = "qcl" + std::to_string(::getpid());
  boost::asio::io_context io_;
  std::unique_ptr<ipc::IpcAcceptor> acceptor_;
  std::vector<ipc::Data> requests_;
};

}  // namespace client::testing
