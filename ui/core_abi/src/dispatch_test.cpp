#include "core_abi/dispatch.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

namespace core_abi {
namespace {

using ui_abi::Array;
using ui_abi::Op;
using ui_abi::Value;

// Records every message posted to it, as the UI's post function would receive it.
struct Posted {
  std::mutex mu;
  std::vector<std::pair<std::int64_t, Value>> messages;
  bool accept = true;
} g_posted;

bool record_post(std::int64_t port, UiCObject* message) {
  std::lock_guard lk(g_posted.mu);
  if (!g_posted.accept) return false;
  g_posted.messages.emplace_back(port, ui_abi::from_cobject(*message));
  return true;
}

struct EchoCore : Core {
  std::vector<Call> calls;
  void on_async(std::int64_t port, Call call) override {
    post_ok(port, default_value(call.spec().result));
    calls.push_back(std::move(call));
  }
  void on_stream(std::int64_t port, Call call) override {
    post_end(port);
    calls.push_back(std::move(call));
  }
  std::expected<Value, std::string> on_sync(Call call) override {
    if (call.op == Op::mainGetEnv) return std::unexpected(std::string("no such variable"));
    calls.push_back(std::move(call));
    return Value{std::string("v")};
  }
};

wire_uint_8_list* text(std::string_view s) {
  auto* l = new_uint_8_list_0(static_cast<std::int32_t>(s.size()));
  if (!s.empty()) std::memcpy(l->ptr, s.data(), s.size());
  return l;
}

// Arguments by name. Integers of either width read as one signed value: an unsigned one
// beyond the signed range is clamped, never wrapped to a negative number.
TEST(CallArg, IntegerEdgeValues) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  const std::pair<Arg, std::optional<std::int64_t>> cases[] = {
      {std::int64_t{kMax}, kMax},
      {std::uint64_t{kMax}, kMax},
      {std::uint64_t{kMax} + 1, kMax},
      {std::numeric_limits<std::uint64_t>::max(), kMax},
      {std::uint64_t{0}, 0},
      {std::int64_t{-1}, -1},
      {std::int64_t{kMin}, kMin},
      {std::string("5"), std::nullopt},
      {true, std::nullopt},
      {std::monostate{}, std::nullopt},
      {std::vector<std::int32_t>{5}, std::nullopt},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Call call(Op::sessionRefresh);  // "sessionId", then "display"
    call.args = {std::string("s1"), cases[i].first};
    EXPECT_EQ(call.arg<std::int64_t>("display"), cases[i].second) << "case " << i;
    EXPECT_EQ(call.integer("display"), cases[i].second.value_or(0)) << "case " << i;
  }
}

TEST(CallArg, MissingOrOfAnotherType) {
  Call call(Op::sessionRefresh);
  call.args = {std::string("s1")};  // "display" not taken
  EXPECT_EQ(call.arg<std::int64_t>("display"), std::nullopt);
  EXPECT_EQ(call.integer("display"), 0);
  EXPECT_EQ(call.arg<std::string>("width"), std::nullopt);  // no such name
  EXPECT_EQ(call.arg<std::string>("sessionId"), "s1");
  EXPECT_EQ(call.arg<bool>("sessionId"), std::nullopt);
  EXPECT_EQ(call.text("display"), "");
  EXPECT_FALSE(call.boolean("sessionId"));
  call.args = {std::monostate{}, std::uint64_t{3}};
  EXPECT_EQ(call.arg<std::string>("sessionId"), std::nullopt);  // an absent optional text
  EXPECT_EQ(call.arg<std::uint64_t>("display"), 3u);
}

class CoreAbi : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ui_post_cobject(&record_post);
    install_core(&core);
    std::lock_guard lk(g_posted.mu);
    g_posted.messages.clear();
    g_posted.accept = true;
  }
  void TearDown() override { install_core(nullptr); }
  EchoCore core;
};

TEST_F(CoreAbi, SymbolsAreFoundByNameInTheProcess) {
  for (const ui_abi::OpSpec& op : ui_abi::all_ops()) {
    std::string sym = "wire_" + std::string(op.name);
    EXPECT_NE(dlsym(RTLD_DEFAULT, sym.c_str()), nullptr) << sym;
  }
  for (const char* extra : {"store_ui_post_cobject", "new_uint_8_list_0", "new_int_32_list_0",
                            "new_StringList_0", "free_SyncReply", "session_get_rgba"})
    EXPECT_NE(dlsym(RTLD_DEFAULT, extra), nullptr) << extra;
}

