#include "automation_client/connect.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <shared_mutex>

#include "automation_client/credentials.hpp"
#include "client/checks.hpp"
#include "client/client_start.hpp"
#include "client/login_request.hpp"
#include "client/rendezvous.hpp"
#include "jvq_common/base/error_cause.hpp"
#include "jvq_common/config/local_config.hpp"
#include "jvq_common/config/options.hpp"
#include "jvq_common/peer_config/peer_config.hpp"
#include "jvq_common/transport/message_stream.hpp"
#include "jvq_common/transport/timeout.hpp"

namespace automation_client {
using jvq_common::fail;
using jvq_common::fail_with_cause;
using Clock = std::chrono::steady_clock;

namespace {

// The rendezvous connection type of automation sessions (TERMINAL).
constexpr std::uint8_t kTerminalConnType = 5;
constexpr std::string_view kNoAutomation =
    "controlled device does not support Quillon automation; upgrade to 2.16.0";

// The login step, abandoned at the login's deadline.
boost::asio::awaitable<Result<bool>> login_step(const client::LoginState& state,
                                                jvq_common::ConnStream& stream,
                                                LoginErrorSlot& slot, Clock::time_point deadline) {
  using namespace boost::asio::experimental::awaitable_operators;
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  timer.expires_at(deadline);
  std::string peer_id;
  {
    std::shared_lock lk(state->mu);
    peer_id = state->value.id;
  }
  std::function<jvq_common::msg::PeerMessage()> build = [state] {
    std::shared_lock lk(state->mu);
    return client::build_login_request(state->value, {}, {}, {});
  };
  auto step = send_automation_login(std::move(peer_id), std::move(build), stream, slot);
  auto r = co_await (std::move(step) ||
                     timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable)));
  if (r.index() == 1) co_return fail("automation login timed out");
  co_return std::get<0>(r);
}

// Receives until the device accepts the login (its description is kept) or refuses it.
boost::asio::awaitable<Result<void>> log_in(AutomationConnection& c,
                                            const client::LoginState& state, LoginErrorSlot& slot,
                                            std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  for (;;) {
    auto next = co_await jvq_common::next_peer_message(c.stream, deadline);
    if (!next) {
      // A frame that is no message is reported as it is; only the stream's own failure
      // is a failed login stream.
      if (next.error().detail_as<jvq_common::UnreadablePeerMessage>())
        co_return std::unexpected(next.error());
      if (jvq_common::is_deadline_elapsed(next.error()))
        co_return fail("automation login timed out");
      co_return fail_with_cause("automation login stream failed", next.error());
    }
    if (!*next) co_return fail("connection closed during login");
    auto& m = *next;
    if (const auto* probe = m->delay_probe()) {
      co_await jvq_common::echo_delay_probe(c.stream, *probe);
      continue;
    }
    if (m->login_prompt()) {
      auto sent = co_await login_step(state, c.stream, slot, deadline);
      if (!sent) co_return std::unexpected(sent.error());
      if (!*sent) {
        std::lock_guard lk(slot.mu);
        co_return fail(client::login_error_text(slot.text));
      }
      continue;
    }
    const auto* reply = m->peer_login_result();
    if (!reply) continue;
    if (const std::string* error = reply->error())
      co_return fail("automation login rejected: " + *error);
    if (const auto* peer = reply->peer()) {
      if (!peer->features || !peer->features->automation)
        co_return fail(std::string(kNoAutomation));
      c.hostname = peer->hostname;
      c.platform = peer->platform;
      co_return Result<void>{};
    }
  }
}

// The challenge's "nonce": exactly 32 numbers from 0 to 255.
[[nodiscard]] Result<LoginNonce> nonce_from(const nlohmann::json& result) {
  nlohmann::json value;
  if (result.is_object())
    if (auto it = result.find("nonce"); it != result.end()) value = *it;
  if (!value.is_array())
    return fail("invalid type: " + std::string(value.type_name()) +
                ", expected an array of length 32");
  if (value.size() != 32)
    return fail("invalid length " + std::to_string(value.size()) +
                ", expected an array of length 32");
  LoginNonce nonce{};
  for (std::size_t i = 0; i < 32; ++i) {
    const auto& b = value[i];
    if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255)
      return fail("invalid value: " + b.dump() + ", expected u8");
    nonce[i] = static_cast<std::uint8_t>(b.get<std::int64_t>());
  }
  return nonce;
}

