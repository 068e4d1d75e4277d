// Switch-grant registration against our local API server double.
#include "rendezvous_api/switch_grant.hpp"

#include <sodium.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api_server/api_server.hpp"
#include "rendezvous_api/api.hpp"
#include "config/config_test_fixture.hpp"
#include "jvq_common/config/device_id.hpp"
#include "jvq_common/config/store.hpp"
#include "testing/asio_run.hpp"

namespace rendezvous_api {
namespace {

namespace config = jvq_common::config;
using quillon_testing::ApiReply;
using quillon_testing::ApiRequest;
using quillon_testing::ApiServer;
using quillon_testing::run_async;

class SwitchGrant : public config::testing::ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    testing_hooks::reset_cached_options();
  }
  void TearDown() override {
    testing_hooks::reset_cached_options();
    ConfigTest::TearDown();
  }
  // Registers against a server that gives the scripted replies in turn.
  std::vector<ApiRequest> run(std::vector<std::string> replies,
                              const std::string& api_override = "") {
    std::size_t next = 0;
    ApiServer api([&](const ApiRequest&) {
      std::string body = next < replies.size() ? replies[next] : "{}";
      ++next;
      return ApiReply{200, body, {}};
    });
    EXPECT_TRUE(config::set_text(config::keys::kApiServer, api_override.empty() ? api.url() : api_override));
    testing_hooks::reset_cached_options();
    run_async(io, register_switch_grant("code-1234"));
    return api.requests();
  }
  std::vector<std::string> logged(jvq_common::log::Level level) const {
    std::vector<std::string> out;
    for (const auto& e : logs->entries())
      if (e.level == level && e.target == "libcorvella::jvqs_http::sync") out.push_back(e.message);
    return out;
  }
  boost::asio::io_context io;
};

