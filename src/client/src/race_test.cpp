// The WebRTC race, driven step by step: each attempt (and the grace delay) finishes
// only when the test opens its gate, so every ordering is exact and nothing waits on
// the clock.
#include "client/race.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <map>

namespace client {
namespace {

namespace asio = boost::asio;
using jvq_common::Result;

struct Fake {
  std::string label;
  bool direct = false;
};

// A wait that ends when the test opens it.
struct Gate {
  explicit Gate(asio::io_context& io) : timer(io, asio::steady_timer::time_point::max()) {}
  asio::awaitable<void> wait() {
    boost::system::error_code ec;
    if (!open) co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
  void release() {
    open = true;
    timer.cancel();
  }
  asio::steady_timer timer;
  bool open = false;
};

struct Step {
  std::string gate;  // "W", "F0", "F1", ... or "grace"
  bool ok = true;
  bool direct = false;
};

struct Case {
  const char* name;
  bool with_webrtc;
  int fallbacks;
  std::vector<Step> steps;
  std::size_t done_after;  // steps opened when the race has returned
  std::string want;        // the winner's gate, or "error: ..."
};

class Race : public ::testing::TestWithParam<Case> {};

TEST_P(Race, FollowsTheRules) {
  const Case& c = GetParam();
  asio::io_context io;
  std::map<std::string, std::unique_ptr<Gate>> gates;
  std::map<std::string, Step> outcome;
  for (const auto& s : c.steps) outcome[s.gate] = s;
  auto gate = [&](const std::string& name) -> Gate& {
    auto& g = gates[name];
    if (!g) g = std::make_unique<Gate>(io);
    return *g;
  };
  auto attempt = [&](std::string name) -> asio::awaitable<Result<Fake>> {
    Gate& g = gate(name);
    co_await g.wait();
    const Step s = outcome[name];
    if (!s.ok) co_return std::unexpected(jvq_common::Error(name + " failed"));
    co_return Fake{name, s.direct};
  };
  int grace_armed = 0;
  GraceSleep sleep = [&](std::chrono::milliseconds d) -> asio::awaitable<void> {
    EXPECT_EQ(d.count(), 2500);
    ++grace_armed;
    co_await gate("grace").wait();
  };

  std::optional<asio::awaitable<Result<Fake>>> webrtc;
  if (c.with_webrtc) webrtc.emplace(attempt("W"));
  std::vector<asio::awaitable<Result<Fake>>> fallbacks;
  for (int i = 0; i < c.fallbacks; ++i) fallbacks.push_back(attempt("F" + std::to_string(i)));

  std::optional<Result<Fake>> result;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        result = co_await race_webrtc_with_fallback<Fake>(std::move(webrtc), std::move(fallbacks),
                                                          2500, sleep);
      },
      asio::detached);
  auto settle = [&] {
    for (int i = 0; i < 50; ++i) io.poll();
  };
  settle();
  std::size_t opened = 0;
  for (; opened < c.steps.size() && !result; ++opened) {
    gate(c.steps[opened].gate).release();
    settle();
  }
  ASSERT_TRUE(result) << c.name;
  EXPECT_EQ(opened, c.done_after) << c.name;
  if (c.want.starts_with("error: ")) {
    ASSERT_FALSE(*result) << c.name << " won by " << (*result)->label;
    EXPECT_EQ(result->error().message, c.want.substr(7)) << c.name;
  } else {
    ASSERT_TRUE(*result) << c.name << ": " << result->error().message;
    EXPECT_EQ((*result)->label, c.want) << c.name;
  }
  EXPECT_LE(grace_armed, 1) << c.name;
  // The attempts still running were cancelled: nothing is left to run.
  for (auto& [name, g] : gates) g->release();
  io.run_for(std::chrono::seconds(5));
  EXPECT_TRUE(io.stopped()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Race,
    ::testing::Values(
        Case{"direct WebRTC beats a held fallback",
             true,
             1,
             {{"F0"}, {"W", true, true}, {"grace"}},
             2,
             "W"},
        Case{"direct WebRTC first", true, 2, {{"W", true, true}}, 1, "W"},
        Case{"relay returned once WebRTC fails within the delay",
             true,
             1,
             {{"F0"}, {"W", false}, {"grace"}},
             2,
             "F0"},
        Case{"relay returned when the delay ends",
             true,
             1,
             {{"F0"}, {"grace"}, {"W", true, true}},
             2,
             "F0"},
        Case{"relayed WebRTC held, the last relay wins at once",
             true,
             1,
             {{"W"}, {"F0"}, {"grace"}},
             2,
             "F0"},
        Case{"relayed WebRTC held, a relay with others left is dropped",
             true,
             2,
             {{"W"}, {"F0"}, {"grace"}, {"F1"}},
             3,
             "W"},
        Case{"relayed WebRTC when no fallback is left", true, 1, {{"F0", false}, {"W"}}, 2, "W"},
        Case{"both fail, WebRTC first in the text",
             true,
             1,
             {{"F0", false}, {"W", false}},
             2,
             "error: WebRTC failed: W failed; fallback failed: F0 failed"},
        Case{"both fail, WebRTC failing first",
             true,
             2,
             {{"W", false}, {"F1", false}, {"F0", false}},
             3,
             "error: WebRTC failed: W failed; fallback failed: F0 failed"},
        Case{"WebRTC fails first, the fallback then wins at once",
             true,
             1,
             {{"W", false}, {"F0"}},
             2,
             "F0"},
        Case{"no WebRTC, one fallback wins at once", false, 1, {{"F0"}}, 1, "F0"},
        Case{"no WebRTC, the first success is held until the others fail",
             false,
             3,
             {{"F1"}, {"F0", false}, {"F2", false}, {"grace"}},
             3,
             "F1"},
        Case{"no WebRTC, the first success is held until the delay",
             false,
             2,
             {{"F0"}, {"grace"}, {"F1"}},
             2,
             "F0"},
        Case{"no WebRTC, a success of the last attempt running wins at once",
             false,
             2,
             {{"F0", false}, {"F1"}},
             2,
             "F1"},
        Case{"no WebRTC, a later success of the last attempt is returned",
             false,
             2,
             {{"F0"}, {"F1"}, {"grace"}},
             2,
             "F1"},
        Case{"no WebRTC, every fallback fails",
             false,
             2,
             {{"F0", false}, {"F1", false}},
             2,
             "error: F1 failed"},
        Case{"WebRTC fails after the fallbacks failed",
             true,
             2,
             {{"F0", false}, {"F1", false}, {"W", false}},
             3,
             "error: WebRTC failed: W failed; fallback failed: F1 failed"}),
    [](const auto& info) {
      std::string n;
      for (char ch : std::string(info.param.name))
        n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return n;
    });

}  // namespace
}  // namespace client

