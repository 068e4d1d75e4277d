#include <limits>

#include "automation_client/client.hpp"
#include "automation_host/agent_link.hpp"
#include "job_store/reply.hpp"
#include "jvq_common/base/error_cause.hpp"
#include "jvq_common/base/sha256.hpp"
#include "jvq_common/codec/automation_packet.hpp"
#include "jvq_common/transport/message_stream.hpp"
#include "jvq_common/transport/timeout.hpp"

namespace automation_client {
using jvq_common::Error;
using jvq_common::fail;

namespace {

// The MAC fed with what comes before the signing packet.
void begin_request_tag(jvq_common::HmacSha256& mac, const LoginNonce& nonce,
                       std::uint64_t counter) {
  const std::array<std::uint8_t, 1> zero{0};
  mac.update(
      {reinterpret_cast<const std::uint8_t*>(kRequestTagLabel.data()), kRequestTagLabel.size()});
  mac.update(zero);
  mac.update(nonce);
  std::array<std::uint8_t, 8> be{};
  for (int i = 0; i < 8; ++i) be[i] = static_cast<std::uint8_t>(counter >> (8 * (7 - i)));
  mac.update(be);
}

}  // namespace

RequestTag request_tag(std::span<const std::uint8_t, 32> secret, const LoginNonce& nonce,
                       std::uint64_t counter, std::span<const std::uint8_t> signing_packet) {
  jvq_common::HmacSha256 mac(secret);
  begin_request_tag(mac, nonce, counter);
  mac.update(signing_packet);
  return mac.finish();
}

RequestTag request_tag(std::span<const std::uint8_t, 32> secret, const LoginNonce& nonce,
                       std::uint64_t counter, std::string_view document,
                       std::span<const std::uint8_t> raw) {
  jvq_common::HmacSha256 mac(secret);
  begin_request_tag(mac, nonce, counter);
  std::array<std::uint8_t, 8> length{};
  for (int i = 0; i < 8; ++i)
    length[i] = static_cast<std::uint8_t>(std::uint64_t{document.size()} >> (8 * (7 - i)));
  mac.update(length);
  mac.update({reinterpret_cast<const std::uint8_t*>(document.data()), document.size()});
  mac.update(raw);
  return mac.finish();
}

bool is_rejected(const Error& e) { return e.detail_as<Rejected>() != nullptr; }
bool is_transport(const Error& e) { return e.detail_as<Transport>() != nullptr; }

bool is_lost_link(const Error& e) {
  for (const Error* c = &e; c; c = jvq_common::error_cause(*c)) {
    if (is_transport(*c) || jvq_common::is_connect_failed(*c)) return true;
    // The device answered, but only to say that its own host agent is gone.
    if (is_rejected(*c) && c->message.starts_with(automation_host::kDeviceAgentUnavailable))
      return true;
  }
  return false;
}

Error rejected_error(std::string text) {
  Error e(std::move(text));
  e.detail = Rejected{};
  return e;
}

Error transport_error(std::string text) {
  Error e(std::move(text));
  e.detail = Transport{};
  return e;
}

namespace {

constexpr std::string_view kTimedOut =
    "automation response timed out; do not resubmit a side-effecting operation";
constexpr std::string_view kClosed =
    "automation connection closed; query the original task before retrying";

// The reply's document read into the outcome of the call.
[[nodiscard]] Result<CallResult> read_reply(const jvq_common::AutomationReply& reply) {
  auto doc = job_store::parse_reply(reply.json);
  if (!doc) return std::unexpected(doc.error());
  if (doc->error) return std::unexpected(rejected_error(std::move(*doc->error)));
  if (!doc->result) return fail("empty automation response");
  return CallResult{std::move(*doc->result), reply.raw.to_vector()};
}

}  // namespace

boost::asio::awaitable<Result<CallResult>> exchange_automation_request(
    AutomationConnection& c, std::string method, nlohmann::json params,
    std::vector<std::uint8_t> raw) {
  auto body = jvq_common::build_automation_request(method, params, raw);
  if (!body) co_return std::unexpected(body.error());
  if (c.request_counter == std::numeric_limits<std::uint64_t>::max())
    co_return fail("connection request counter exhausted");
  const std::uint64_t counter = ++c.request_counter;

  std::string auth;
  if (jvq_common::automation_method_needs_auth(method)) {
    if (!c.grant) co_return fail("pair this device before using automation");
    const RequestTag tag = request_tag(c.grant->secret, c.nonce, counter, body->packet);
    auth = jvq_common::automation_auth_json(c.grant->info.id, counter, tag);
  }
  const std::string request_id = jvq_common::new_request_id();
  const auto message =
      jvq_common::automation_request_message(request_id, std::move(*body), std::move(auth));
  if (auto sent = co_await jvq_common::stream_send_msg(c.stream, message); !sent)
    co_return std::unexpected(sent.error());

  const auto deadline = std::chrono::steady_clock::now() + c.limits.reply_wait;
  for (;;) {
    auto next = co_await jvq_common::next_peer_message(c.stream, deadline);
    if (!next) {
      if (jvq_common::is_deadline_elapsed(next.error())) co_return fail(std::string(kTimedOut));
      co_return std::unexpected(next.error());
    }
    if (!*next) co_return fail(std::string(kClosed));
    const auto& m = **next;
    if (const auto* probe = m.delay_probe()) {
      co_await jvq_common::echo_delay_probe(c.stream, *probe);
      continue;
    }
    if (auto reason = jvq_common::session_close_reason(m))
      co_return fail("remote closed automation: " + *reason);
    // Anything else that is not this request's reply (a late answer to an earlier one
    // included) is dropped: there is only ever one request in flight.
    auto reply = jvq_common::match_automation_reply(m, request_id);
    if (!reply) continue;
    if (!*reply) co_return std::unexpected(reply->error());
    co_return read_reply(**reply);
  }
}

}  // namespace automation_client