TEST_F(CoreAbi, TakesArgumentsOverAndReleasesEveryRecord) {
  RecordStats before = record_stats();
  auto* list = new_StringList_0(2);
  list->ptr[0] = text("a");
  list->ptr[1] = text("");
  wire_query_onlines(7, list);
  auto* ints = new_int_32_list_0(2);
  ints->ptr[0] = 1;
  ints->ptr[1] = -1;
  std::string uuid(16, '\x01');
  wire_session_switch_display(8, true, text(uuid), ints);
  wire_main_http_request(9, text("https://x"), text("GET"), nullptr, text("{}"));
  RecordStats after = record_stats();
  EXPECT_EQ(after.records_allocated - before.records_allocated, 8);
  EXPECT_EQ(after.records_released - before.records_released, 8);

  ASSERT_EQ(core.calls.size(), 3u);
  EXPECT_EQ(std::get<std::vector<std::string>>(core.calls[0].args[0]),
            (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(std::get<bool>(core.calls[1].args[0]), true);
  EXPECT_EQ(std::get<std::string>(core.calls[1].args[1]), uuid);
  EXPECT_EQ(std::get<std::vector<std::int32_t>>(core.calls[1].args[2]),
            (std::vector<std::int32_t>{1, -1}));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(core.calls[2].args[2]));  // absent body
  EXPECT_EQ(core.calls[2].text("method"), "GET");

  std::lock_guard lk(g_posted.mu);
  ASSERT_EQ(g_posted.messages.size(), 3u);
  EXPECT_EQ(g_posted.messages[0].first, 7);
  EXPECT_EQ(g_posted.messages[0].second, (Value{Array{Value{std::int32_t{0}}, Value{}}}));
}

TEST_F(CoreAbi, SyncRepliesArePayloadAndFlag) {
  RecordStats before = record_stats();
  WireSyncReply* ok = wire_main_get_local_option(text("k"));
  WireSyncReply* bad = wire_main_get_env(text("k"));
  install_core(nullptr);
  WireSyncReply* none = wire_main_get_local_option(text("k"));
  EXPECT_EQ(ui_abi::from_cobject(*ok), (Value{Array{Value{std::string("v")}, Value{true}}}));
  EXPECT_EQ(ui_abi::from_cobject(*bad),
            (Value{Array{Value{std::string("no such variable")}, Value{false}}}));
  EXPECT_EQ(ui_abi::from_cobject(*none),
            (Value{Array{Value{std::string("no native core")}, Value{false}}}));
  for (auto* r : {ok, bad, none}) free_SyncReply(r);
  RecordStats after = record_stats();
  EXPECT_EQ(after.replies_made - before.replies_made, 3);
  EXPECT_EQ(after.replies_freed - before.replies_freed, 3);
}

TEST_F(CoreAbi, PostReportsARefusedPort) {
  {
    std::lock_guard lk(g_posted.mu);
    g_posted.accept = false;
  }
  EXPECT_FALSE(post_ok(1, Value{true}));
  EXPECT_FALSE(post_end(1));
}

TEST_F(CoreAbi, NegativeRecordSizesAreRefused) {
  EXPECT_EQ(new_uint_8_list_0(-1), nullptr);
  EXPECT_EQ(new_int_32_list_0(-1), nullptr);
  EXPECT_EQ(new_StringList_0(-5), nullptr);
  auto* empty = new_uint_8_list_0(0);
  ASSERT_NE(empty, nullptr);  // an empty text is a record of no bytes, never null
  EXPECT_EQ(empty->len, 0);
  wire_main_get_option(1, empty);
}

TEST(CoreDefaults, AnswerByResultType) {
  using ui_abi::ResultType;
  EXPECT_EQ(default_value(ResultType::Text), Value{std::string()});
  EXPECT_EQ(default_value(ResultType::Bool), Value{false});
  EXPECT_EQ(default_value(ResultType::Usize), Value{std::int64_t{0}});
  EXPECT_EQ(default_value(ResultType::TextList), Value{Array{}});
  EXPECT_TRUE(default_value(ResultType::OptCursorShape).is_null());
  EXPECT_TRUE(default_value(ResultType::None).is_null());
}

}  // namespace
}  // namespace core_abi
