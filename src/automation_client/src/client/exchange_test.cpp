#include <sodium.h>

#include <cstdio>
#include <fstream>
#include <limits>

#include "client/test_session.hpp"
#include "jvq_common/codec/automation_packet.hpp"
#include "jvq_common/transport/timeout.hpp"

namespace automation_client::testing {
namespace {

std::string hex(std::span<const std::uint8_t> b) {
  std::string out;
  char buf[3];
  for (auto c : b) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    out += buf;
  }
  return out;
}

// openssl's HMAC of a file, as the independent reference.
std::string openssl_hmac(const std::string& key_hex, const stdfs::path& file) {
  const std::string cmd =
      "openssl dgst -sha256 -mac HMAC -macopt hexkey:" + key_hex + " -r " + file.string();
  std::FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return {};
  char buf[256] = {};
  std::string out;
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  ::pclose(p);
  return out.substr(0, out.find(' '));
}

TEST(RequestTag, MatchesOpensslOverLabelNonceCounterAndPacket) {
  quillon_testing::TempDir tmp;
  struct Case {
    std::uint8_t key_byte, nonce_byte;
    std::uint64_t counter;
    std::size_t packet_size;
  };
  const Case cases[] = {{0x00, 0x00, 1, 8},
                        {0x5a, 0x01, 2, 100},
                        {0xff, 0xee, 0x0102030405060708, 5000},
                        {0x11, 0x22, std::numeric_limits<std::uint64_t>::max(), 0}};
  for (const auto& c : cases) {
    std::array<std::uint8_t, 32> key;
    LoginNonce nonce;
    for (std::size_t i = 0; i < 32; ++i) {
      key[i] = static_cast<std::uint8_t>(c.key_byte + i);
      nonce[i] = static_cast<std::uint8_t>(c.nonce_byte ^ i);
    }
    std::vector<std::uint8_t> packet(c.packet_size);
    for (std::size_t i = 0; i < packet.size(); ++i) packet[i] = static_cast<std::uint8_t>(i * 7);
    const auto file = tmp.path() / "input";
    {
      std::ofstream out(file, std::ios::binary);
      out << kRequestTagLabel << '\0';
      out.write(reinterpret_cast<const char*>(nonce.data()), 32);
      for (int i = 7; i >= 0; --i) out.put(static_cast<char>(c.counter >> (8 * i)));
      out.write(reinterpret_cast<const char*>(packet.data()),
                static_cast<std::streamsize>(packet.size()));
    }
    EXPECT_EQ(hex(request_tag(key, nonce, c.counter, packet)), openssl_hmac(hex(key), file))
        << c.counter;
    // Over the parts of a packet of that size: its length prefix, document and raw part.
    if (packet.size() < 8) continue;
    const std::size_t doc = (packet.size() - 8) / 3;
    for (int i = 0; i < 8; ++i)
      packet[i] = static_cast<std::uint8_t>(std::uint64_t{doc} >> (8 * (7 - i)));
    const std::string document(packet.begin() + 8,
                               packet.begin() + 8 + static_cast<std::ptrdiff_t>(doc));
    EXPECT_EQ(request_tag(key, nonce, c.counter, document, std::span(packet).subspan(8 + doc)),
              request_tag(key, nonce, c.counter, packet))
        << c.counter;
  }
}

class Exchange : public SessionTest {};

TEST_F(Exchange, UnsignedMethodsRaiseTheCounterAndSignedOnesNeedAGrant) {
  challenge();
  EXPECT_EQ(conn->request_counter, 1u);
  auto r = exchange("pair.request", json{{"name", "n"}, {"scopes", json::array({"exec"})}});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(conn->request_counter, 2u);
  // Four letters of "pair." without the dot: a signed method.
  EXPECT_EQ(exchange("pairing").error().message, "pair this device before using automation");
  EXPECT_EQ(conn->request_counter, 3u);
  auto log = agent->log();
  ASSERT_EQ(log.requests.size(), 2u);
  EXPECT_EQ(log.requests[0].body_json, R"({"method":"challenge","params":{}})");
  EXPECT_TRUE(log.requests[0].auth_json.empty());
  EXPECT_TRUE(log.requests[1].auth_json.empty());
}

TEST_F(Exchange, SignedRequestsCarryTheirCounterAndTheRawPartAlone) {
  pair();
  open(quillon_testing::AutomationAgentOptions{});  // a new connection keeps the grant on disk only
  auto grant = load_credential(agent->options().device_id);
  ASSERT_TRUE(grant && *grant);
  conn->grant = **grant;
  challenge();
  std::vector<std::uint8_t> raw{1, 2, 3, 0, 255};
  auto r = exchange("echo", json{{"b", 1}, {"a", json{{"z", 1}, {"y", 2}}}}, raw);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->raw, raw);
  EXPECT_EQ(r->result["raw_bytes"], 5);
  auto log = agent->log();
  ASSERT_EQ(log.requests.size(), 2u);
  // Keys in byte order whatever order they were added in; the first signed request after
  // the challenge carries counter 2.
  EXPECT_EQ(log.requests[1].body_json, R"({"method":"echo","params":{"a":{"y":2,"z":1},"b":1}})");
  EXPECT_EQ(log.requests[1].raw, raw);
  auto auth = json::parse(log.requests[1].auth_json);
  EXPECT_EQ(auth["grant_id"], conn->grant->info.id);
  EXPECT_EQ(auth["counter"], 2);
  EXPECT_EQ(auth["tag"].size(), 32u);
  EXPECT_EQ(log.requests[1].auth_json.substr(0, 12), R"({"grant_id":)");

