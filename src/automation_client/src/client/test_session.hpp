#pragma once
// Fixture of the automation client's exchange tests: a loopback session stream whose far
// end is the device double's automation agent, both on one io_context, with a fresh
// automation home shared by the controller's and the agent's files.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <memory>
#include <optional>

#include "automation_client/client.hpp"
#include "automation_client/credentials.hpp"
#include "automation_host/home.hpp"
#include "device_double/automation_agent.hpp"
#include "testing/settings_reset.hpp"
#include "testing/stream_pair.hpp"
#include "testing/testing.hpp"

namespace automation_client::testing {

using nlohmann::json;
namespace stdfs = std::filesystem;

class SessionTest : public ::testing::Test {
 protected:
  quillon_testing::TempDir tmp;
  stdfs::path home = tmp.path() / "automation";
  quillon_testing::ScopedEnv home_env{"HOME", tmp.path().string()};
  quillon_testing::ScopedEnv automation_env{automation_host::kAutomationHomeEnv, home.string()};
  boost::asio::io_context io;
  jvq_common::tcp::acceptor acceptor{io};
  std::unique_ptr<quillon_testing::AutomationAgent> agent;
  std::optional<jvq_common::ConnStream> device;
  std::optional<AutomationConnection> conn;
  std::shared_ptr<bool> served = std::make_shared<bool>(false);

  void SetUp() override {
    quillon_testing::reset_process_state_for_tests();
    open(quillon_testing::AutomationAgentOptions{});
  }
  void open(quillon_testing::AutomationAgentOptions options) {
    close();
    agent = std::make_unique<quillon_testing::AutomationAgent>(std::move(options));
    acceptor = jvq_common::tcp::acceptor(io);
    auto pair = quillon_testing::connect_loopback_pair(io, acceptor);
    ASSERT_TRUE(pair) << pair.error().message;
    conn.emplace(std::move(pair->client));
    conn->device_id = agent->options().device_id;
    device.emplace(quillon_testing::framed(std::move(pair->server)));
    served = std::make_shared<bool>(false);
    boost::asio::co_spawn(io, agent->serve(*device),
                          [done = served](std::exception_ptr) { *done = true; });
  }
  // Drops the controller's end and lets the agent see the end of its stream.
  void close() {
    if (!device) return;
    conn.reset();
    io.restart();  // a context that ran out of work stays stopped until restarted
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!*served && std::chrono::steady_clock::now() < limit)
      io.run_one_for(std::chrono::milliseconds(50));
    device.reset();
  }
  void TearDown() override { close(); }

  [[nodiscard]] Result<CallResult> exchange(std::string method, json params = json::object(),
                                            std::vector<std::uint8_t> raw = {}) {
    return quillon_testing::run_async(
        io,
        exchange_automation_request(*conn, std::move(method), std::move(params), std::move(raw)),
        std::chrono::seconds(120));
  }
  [[nodiscard]] Result<CallResult> call(std::string method, json params = json::object(),
                                        std::vector<std::uint8_t> raw = {}) {
    return quillon_testing::run_async(
        io, automation_call(*conn, std::move(method), std::move(params), std::move(raw)),
        std::chrono::seconds(120));
  }
  // The login's challenge: the nonce bound into later tags.
  void challenge() {
    auto r = exchange("challenge");
    ASSERT_TRUE(r) << r.error().message;
    const auto& n = r->result["nonce"];
    ASSERT_EQ(n.size(), 32u);
    for (std::size_t i = 0; i < 32; ++i) conn->nonce[i] = n[i].get<std::uint8_t>();
  }
  // Pairs through the agent's approval: a request, the owner's approval, the poll.
  void pair() {
    challenge();
    auto first = call("grant.info");
    ASSERT_FALSE(first);
    agent->approve_pending();
    auto second = call("grant.info");
    ASSERT_TRUE(second) << second.error().message;
    ASSERT_TRUE(conn->grant);
  }
};

}  // namespace automation_client::testing
