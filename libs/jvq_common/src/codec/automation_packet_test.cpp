#include "jvq_common/codec/automation_packet.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "codec/pb/hex_for_test.hpp"
#include "jvq_common/codec/peer_message.hpp"

namespace jvq_common {
namespace {

using pb::testing::to_hex;

TEST(AutomationPacket, RequestLayout) {
  auto body = build_automation_request("exec", nlohmann::json::object({{"b", 1}, {"a", "x"}}),
                                       std::vector<std::uint8_t>{1, 2});
  ASSERT_TRUE(body);
  EXPECT_EQ(body->json, R"({"method":"exec","params":{"a":"x","b":1}})");
  ASSERT_EQ(body->packet.size(), 8 + body->json.size() + 2);
  EXPECT_EQ(to_hex(std::span(body->packet).first(8)), "00 00 00 00 00 00 00 2A");
  EXPECT_EQ(std::string(body->packet.begin() + 8, body->packet.end() - 2), body->json);
  EXPECT_EQ(body->packet.back(), 2);

  auto empty = build_automation_request("challenge", nlohmann::json::object(), {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->packet.size(), 8 + empty->json.size());

  auto m = automation_request_message("id", *std::move(empty), "");
  auto bytes = peer_message_to_bytes(m);
  EXPECT_EQ(to_hex(std::span(bytes).first(2)), "92 02");
  auto back = peer_message_parse(bytes);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->automation_packet()->auth.empty());
  EXPECT_FALSE(back->automation_packet()->is_reply);
}

TEST(AutomationPacket, SizeLimits) {
  std::vector<std::uint8_t> raw(AutomationLimits::kRequestRaw);
  EXPECT_TRUE(build_automation_request("m", nullptr, raw));
  raw.push_back(0);
  EXPECT_EQ(build_automation_request("m", nullptr, raw).error().message,
            "automation packet exceeds its size limit");
  std::string big(AutomationLimits::kRequestJson, 'a');
  EXPECT_FALSE(build_automation_request("m", big, {}));
  EXPECT_EQ(build_automation_request("m", std::string("\xff"), {}).error().message,
            "automation request is not valid UTF-8");
}

TEST(AutomationPacket, AuthenticationText) {
  EXPECT_FALSE(automation_method_needs_auth("challenge"));
  EXPECT_FALSE(automation_method_needs_auth("pair.request"));
  EXPECT_TRUE(automation_method_needs_auth("pairing"));
  EXPECT_TRUE(automation_method_needs_auth("exec"));
  std::array<std::uint8_t, 32> tag{};
  tag[0] = 255;
  tag[31] = 7;
  EXPECT_EQ(
      automation_auth_json("g\"1", 42, tag),
      R"({"grant_id":"g\"1","counter":42,"tag":[255,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,7]})");
}

TEST(AutomationPacket, RequestIdIsVersion4) {
  static const std::regex uuid(
      "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::string a = new_request_id(), b = new_request_id();
  EXPECT_TRUE(std::regex_match(a, uuid)) << a;
  EXPECT_NE(a, b);
}

TEST(AutomationPacket, ReplyMatching) {
  auto reply = [](std::string id, bool is_reply, std::size_t json_len, std::size_t raw_len) {
    msg::PeerMessage m;
    auto& p = m.mutable_automation_packet();
    p.request_id = std::move(id);
    p.is_reply = is_reply;
    p.json = std::string(json_len, ' ');
    p.packet = pb::SharedBytes(std::vector<std::uint8_t>(raw_len, 1));
    return m;
  };
  EXPECT_FALSE(match_automation_reply(reply("r", false, 2, 0), "r"));
  EXPECT_FALSE(match_automation_reply(reply("x", true, 2, 0), "r"));
  msg::PeerMessage probe;
  probe.mutable_delay_probe();
  EXPECT_FALSE(match_automation_reply(probe, "r"));

  auto ok = match_automation_reply(reply("r", true, AutomationLimits::kReplyJson, 0), "r");
  ASSERT_TRUE(ok && *ok);
  EXPECT_TRUE((*ok)->raw.empty());
  auto big = match_automation_reply(reply("r", true, AutomationLimits::kReplyJson + 1, 0), "r");
  ASSERT_TRUE(big && !*big);
  EXPECT_EQ(big->error().message, "automation response exceeds its size limit");
  auto raw = match_automation_reply(reply("r", true, 2, AutomationLimits::kReplyRaw + 1), "r");
  ASSERT_TRUE(raw && !*raw);
}

TEST(AutomationPacket, CloseReason) {
  msg::PeerMessage close;
  close.mutable_session_control().set_close_reason("");
  EXPECT_EQ(session_close_reason(close), std::optional<std::string>(""));
  msg::PeerMessage flag;
  flag.mutable_session_control().set_flag_10(true);
  EXPECT_FALSE(session_close_reason(flag));
  EXPECT_FALSE(session_close_reason(msg::PeerMessage{}));
}

}  // namespace
}  // namespace jvq_common