  auto empty = exchange("echo");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->raw.empty());
  EXPECT_TRUE(agent->log().requests.back().raw.empty());

  // A wrong secret is refused by the device, as the device's own text.
  conn->grant->secret[0] ^= 1;
  auto refused = exchange("echo");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(is_rejected(refused.error()));
  EXPECT_EQ(refused.error().message, "invalid request signature");
}

TEST_F(Exchange, RequestLimitsAreCheckedBeforeTheCounterMoves) {
  pair();
  const std::uint64_t before = conn->request_counter;
  // {"method":"grant.info","params":"<text>"}: the text fills the document up to its limit.
  const std::size_t frame = std::string(R"({"method":"grant.info","params":""})").size();
  auto at = exchange("grant.info",
                     json(std::string(jvq_common::AutomationLimits::kRequestJson - frame, 'a')));
  ASSERT_TRUE(at) << at.error().message;
  EXPECT_EQ(conn->request_counter, before + 1);
  auto over = exchange(
      "grant.info", json(std::string(jvq_common::AutomationLimits::kRequestJson - frame + 1, 'a')));
  EXPECT_EQ(over.error().message, "automation packet exceeds its size limit");
  auto raw_over =
      exchange("echo", json::object(),
               std::vector<std::uint8_t>(jvq_common::AutomationLimits::kRequestRaw + 1));
  EXPECT_EQ(raw_over.error().message, "automation packet exceeds its size limit");
  EXPECT_EQ(conn->request_counter, before + 1);

  conn->request_counter = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(exchange("echo").error().message, "connection request counter exhausted");
}

TEST_F(Exchange, RepliesAreReadByTheirRulesAndLimits) {
  pair();
  const auto json_limit = jvq_common::AutomationLimits::kReplyJson;
  const auto raw_limit = jvq_common::AutomationLimits::kReplyRaw;
  struct Case {
    std::string method;
    json params;
    std::string error;  // empty: success
    bool rejected = false;
  };
  const Case cases[] = {
      {"fail", json::object(), "the test method failed", true},
      {"test.reply", json{{"text", R"({"result":null})"}}, "empty automation response"},
      {"test.reply", json{{"text", R"({"result":1,"error":"refused anyway"})"}}, "refused anyway",
       true},
      {"test.reply", json{{"text", R"([5,null])"}}, ""},
      {"test.reply", json{{"text", R"({"result":1} x)"}}, "trailing characters at line 1 column"},
      {"test.reply", json{{"text", R"({"result":1,"result":2})"}},
       "duplicate field `result` at line 1 column"},
      {"test.json_size", json{{"size", json_limit}}, ""},
      {"test.json_size", json{{"size", json_limit + 1}},
       "automation response exceeds its size limit"},
      {"test.raw_size", json{{"size", raw_limit}}, ""},
      {"test.raw_size", json{{"size", raw_limit + 1}},
       "automation response exceeds its size limit"},
      {"test.noise", json::object(), ""},
      {"test.close", json::object(), "remote closed automation: device is shutting down"},
  };
  for (const auto& c : cases) {
    auto r = exchange(c.method, c.params);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.method << " " << c.params.dump().substr(0, 60) << ": "
                     << r.error().message;
      continue;
    }
    ASSERT_FALSE(r) << c.method;
    EXPECT_EQ(r.error().message.substr(0, c.error.size()), c.error)
        << c.method << " " << c.params.dump().substr(0, 60);
    EXPECT_EQ(is_rejected(r.error()), c.rejected) << c.method;
  }
}

TEST_F(Exchange, ALateReplyIsSkippedAndTheWaitHasADeadline) {
  pair();
  conn->limits.reply_wait = std::chrono::milliseconds(300);
  EXPECT_EQ(exchange("test.silent").error().message,
            "automation response timed out; do not resubmit a side-effecting operation");
  conn->limits.reply_wait = std::chrono::seconds(45);
  // The device answers the timed-out request first; that answer is not this one's.
  auto late = exchange("test.late");
  ASSERT_TRUE(late) << late.error().message;
  EXPECT_EQ(late->result, "on time");
}

TEST_F(Exchange, AMalformedFrameAndTheEndOfTheStreamFailTheRequest) {
  pair();
  auto bad = exchange("test.malformed");
  ASSERT_FALSE(bad);
  EXPECT_FALSE(is_rejected(bad.error()));
  EXPECT_FALSE(bad.error().message.empty());
  open(quillon_testing::AutomationAgentOptions{});
  conn->grant = *load_credential(agent->options().device_id).value();
  challenge();
  EXPECT_EQ(exchange("test.end").error().message,
            "automation connection closed; query the original task before retrying");
}

// The exchange and the login tell their own deadline from other time-outs by the error's
// detail: a reworded text keeps it one, a time-out that merely reads the same is not one.
TEST(DeadlineErrors, AreToldByTheirDetailNotTheirText) {
  jvq_common::Error reworded = jvq_common::timeout_error();
  reworded.message = "the wait is over";
  struct Case {
    jvq_common::Error error;
    bool deadline;
  };
  const std::vector<Case> cases = {
      {jvq_common::timeout_error(), true},
      {reworded, true},
      {jvq_common::Error(jvq_common::ErrorKind::TimedOut, "deadline has elapsed"), false},
      {jvq_common::Error(jvq_common::ErrorKind::TimedOut, "connect timed out"), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(jvq_common::is_deadline_elapsed(c.error), c.deadline) << c.error.message;
}

}  // namespace
}  // namespace automation_client::testing