// Brings the peer's stored direct_failures in line with how it was reached.
void update_direct_failures(client::SharedLoginConfig& state, bool direct) {
  std::unique_lock lk(state.mu);
  auto& failures = state.value.config.direct_failures;
  std::int32_t next = failures;
  if (direct && failures != 0) next = 0;
  if (!direct && failures == 0) next = 1;
  if (next == failures) return;
  failures = next;
  JVQ_INFO("libcorvella::client", "direct_failures updated to {}", next);
  auto stored = jvq_common::load_peer_config(state.value.id);
  stored.direct_failures = next;
  jvq_common::store_peer_config(stored, state.value.id);
}

}  // namespace

SessionConnector session_client_connector() {
  SessionConnector c;
  c.connect = [](std::string device_id, std::string server_key, std::string token,
                 client::LoginState state,
                 LoginErrorSlot&) -> boost::asio::awaitable<Result<SessionLink>> {
    client::ClientStartOptions options;
    auto r = co_await client::client_start(
        std::move(device_id), std::move(server_key), std::move(token),
        jvq_common::msg::RendezvousConnType::TERMINAL, state, std::move(options));
    if (!r) co_return std::unexpected(r.error());
    if (r->update_direct_failures && !client::websocket_mode(*state))
      update_direct_failures(*state, r->direct);
    co_return SessionLink{std::move(r->stream), r->direct, r->feedback,
                          std::move(r->rendezvous_server)};
  };
  return c;
}

boost::asio::awaitable<Result<AutomationConnection>> connect_automation(std::string device_id,
                                                                        ConnectOptions options) {
  if (client::is_incoming_only()) co_return fail("outbound connections are disabled");
  const std::string token = jvq_common::config::get(jvq_common::config::local_keys::kAccessToken);
  if (token.empty()) co_return fail("sign in to Quillon before using automation");
  if (!options.connector.connect) options.connector = session_client_connector();
  auto state = std::make_shared<client::SharedLoginConfig>();
  state->value = client::new_login_config();
  client::init_login_config(state->value, device_id, kTerminalConnType, std::nullopt, false,
                            std::nullopt);
  LoginErrorSlot slot;
  const std::string server_key = jvq_common::config::get_text(jvq_common::config::keys::kKey);
  client::set_connection_direct(*state, client::DIRECT_UNKNOWN);
  auto link = co_await options.connector.connect(device_id, server_key, token, state, slot);
  if (!link) {
    jvq_common::Error cause = link.error();
    if (jvq_common::is_connect_failed(cause)) cause.message += ": Please try later";
    co_return fail_with_cause("automation transport connection failed", std::move(cause));
  }
  // A WebRTC stream carries no key of its own: DTLS protects it once the peer key
  // exchange has bound it to the device's identity and marked it secured.
  if (!link->stream.connection_info().secured)
    co_return fail("automation requires an encrypted connection");
  // Room for the largest reply and no more (on WebSocket the bound is per message).
  link->stream.set_max_frame_len(kAutomationMaxFrame);

  client::set_connection_direct(*state, link->direct ? client::DIRECT_YES : client::DIRECT_RELAYED);
  AutomationConnection c(std::move(link->stream));
  c.device_id = device_id;
  c.limits = options.exchange;
  if (c.stream.executor()) {
    client::HealthCheckParams params{link->rendezvous_server, token, link->feedback};
    c.health_check = client::spawn_health_check(c.stream.executor(), std::move(params));
  }
  if (auto logged_in = co_await log_in(c, state, slot, options.login_wait); !logged_in)
    co_return std::unexpected(logged_in.error());

  auto grant = load_credential(device_id);
  if (!grant) co_return std::unexpected(grant.error());
  c.grant = std::move(*grant);

  auto challenge = co_await exchange_automation_request(c, "challenge", nlohmann::json::object());
  if (!challenge) co_return fail_with_cause("automation challenge failed", challenge.error());
  auto nonce = nonce_from(challenge->result);
  if (!nonce) co_return std::unexpected(nonce.error());
  c.nonce = *nonce;
  co_return std::move(c);
}

}  // namespace automation_client
