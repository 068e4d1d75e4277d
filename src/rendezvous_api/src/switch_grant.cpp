#include "rendezvous_api/switch_grant.hpp"

#include <sodium.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "rendezvous_api/api.hpp"
#include "rendezvous_api/http_client.hpp"
#include "jvq_common/base/base64.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/base/secure_bytes.hpp"
#include "jvq_common/config/device_id.hpp"
#include "jvq_common/config/store.hpp"
#include "jvq_common/json/value.hpp"

namespace rendezvous_api {

namespace {

constexpr const char* kSyncTarget = "libcorvella::jvqs_http::sync";

std::string sha256_base64(std::string_view bytes) {
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest;
  crypto_hash_sha256(digest.data(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                     bytes.size());
  return jvq_common::base64::encode(digest);
}

std::string unix_seconds_now() {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  return std::to_string(s < 0 ? 0 : s);
}

}  // namespace

std::string switch_code_verifier(std::string_view switch_code) {
  std::string input(kSwitchCodeVerifierLabel);
  input += '\0';
  input += sha256_base64(switch_code);
  return sha256_base64(input);
}

std::string switch_grant_signed_message(std::string_view id, std::string_view verifier,
                                        std::string_view timestamp) {
  std::string m(kSwitchGrantSigningLabel);
  m += '\0';
  m += id;
  m += '\0';
  m += verifier;
  m += '\0';
  m += timestamp;
  return m;
}

asio::awaitable<void> register_switch_grant(std::string switch_code) {
  const std::string base = get_api_server_from(get_cached_option("api-server"),
                                               get_cached_option("custom-rendezvous-server"));
  if (base.empty() || is_public_server_url(base)) co_return;
  if (sodium_init() < 0) {
    JVQ_ERROR(kSyncTarget, "Failed to register switch grant: no device key");
    co_return;
  }
  const std::string verifier = switch_code_verifier(switch_code);
  std::string timestamp = unix_seconds_now();
  const std::string id = jvq_common::config::get_id();
  jvq_common::SecretBytes secret = jvq_common::config::get_key_pair().secret_key;
  if (secret.size() != crypto_sign_SECRETKEYBYTES) {
    JVQ_ERROR(kSyncTarget, "Failed to register switch grant: no device key");
    co_return;
  }
  const std::string url = base + "/api/switch-grant";

  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::string message = switch_grant_signed_message(id, verifier, timestamp);
    std::array<std::uint8_t, crypto_sign_BYTES> signature;
    crypto_sign_detached(signature.data(), nullptr,
                         reinterpret_cast<const std::uint8_t*>(message.data()), message.size(),
                         secret.data());
    nlohmann::json body = {{"id", id},
                           {"signature", jvq_common::base64::encode(signature)},
                           {"switch_code_verifier", verifier},
                           {"timestamp", timestamp}};
    auto reply = co_await post_with_tcp_proxy_fallback(url, body.dump(), "");
    if (!reply) {
      JVQ_ERROR(kSyncTarget, "Failed to register switch grant: {}", reply.error().message);
      co_return;
    }
    auto parsed = jvq_common::json::parse_value(*reply);
    if (!parsed) {
      JVQ_ERROR(kSyncTarget, "Failed to register switch grant: invalid response: {}",
                parsed.error().message);
      co_return;
    }
    const nlohmann::json answer = std::move(*parsed);
    auto accepted = answer.is_object() ? answer.find("accepted") : answer.end();
    if (!answer.is_object() || accepted == answer.end() || !accepted->is_boolean()) {
      JVQ_ERROR(kSyncTarget, "Failed to register switch grant: missing accepted response");
      co_return;
    }
    if (accepted->get<bool>()) co_return;
    auto server_time = answer.find("server_time");
    const bool usable =
        server_time != answer.end() &&
        (server_time->is_number_integer() &&
         !(server_time->is_number_unsigned() &&
           server_time->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)));
    if (!usable) {
      JVQ_ERROR(kSyncTarget, "Failed to register switch grant: rejected by server");
      co_return;
    }
    if (attempt == 1) {
      JVQ_ERROR(kSyncTarget, "Failed to register switch grant after retrying with server time");
      co_return;
    }
    JVQ_WARN(kSyncTarget, "Switch grant timestamp rejected, retrying with server time");
    timestamp = std::to_string(server_time->get<std::int64_t>());
  }
}

}  // namespace rendezvous_api
