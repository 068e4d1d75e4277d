#include "client/checks.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "jvq_common/base/uuid.hpp"
#include "stand_in_agent.hpp"

namespace asio = boost::asio;
namespace config = jvq_common::config;
using ipc::Data;
using namespace std::chrono_literals;

namespace {

void set_hard(std::optional<std::string> conn_type) {
  auto& t = client::HARD_SETTINGS();
  std::unique_lock lk(t.mu);
  if (conn_type) {
    t.values["conn-type"] = *conn_type;
  } else {
    t.values.erase("conn-type");
  }
}

TEST(IncomingOnly, OnlyTheExactValueIncoming) {
  EXPECT_FALSE(client::is_incoming_only());
  const struct {
    const char* value;
    bool incoming;
  } cases[] = {{"incoming", true},
               {"Incoming", false},
               {"outgoing", false},
               {"", false},
               {"incoming ", false}};
  for (const auto& c : cases) {
    set_hard(c.value);
    EXPECT_EQ(client::is_incoming_only(), c.incoming) << c.value;
  }
  set_hard(std::nullopt);
  EXPECT_FALSE(client::is_incoming_only());
}

class SwitchSides : public client::testing::StandInAgentTest {
 protected:
  bool ask(bool consume, client::SwitchSidesLimits limits = {}) {
    return run(client::confirm_switch_sides_uuid("123456789", uuid_.bytes, consume, limits));
  }
  // The questions the agent received.
  std::vector<ipc::data::SwitchSidesUuid> questions() const {
    std::vector<ipc::data::SwitchSidesUuid> out;
    for (const auto& r : requests_)
      if (const auto* q = std::get_if<ipc::data::SwitchSidesUuid>(&r)) out.push_back(*q);
    return out;
  }
  jvq_common::Uuid uuid_ = jvq_common::Uuid::new_v4();
};

TEST_F(SwitchSides, TrueOnlyForTheMatchingAnswerTrue) {
  using ipc::SwitchSidesUuidAction;
  const std::string text = uuid_.to_string();
  using Answer = std::tuple<std::string, std::string, SwitchSidesUuidAction, std::optional<bool>>;
  const struct {
    std::optional<Answer> answer;
    bool consume;
    bool result;
  } cases[] = {
      {Answer{text, "123456789", SwitchSidesUuidAction::Check, true}, false, true},
      {Answer{text, "123456789", SwitchSidesUuidAction::Consume, true}, true, true},
      {Answer{text, "123456789", SwitchSidesUuidAction::Check, false}, false, false},
      {Answer{text, "123456789", SwitchSidesUuidAction::Check, std::nullopt}, false, false},
      {Answer{jvq_common::Uuid::new_v4().to_string(), "123456789", SwitchSidesUuidAction::Check,
              true},
       false, false},
      {Answer{text, "987654321", SwitchSidesUuidAction::Check, true}, false, false},
      {Answer{text, "123456789", SwitchSidesUuidAction::Consume, true}, false, false},
      {std::nullopt, false, false},  // another message
  };
  for (const auto& c : cases) {
    agent([&c](const Data&) -> std::optional<Data> {
      if (!c.answer) return Data{ipc::data::ClickTime{1}};
      return Data{ipc::data::SwitchSidesUuid{*c.answer}};
    });
    EXPECT_EQ(ask(c.consume, {1000, 1000}), c.result);
  }
  auto qs = questions();
  ASSERT_EQ(qs.size(), std::size(cases));
  const auto& [q_uuid, q_peer, q_action, q_answer] = qs[1].value;
  EXPECT_EQ(q_uuid, text);
  EXPECT_EQ(q_uuid.size(), 36u);
  EXPECT_EQ(q_peer, "123456789");
  EXPECT_EQ(q_action, SwitchSidesUuidAction::Consume);
  EXPECT_EQ(q_answer, std::nullopt);
}

TEST_F(SwitchSides, NoAgentOrNoAnswerIsFalseWithinTheLimits) {
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ask(false, {200, 200}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);

  agent([](const Data&) -> std::optional<Data> { return std::nullopt; });
  start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ask(false, {1000, 300}));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 250ms);
  EXPECT_LT(took, 3s);
}

}  // namespace
