#include <fstream>

#include "automation_host/agent_link.hpp"
#include "client/test_session.hpp"
#include "jvq_common/base/error_cause.hpp"

namespace automation_client::testing {
namespace {

std::string slurp(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Call : public SessionTest {
 protected:
  stdfs::path pending() { return *pending_pairing_path(conn->device_id); }
  stdfs::path credential() { return *credential_path(conn->device_id); }
  std::size_t ran(std::string_view method) {
    std::size_t n = 0;
    for (const auto& r : agent->log().requests) n += r.method == method && r.refusal.empty();
    return n;
  }
};

TEST_F(Call, PairsAcrossCallsAndRunsTheOperationOnceApproved) {
  challenge();
  // Nothing on disk: a pairing request, its ID kept beside the credential path.
  auto first = call("echo", json{{"x", 1}});
  ASSERT_FALSE(first);
  const std::string id = slurp(pending());
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(first.error().message, "pairing " + id + " requires approval in AI / MCP settings on " +
                                       conn->device_id + "; no operation has been executed");
  EXPECT_FALSE(is_transport(first.error()));
  EXPECT_EQ(ran("echo"), 0u);
  EXPECT_EQ(
      agent->log().requests.back().body_json,
      R"({"method":"pair.request","params":{"name":"Quillon MCP","scopes":["exec","files_read","files_write","screenshot","input"]}})");

  // Still waiting: the same pending file, no new request.
  auto second = call("echo");
  EXPECT_EQ(second.error().message,
            "pairing " + id + " is awaiting approval in AI / MCP settings on " + conn->device_id);
  EXPECT_EQ(slurp(pending()), id);

  agent->approve_pending();
  auto third = call("echo", json{{"x", 3}});
  ASSERT_TRUE(third) << third.error().message;
  EXPECT_EQ(third->result["params"]["x"], 3);
  EXPECT_FALSE(stdfs::exists(pending()));
  EXPECT_TRUE(stdfs::exists(credential()));
  ASSERT_TRUE(conn->grant);
  EXPECT_EQ(ran("echo"), 1u);
  auto stored = load_credential(conn->device_id);
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ(**stored, *conn->grant);
}

TEST_F(Call, AFailedPollAsksForANewPairing) {
  challenge();
  ASSERT_TRUE(write_controller_file(pending(), "3f0c9a52-0000-4000-8000-000000000000"));
  auto r = call("grant.info");
  ASSERT_FALSE(r);
  const std::string id = slurp(pending());
  EXPECT_NE(id, "3f0c9a52-0000-4000-8000-000000000000");
  EXPECT_EQ(r.error().message, "pairing " + id + " requires approval in AI / MCP settings on " +
                                   conn->device_id + "; no operation has been executed");

  // The pairing the device no longer knows is gone even when the new request fails:
  // the next call must not poll for it again.
  quillon_testing::AutomationAgentOptions refusing;
  refusing.pairing = quillon_testing::AutomationAgentOptions::Pairing::Refused;
  open(refusing);
  challenge();
  ASSERT_TRUE(write_controller_file(pending(), "3f0c9a52-0000-4000-8000-000000000000"));
  auto refused = call("grant.info");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "pairing is turned off on this device");
  EXPECT_FALSE(stdfs::exists(pending()));
}

TEST_F(Call, FailuresOfForwardedRequestsAreRejectedOrTransport) {
  pair();
  auto refused = call("fail");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(is_rejected(refused.error()));
  EXPECT_EQ(refused.error().message, "the test method failed");
  conn->limits.reply_wait = std::chrono::milliseconds(200);
  auto silent = call("test.silent");
  ASSERT_FALSE(silent);
  EXPECT_TRUE(is_transport(silent.error()));
  EXPECT_EQ(silent.error().message,
            "automation response timed out; do not resubmit a side-effecting operation");
  // Unsigned methods go out without a grant too, and their failures are sorted the same way.
  conn->grant.reset();
  auto poll = call("pair.poll", json{{"pairing_id", "nope"}});
  ASSERT_FALSE(poll);
  EXPECT_TRUE(is_rejected(poll.error()));
}

TEST_F(Call, PairingFailuresLeaveTheOperationUnrunAndNoCredential) {
  using Pairing = quillon_testing::AutomationAgentOptions::Pairing;
  struct Case {
    Pairing pairing;
    std::string message;  // of the call that meets the fault (the first, or the one after approval)
    bool rejected;        // the device's own refusal, passed on unchanged
    bool pending_stays;
  };
  const Case cases[] = {
      {Pairing::NoId, "pairing ID is missing", false, false},
      {Pairing::Refused, "pairing is turned off on this device", true, false},
      {Pairing::BadCredential, "invalid length 31", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    quillon_testing::AutomationAgentOptions o;
    o.pairing = c.pairing;
    o.approve_at_once = c.pairing == Pairing::BadCredential;
    open(o);
    challenge();
    auto r = call("echo");
    if (c.pairing == Pairing::BadCredential) {
      ASSERT_FALSE(r);
      ASSERT_NE(r.error().message.find("requires approval"), std::string::npos)
          << r.error().message;
      r = call("echo");
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message.substr(0, c.message.size()), c.message) << r.error().message;
    EXPECT_EQ(is_rejected(r.error()), c.rejected);
    EXPECT_FALSE(is_transport(r.error()));
    EXPECT_EQ(stdfs::exists(pending()), c.pending_stays);
    EXPECT_FALSE(stdfs::exists(credential()));
    EXPECT_FALSE(conn->grant);
    EXPECT_EQ(ran("echo"), 0u);
    std::error_code ec;
    stdfs::remove(pending(), ec);
  }
}

TEST(Conversions, ParseDecimalAndFriends) {
  const std::pair<std::optional<std::string>, std::optional<std::uint64_t>> numbers[] = {
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"+42", 42},
      {"-1", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
      {"007", 7},
      {"1 ", std::nullopt},
      {"++1", std::nullopt}};
  for (const auto& [text, value] : numbers)
    EXPECT_EQ(parse_decimal_u64(text), value) << text.value_or("<none>");
  EXPECT_EQ(scopes_to_json(std::vector<job_store::Scope>{}), json::array());
  EXPECT_EQ(scopes_to_json({job_store::Scope::Input, job_store::Scope::FilesRead}).dump(),
            R"(["input","files_read"])");
  EXPECT_EQ(request_key_or_uuid("k"), "k");
  auto fresh = request_key_or_uuid(std::nullopt);
  EXPECT_EQ(fresh.size(), 36u);
  EXPECT_EQ(fresh[14], '4');
  EXPECT_TRUE(map_contains_key(json{{"a", nullptr}}, "a"));
  EXPECT_FALSE(map_contains_key(json{{"a", 1}}, "A"));
  EXPECT_FALSE(map_contains_key(json::array({"a"}), "a"));
  EXPECT_EQ(json_string_value("x\"y"), json("x\"y"));
}

// What a transfer may resume after: the device or the way to it lost, at any depth of the
// error; never a refusal of the device's own.
TEST(LostLink, TransportAndConnectFailuresAndAGoneDeviceAgentCount) {
  using jvq_common::Error;
  auto rejected_agent = rejected_error(std::string(automation_host::kDeviceAgentUnavailable));
  struct Case {
    const char* what;
    Error error;
    bool lost;
  } cases[] = {
      {"no answer", transport_error("connection reset"), true},
      {"no connection", jvq_common::connect_failed(jvq_common::ErrorKind::Io, "Failed to connect"),
       true},
      {"wrapped connect failure",
       jvq_common::wrap_error("automation transport connection failed",
                              jvq_common::connect_failed(jvq_common::ErrorKind::Io, "x")),
       true},
      {"the device's agent gone", rejected_agent, true},
      {"a refusal", rejected_error("path is outside the authorized directories"), false},
      {"a local failure", Error("partial file does not match this source"), false},
      {"the agent's text, not from the device",
       Error(std::string(automation_host::kDeviceAgentUnavailable)), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_lost_link(c.error), c.lost) << c.what;
}

}  // namespace
}  // namespace automation_client::testing