TEST_F(SwitchGrant, SignedRequestWithVerifier) {
  auto requests = run({R"({"accepted": true})"});
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.target, "/api/switch-grant");
  // Compact, members in ascending order, all strings.
  auto body = nlohmann::json::parse(r.body);
  EXPECT_EQ(r.body, body.dump());
  ASSERT_EQ(body.size(), 4u);
  const std::string id = body["id"], signature = body["signature"],
                    verifier = body["switch_code_verifier"], timestamp = body["timestamp"];
  EXPECT_EQ(id, config::get_id());
  EXPECT_EQ(verifier, switch_code_verifier("code-1234"));
  EXPECT_EQ(r.body.find("code-1234"), std::string::npos);
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  EXPECT_LE(std::abs(std::stoll(timestamp) - now), 60);

  std::vector<std::uint8_t> sig(64);
  std::size_t len = 0;
  ASSERT_EQ(sodium_base642bin(sig.data(), sig.size(), signature.data(), signature.size(), nullptr,
                              &len, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  ASSERT_EQ(len, 64u);
  const std::string message = switch_grant_signed_message(id, verifier, timestamp);
  auto pk = config::get_key_pair().public_key;
  EXPECT_EQ(
      crypto_sign_verify_detached(sig.data(), reinterpret_cast<const std::uint8_t*>(message.data()),
                                  message.size(), pk.data()),
      0);
  EXPECT_TRUE(logged(jvq_common::log::Level::Error).empty());
}

TEST_F(SwitchGrant, VerifierIsTheDoubleHash) {
  auto sha_b64 = [](std::string_view s) {
    std::array<std::uint8_t, 32> d;
    crypto_hash_sha256(d.data(), reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    char out[64];
    sodium_bin2base64(out, sizeof out, d.data(), d.size(), sodium_base64_VARIANT_ORIGINAL);
    return std::string(out);
  };
  std::string inner = std::string(kSwitchCodeVerifierLabel) + '\0' + sha_b64("abc");
  EXPECT_EQ(switch_code_verifier("abc"), sha_b64(inner));
  EXPECT_EQ(switch_grant_signed_message("id", "v", "7"),
            std::string(kSwitchGrantSigningLabel) + '\0' + "id" + '\0' + "v" + '\0' + "7");
}

TEST_F(SwitchGrant, Replies) {
  struct Case {
    std::vector<std::string> replies;
    std::size_t posts;
    std::optional<std::string> error;
    bool warned;
  } cases[] = {
      {{R"({"accepted":false,"server_time":1700000000})", R"({"accepted":false,"server_time":-5})"},
       2,
       "Failed to register switch grant after retrying with server time",
       true},
      {{R"({"accepted":false,"server_time":1700000000})", R"({"accepted":true})"},
       2,
       std::nullopt,
       true},
      {{R"({"accepted":false})"}, 1, "Failed to register switch grant: rejected by server", false},
      {{R"({"accepted":false,"server_time":1.5})"},
       1,
       "Failed to register switch grant: rejected by server",
       false},
      {{R"({"accepted":false,"server_time":18446744073709551615})"},
       1,
       "Failed to register switch grant: rejected by server",
       false},
      {{R"({"accepted":"true"})"},
       1,
       "Failed to register switch grant: missing accepted response",
       false},
      {{R"([true])"}, 1, "Failed to register switch grant: missing accepted response", false},
  };
  for (const auto& c : cases) {
    logs->clear();
    auto requests = run(c.replies);
    ASSERT_EQ(requests.size(), c.posts) << c.replies[0];
    auto errors = logged(jvq_common::log::Level::Error);
    if (c.error) {
      ASSERT_EQ(errors.size(), 1u) << c.replies[0];
      EXPECT_EQ(errors[0], *c.error);
    } else {
      EXPECT_TRUE(errors.empty());
    }
    EXPECT_EQ(logged(jvq_common::log::Level::Warn).size(), c.warned ? 1u : 0u);
    if (c.posts == 2) {
      auto first = nlohmann::json::parse(requests[0].body),
           second = nlohmann::json::parse(requests[1].body);
      EXPECT_EQ(second["timestamp"], "1700000000");
      EXPECT_NE(first["signature"], second["signature"]);
      EXPECT_EQ(first["switch_code_verifier"], second["switch_code_verifier"]);
    }
  }
}

TEST_F(SwitchGrant, NotJsonIsAnInvalidResponse) {
  run({"<html>busy</html>"});
  auto errors = logged(jvq_common::log::Level::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].starts_with("Failed to register switch grant: invalid response: "))
      << errors[0];
}

// A stored key pair whose secret key is not 64 bytes signs nothing: the error is
// logged and no request goes out.
TEST_F(SwitchGrant, NoDeviceKeySendsNothing) {
  for (std::size_t size : {32u, 63u, 65u}) {
    SCOPED_TRACE(size);
    logs->clear();
    auto c = config::get_config();
    const std::vector<std::uint8_t> secret(size, 7);
    c.key_pair.secret_key = jvq_common::SecretBytes(secret.begin(), secret.end());
    c.key_pair.public_key.assign(32, 9);
    auto stored = config::set_config(c);
    ASSERT_TRUE(stored && *stored);
    ASSERT_EQ(config::get_key_pair().secret_key.size(), size);
    EXPECT_TRUE(run({R"({"accepted": true})"}).empty());
    EXPECT_EQ(logged(jvq_common::log::Level::Error),
              std::vector<std::string>{"Failed to register switch grant: no device key"});
  }
}

TEST_F(SwitchGrant, PublicServiceAndNoServerSendNothing) {
  const std::string domain(public_server_domain());
  for (std::string api :
       {"https://" + domain, "https://admin." + domain + ".", "https://x.admin." + domain}) {
    logs->clear();
    EXPECT_TRUE(run({R"({"accepted":true})"}, api).empty()) << api;
    EXPECT_TRUE(logged(jvq_common::log::Level::Error).empty()) << api;
  }
  // A rendezvous server without an API server gives no address.
  ASSERT_TRUE(config::set_text(config::keys::kApiServer, ""));
  ASSERT_TRUE(config::set_text(config::keys::kCustomRendezvousServer, "rs.example"));
  testing_hooks::reset_cached_options();
  logs->clear();
  run_async(io, register_switch_grant("c"));
  EXPECT_TRUE(logged(jvq_common::log::Level::Error).empty());
}

}  // namespace
}  // namespace rendezvous_api