namespace client {
namespace {

TEST(FirstSuccess, FirstWinsAndAllFailedGivesTheLastError) {
  asio::io_context io;
  auto after = [&](int ms, bool ok, std::string label) -> asio::awaitable<Result<Fake>> {
    asio::steady_timer t(io, std::chrono::milliseconds(ms));
    co_await t.async_wait(asio::use_awaitable);
    if (!ok) co_return std::unexpected(jvq_common::Error(label + " failed"));
    co_return Fake{label, true};
  };
  auto run = [&](std::vector<asio::awaitable<Result<Fake>>> list) {
    std::optional<Result<Fake>> r;
    asio::co_spawn(
        io, [&]() -> asio::awaitable<void> { r = co_await first_success<Fake>(std::move(list)); },
        asio::detached);
    io.restart();
    io.run_for(std::chrono::seconds(20));
    return *r;
  };
  std::vector<asio::awaitable<Result<Fake>>> list;
  list.push_back(after(1, false, "a"));
  list.push_back(after(30, true, "b"));
  list.push_back(after(5000, true, "c"));
  auto start = std::chrono::steady_clock::now();
  auto r = run(std::move(list));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->label, "b");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));  // c was cancelled
  list.clear();
  list.push_back(after(20, false, "a"));
  list.push_back(after(1, false, "b"));
  r = run(std::move(list));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "a failed");
}

}  // namespace
}  // namespace client
