#pragma once
// The controller's side of remote automation: a logged-in, encrypted session connection
// to a device's host agent, and the signed request and reply exchange over it. A
// connection carries one request at a time; its counter only grows, and each request's
// tag binds it to the grant secret, the nonce of this login and that counter.
#include <boost/asio/awaitable.hpp>

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/stop_signal.hpp"
#include "job_store/records.hpp"
#include "jvq_common/base/error.hpp"
#include "jvq_common/transport/stream.hpp"

namespace automation_client {

using jvq_common::Result;

// Domain separation of request tags: 29 ASCII characters, then one zero byte. The
// device's host agent checks the same label.
inline constexpr std::string_view kRequestTagLabel = "quillon-automation-request-v1";
static_assert(kRequestTagLabel.size() == 29);

using RequestTag = std::array<std::uint8_t, 32>;
using LoginNonce = std::array<std::uint8_t, 32>;

// HMAC-SHA-256 keyed with the grant secret over the label, the nonce, the big-endian
// counter and the signing packet (8-byte big-endian document length, document, raw part).
RequestTag request_tag(std::span<const std::uint8_t, 32> secret, const LoginNonce& nonce,
                       std::uint64_t counter, std::span<const std::uint8_t> signing_packet);
// The same tag over the signing packet's parts, the document and the raw part, as they
// arrived: no packet is built.
RequestTag request_tag(std::span<const std::uint8_t, 32> secret, const LoginNonce& nonce,
                       std::uint64_t counter, std::string_view document,
                       std::span<const std::uint8_t> raw);

struct ExchangeLimits {
  // From the end of the send; messages that are not the reply do not extend it.
  std::chrono::milliseconds reply_wait{45000};
};

struct AutomationConnection {
  explicit AutomationConnection(jvq_common::ConnStream s) : stream(std::move(s)) {}

  jvq_common::ConnStream stream;  // encrypted, one PeerMessage per frame
  std::string device_id;          // as the caller gave it: messages and file names use it
  std::string hostname;           // from the device's login reply
  std::string platform;
  std::optional<job_store::Credential> grant;  // none until paired
  LoginNonce nonce{};                          // the challenge's answer
  std::uint64_t request_counter = 0;
  std::optional<client::StopHandle> health_check;  // dropped with the connection
  ExchangeLimits limits;
};

// The two kinds of a failed request that callers act on, as the error's detail: the
// device refused or failed the operation (its "error" text unchanged), or the request
// got no usable answer (only these are worth a retry, and only for idempotent steps).
struct Rejected {};
struct Transport {};
bool is_rejected(const jvq_common::Error& e);
bool is_transport(const jvq_common::Error& e);
// Whether the error, or one it wraps, says that the device or the way to it was lost: a
// request without a usable answer, or a connection to a server or the device that could
// not be made. A transfer that ends so may resume later.
bool is_lost_link(const jvq_common::Error& e);
jvq_common::Error rejected_error(std::string text);
jvq_common::Error transport_error(std::string text);

struct CallResult {
  nlohmann::json result;
  std::vector<std::uint8_t> raw;  // raw bytes of the reply, possibly empty
};

// One request on the connection, signed unless it is "challenge" or a "pair." method.
// Holds the connection until it completes; the counter value it took stays used.
boost::asio::awaitable<Result<CallResult>> exchange_automation_request(
    AutomationConnection& c, std::string method, nlohmann::json params,
    std::vector<std::uint8_t> raw = {});

// The entry for every operation: forwards the request, pairing first when the method
// needs a grant and the connection has none (the pairing's state lives in a file beside
// the credential, so it carries across runs). Failures of the forwarded request are
// Rejected or Transport; the pairing's own are plain errors.
boost::asio::awaitable<Result<CallResult>> automation_call(AutomationConnection& c,
                                                           std::string method,
                                                           nlohmann::json params,
                                                           std::vector<std::uint8_t> raw = {});

// Parameter helpers.
nlohmann::json scopes_to_json(const std::vector<job_store::Scope>& scopes);
std::string request_key_or_uuid(const std::optional<std::string>& key);
bool map_contains_key(const nlohmann::json& object, std::string_view key);
nlohmann::json json_string_value(std::string_view text);
// Digits after one optional "+", within 64 bits; nothing otherwise.
std::optional<std::uint64_t> parse_decimal_u64(const std::optional<std::string>& text);

}  // namespace automation_client
