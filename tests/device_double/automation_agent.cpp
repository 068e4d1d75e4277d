/*
 * Answers automation packets on a session stream as a device would, checks signed requests against
 * the stored grants and misbehaves when a test method asks for it. serve_session() sends the login
 * prompt, answers login requests until one is accepted, then hands the same stream to serve().
 * serve() keeps one Session per stream: a challenge sets its nonce, and a signed request must pass
 * check_signed() before its method runs. Pairing needs no signature: it goes through files that
 * approve_pending() approves and a later poll turns into a credential. Streams share the log under
 * its mutex; the options are read without a lock, so they must stay as constructed.
 */
#include "device_double/automation_agent.hpp"

#include <sodium.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdio>

#include "account_server/account_server.hpp"
#include "automation_client/client.hpp"
#include "automation_host/grants.hpp"
#include "automation_host/pairings.hpp"
#include "job_store/job_records.hpp"
#include "job_store/records.hpp"
#include "jvq_common/base/fs.hpp"
#include "jvq_common/base/uuid.hpp"
#include "jvq_common/transport/message_stream.hpp"
#include "testing/carriers.hpp"

// Fault methods (signed like any other):
//   test.silent      no answer
//   test.late        first a reply carrying the previous request's ID, then the reply
//   test.noise       a request packet, a reply to another ID, a session notice without a
//                    close reason and a delay probe before the reply
//   test.close       a delay probe, then a session notice with a close reason
//   test.json_size   {"size": n}: a reply document of exactly n bytes
//   test.raw_size    {"size": n}: a raw reply part of n bytes
//   test.frame_size  {"size": n}: a reply whose frame on the wire (sealed, on a keyed
//                    stream) is exactly n bytes, the rest of it a raw part
//   test.malformed   a frame that is no PeerMessage
//   test.reply       {"text": t}: t sent as the reply document as it stands
//   test.end         the stream is closed

namespace quillon_testing {
namespace msg = jvq_common::msg;
using nlohmann::json;

namespace {

std::uint64_t now_ms() { return job_store::unix_time_ms(); }

// An empty raw part leaves the packet field unset. The result is false when the send failed:
// serve() ends the stream on that for a real reply and ignores it for the extra packets of the
// fault methods.
boost::asio::awaitable<bool> send_packet(jvq_common::ConnStream& s, std::string id,
                                         std::string body, std::vector<std::uint8_t> raw,
                                         bool is_reply) {
  msg::PeerMessage m;
  auto& p = m.mutable_automation_packet();
  p.request_id = std::move(id);
  p.json = std::move(body);
  if (!raw.empty()) p.packet = jvq_common::pb::SharedBytes(std::move(raw));
  p.is_reply = is_reply;
  co_return static_cast<bool>(co_await jvq_common::stream_send_msg(s, m));
}

// A reply document has either "result" or "error", never both. result_doc("") is {"result":""}, 13
// bytes, which is the overhead that test.json_size subtracts.
std::string result_doc(const json& result) { return json{{"result", result}}.dump(); }
std::string error_doc(const std::string& text) { return json{{"error", text}}.dump(); }

// The raw part that makes the reply {"result": {"ok": true}} to `id` fill a frame of
// exactly `size` bytes on `s`. The lengths written inside the message grow with the raw
// part, so the size is found in a few rounds.
std::vector<std::uint8_t> raw_filling_frame(jvq_common::ConnStream& s, const std::string& id,
                                            std::size_t size) {
  // The stream may have no key slot or an empty one; both mean frames go in clear and carry no
  // tag.
  auto* key = s.stream_key();
  const std::size_t seal = key && key->has_value() ? jvq_common::StreamKey::kTagLen : 0;
  // The first guess ignores the message's own overhead, so it is too large and the first round
  // cuts it back.
  std::size_t raw = size > seal ? size - seal : 0;
  // The bound ends the search for a size that no raw length reaches, such as one below the size of
  // the message without a raw part.
  for (int round = 0; round < 8; ++round) {
    msg::PeerMessage m;
    auto& p = m.mutable_automation_packet();
    p.request_id = id;
    p.json = result_doc(json{{"ok", true}});
    p.packet = jvq_common::pb::SharedBytes(std::vector<std::uint8_t>(raw));
    p.is_reply = true;
    const std::size_t frame = jvq_common::peer_message_to_bytes(m).size() + seal;
    if (frame == size) break;
    // For example, in clear with size 1000: if 1000 raw bytes make a frame of 1060, raw drops to
    // 940. If a shorter length field then makes the frame 999, the next round adds one byte.
    // std::min keeps the unsigned subtraction from wrapping below zero.
    raw = frame > size ? raw - std::min(raw, frame - size) : raw + (size - frame);
  }
  // The rounds measured zero bytes; the fill may differ because only the length counts towards the
  // frame.
  return std::vector<std::uint8_t>(raw, 0xcd);
}

// Read once per grant while its record stands unchanged, as a device keeps the grants it
// checked; a revoked one is gone at its next request.
[[nodiscard]] jvq_common::Result<job_store::Credential> load_grant(const std::string& id) {
  // One cache for the whole process, shared by every agent and stream in it.
  static automation_host::GrantCache grants;
  auto dir = automation_host::grants_dir();
  if (!dir) return std::unexpected(dir.error());
  return grants.load(*dir, id);
}

// Lives as long as one serve() call. A fresh stream starts at counter 0, so its first signed
// request needs at least 1. A second challenge replaces the nonce but not last_counter, so
// counters must go on rising across it.
struct Session {
  automation_client::LoginNonce nonce{};
  // Until a challenge was answered the nonce holds only its initial value, which a client could
  // compute a tag with; this flag makes such a tag fail.
  bool challenged = false;
  std::uint64_t last_counter = 0;
  // Set by every request, signed or not; test.late answers to it.
  std::string previous_request_id;
};

// The refusal of a signed request, or the grant it runs under.
[[nodiscard]] jvq_common::Result<job_store::Credential> check_signed(Session& session,
                                                                     const msg::AutomationPacket& p,
                                                                     std::string_view method) {
  using jvq_common::fail;
  // With exceptions off, text that does not parse gives a discarded value. That is no object, so
  // it gets the same refusal as a missing member.
  auto auth = json::parse(p.auth, nullptr, false);
  if (!auth.is_object() || !auth.contains("grant_id") || !auth["grant_id"].is_string() ||
      !auth.contains("counter") || !auth["counter"].is_number_unsigned() || !auth.contains("tag") ||
      !auth["tag"].is_array() || auth["tag"].size() != 32)
    return fail("request is not authenticated");
  automation_client::RequestTag tag{};
  for (std::size_t i = 0; i < 32; ++i) {
    const auto& b = auth["tag"][i];
    // Checked before the cast below, which would turn 256 into 0 and let a different tag pass for
    // this one.
    if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255)
      return fail("request is not authenticated");
    tag[i] = static_cast<std::uint8_t>(b.get<std::uint64_t>());
  }
  // Whatever made the load fail, the client is told the same thing.
  auto grant = load_grant(auth["grant_id"].get<std::string>());
  if (!grant) return fail("grant not found");
  const std::uint64_t counter = auth["counter"].get<std::uint64_t>();
  // The tag covers the document's bytes as received, not a new dump of the parsed value, whose
  // spacing or member order could differ. The method name was read from that same document, so it
  // is covered too.
  const auto expected = automation_client::request_tag(grant->secret, session.nonce, counter,
                                                       p.json, p.packet.span());
  // Counter, expiry and scopes are looked at only once the tag matches, so a request made without
  // the grant's secret cannot move the counter.
  if (!session.challenged || sodium_memcmp(expected.data(), tag.data(), tag.size()) != 0)
    return fail("invalid request signature");
  // After 5, another 5 is refused while 6 or 9 passes: gaps are fine, repeats and steps back are
  // not.
  if (counter <= session.last_counter) return fail("request counter replayed");
  // The expiry moment itself already counts as expired.
  if (grant->info.expires_ms <= now_ms()) return fail("grant expired");
  // A method for which method_scope() names no scope runs under any valid grant.
  if (auto scope = automation_host::method_scope(method); scope && !grant->info.scopes.contains(*scope))
    return fail("grant does not allow this operation");
  // Stored only when every check passed: a request refused for its expiry or scope does not use up
  // its counter.
  session.last_counter = counter;
  return grant;
}

// Bends only the answer. The session keeps the whole nonce, and later tags are checked against
// that one. Above255 puts 256 at index 5, a number that fits no byte; Missing answers with an
// empty object.
json nonce_json(const AutomationAgentOptions& o, const automation_client::LoginNonce& nonce) {
  json arr = json::array();
  for (auto b : nonce) arr.push_back(b);
  if (o.nonce == AutomationAgentOptions::Nonce::Short) arr.erase(arr.size() - 1);
  if (o.nonce == AutomationAgentOptions::Nonce::Long) arr.push_back(0);
  if (o.nonce == AutomationAgentOptions::Nonce::Above255) arr[5] = 256;
  json out = json::object();
  if (o.nonce != AutomationAgentOptions::Nonce::Missing) out["nonce"] = std::move(arr);
  return out;
}

// Leaves a pending pairing as a file in the automation home, where approve_pending() and
// pair_poll() find it. An error at any step becomes the refusal sent to the client.
[[nodiscard]] jvq_common::Result<json> pair_request(const AutomationAgentOptions& o,
                                                    const json& params) {
  if (o.pairing == AutomationAgentOptions::Pairing::Refused)
    return jvq_common::fail("pairing is turned off on this device");
  job_store::Pairing p;
  p.id = jvq_common::Uuid::new_v4().to_string();
  p.account = "account-1";
  p.controller = o.controller;
  p.name = params.value("name", "");
  auto scopes = automation_host::json_value_to_scope_set(params.value("scopes", json::array()));
  if (!scopes) return std::unexpected(scopes.error());
  p.scopes = *scopes;
  // The request stands for ten minutes: made at 1,000,000 ms, it expires at 1,600,000.
  p.expires_ms = now_ms() + 600'000;
  auto path = automation_host::pairing_file_path(p.id);
  if (!path) return std::unexpected(path.error());
  // The first pairing in a new home may find no directory yet, and the write below needs one.
  if (auto r = jvq_common::fs::ensure_private_dir(path->parent_path()); !r)
    return std::unexpected(r.error());
  auto text = job_store::to_json(p);
  if (!text) return std::unexpected(text.error());
  if (auto r = jvq_common::fs::write_file_atomic(*path, *text); !r)
    return std::unexpected(r.error());
  // The file is already written, so the pairing can still be approved; the client just has no ID
  // to poll with.
  if (o.pairing == AutomationAgentOptions::Pairing::NoId) return json{{"state", "pending"}};
  return json{{"pairing_id", p.id}};
}

[[nodiscard]] jvq_common::Result<json> pair_poll(const AutomationAgentOptions& o,
                                                 const json& params) {
  std::optional<job_store::Credential> handed;
  auto taken = automation_host::take_pairing_credential(
      params.value("pairing_id", ""), o.controller, now_ms(), [&](const job_store::Credential& c) {
        handed = c;
        return jvq_common::Result<void>{};
      });
  // Waiting is told from failure by the error's text alone. If that wording changes in
  // automation_host, a client still waiting gets an error instead of "pending".
  if (!taken && taken.error().message == "pairing is not approved")
    return json{{"state", "pending"}};
  if (!taken) return std::unexpected(taken.error());
  auto text = job_store::to_json(*taken);
  if (!text) return std::unexpected(text.error());
  json credential = json::parse(*text);
  // Removes the element at index 31, leaving 0 to 30. Only this parsed copy is cut.
  if (o.pairing == AutomationAgentOptions::Pairing::BadCredential) credential["secret"].erase(31);
  return json{{"state", "approved"}, {"credential", std::move(credential)}};
}

}  // namespace

AutomationAgent::AutomationAgent(AutomationAgentOptions options) : options_(std::move(options)) {}

// Returns a copy taken under the lock, so a test can read it while streams go on adding requests.
AutomationAgentLog AutomationAgent::log() const {
  std::lock_guard lk(mu_);
  return log_;
}

// Works from the pairings on disk, not from the requests this agent saw, so other pairings in the
// same home are approved too. A failed approval is printed and the rest still get their turn.
void AutomationAgent::approve_pending() {
  auto pending = automation_host::list_pairings();
  if (!pending) return;
  for (const auto& p : *pending) {
    // A pairing that holds a credential was approved before.
    if (p.credential) continue;
    json request{{"id", p.id},
                 {"scopes", options_.approve_scopes},
                 {"file_roots", options_.approve_file_roots},
                 {"duration_hours", 24}};
    auto r = options_.approve ? options_.approve(request)
                              : automation_host::approve_pairing_request(request);
    if (!r)
      std::fprintf(stderr, "automation agent: approving %s failed: %s\n", p.id.c_str(),
                   r.error().message.c_str());
  }
}

boost::asio::awaitable<void> AutomationAgent::serve_session(jvq_common::ConnStream& stream) {
  using Login = AutomationAgentOptions::Login;
  msg::PeerMessage prompt;
  prompt.mutable_login_prompt().first = "automation";
  if (!co_await jvq_common::stream_send_msg(stream, prompt)) co_return;
  for (;;) {
    auto next = co_await jvq_common::next_peer_message(stream);
    // A failed read and a read without a message both end the session.
    if (!next || !*next) co_return;
    const msg::PeerLogin* login = (*next)->peer_login();
    if (!login) continue;
    // Goes on reading, so the client sees an open stream without an answer rather than a closed
    // one.
    if (options_.login == Login::Silent) continue;
    msg::PeerMessage reply;
    auto& result = reply.mutable_peer_login_result();
    // The expected ticket is computed from the key, device and controller in the options. A login
    // that does not ask for automation fails here as well, with the same error.
    const bool ticket_ok =
        login->automation_login &&
        login->automation_ticket ==
            account_ticket(options_.ticket_key, options_.device_id, options_.controller);
    // The ticket comes first: a wrong one gets the ticket error even when the options say to
    // refuse every login.
    if (!ticket_ok) {
      result.mutable_error() = "automation ticket refused";
    } else if (options_.login == Login::Refuse) {
      result.mutable_error() = "the device refused the login";
    } else {
      auto& peer = result.mutable_peer();
      peer.hostname = options_.hostname;
      peer.platform = options_.platform;
      // NoFeatures leaves the record unset; NoAutomation sends one whose automation is false, as
      // only Accept makes it true.
      if (options_.login != Login::NoFeatures) {
        peer.features.emplace();
        peer.features->automation = options_.login == Login::Accept;
      }
    }
    if (!co_await jvq_common::stream_send_msg(stream, reply)) co_return;
    // Only an accepted login leaves the loop. After any other reply the client may try again, and
    // automation packets are skipped meanwhile.
    if (ticket_ok && options_.login == Login::Accept) break;
  }
  co_await serve(stream);
}

boost::asio::awaitable<void> AutomationAgent::serve(jvq_common::ConnStream& stream) {
  Session session;
  if (options_.stream_opened) options_.stream_opened();
  for (;;) {
    auto next = co_await jvq_common::next_peer_message(stream);
    if (!next || !*next) co_return;
    const msg::AutomationPacket* p = (*next)->automation_packet();
    if (!p || p->is_reply) continue;
    // A body that is no JSON object gives an empty method and null params. It then goes down the
    // signed path and is refused there unless its tag holds.
    auto body = json::parse(p->json, nullptr, false);
    const std::string method = body.is_object() ? body.value("method", "") : "";
    const json params = body.is_object() && body.contains("params") ? body["params"] : json();
    AutomationAgentLog::Request logged{method, p->json, p->packet.to_vector(), p->auth, {}};
    const std::string id = p->request_id;
    // Read before the next line overwrites it with the current ID.
    const std::string previous = session.previous_request_id;
    session.previous_request_id = id;

    std::optional<job_store::Credential> grant;
    jvq_common::Result<json> answer = json();
    std::vector<std::uint8_t> raw;
    // When set, sent in place of the built document, so a test can get text that is not valid
    // JSON.
    std::optional<std::string> doc_override;
    if (method == "challenge") {
      // Each challenge draws a new nonce, so tags made with the one before no longer match.
      randombytes_buf(session.nonce.data(), session.nonce.size());
      session.challenged = true;
      answer = nonce_json(options_, session.nonce);
    } else if (method == "pair.request") {
      answer = pair_request(options_, params);
      // Done before the reply goes out: when the client learns its pairing ID, the approval has
      // already been tried.
      if (answer && options_.approve_at_once) approve_pending();
    } else if (method == "pair.poll") {
      // Unsigned, because the client has no secret to sign with until this answer brings it.
      answer = pair_poll(options_, params);
    } else if (auto checked = check_signed(session, *p, method); !checked) {
      answer = std::unexpected(checked.error());
    } else {
      // From here on the request is signed and the grant is set, which the call to
      // options_.methods relies on.
      grant = std::move(*checked);
      if (method == "grant.info") {
        answer = automation_host::grant_info_to_json(grant->info);
        // A member of the same name replaces the grant's own.
        if (answer && answer->is_object() && options_.grant_info_extra.is_object())
          answer->update(options_.grant_info_extra);
      } else if (method == "echo") {
        answer = json{{"params", params}, {"raw_bytes", p->packet.size()}};
        raw = p->packet.to_vector();
      } else if (method == "fail") {
        answer = jvq_common::fail("the test method failed");
      } else if (method == "test.silent") {
        logged.refusal = "(silent)";
      } else if (method == "test.end") {
        {
          // Logged before the close, so a test that sees the stream end finds the request in the
          // log.
          std::lock_guard lk(mu_);
          log_.requests.push_back(std::move(logged));
        }
        quillon_testing::close_if_tcp(stream);
        co_return;
      } else if (method == "test.malformed") {
        const std::array<std::uint8_t, 3> bad{0x1a, 0x05, 0x0a};
        (void)co_await jvq_common::stream_send_bytes(stream, bad);
        logged.refusal = "(malformed)";
      } else if (method == "test.late") {
        // There is an earlier request, since no signed one passes without a challenge; the late
        // reply is left out only if that request's ID was empty.
        if (!previous.empty())
          co_await send_packet(stream, previous, result_doc("late"), std::vector<std::uint8_t>(),
                               true);
        answer = json("on time");
      } else if (method == "test.noise") {
        co_await send_packet(stream, id, result_doc("not a reply"), std::vector<std::uint8_t>(),
                             false);
        co_await send_packet(stream, "another-request", result_doc("another"),
                             std::vector<std::uint8_t>(), true);
        msg::PeerMessage notice;
        notice.mutable_session_control().set_flag_10(true);
        (void)co_await jvq_common::stream_send_msg(stream, notice);
        msg::PeerMessage probe;
        probe.mutable_delay_probe().stamp = 42;
        (void)co_await jvq_common::stream_send_msg(stream, probe);
        answer = json("after the noise");
      } else if (method == "test.close") {
        msg::PeerMessage probe;
        probe.mutable_delay_probe().stamp = 43;
        (void)co_await jvq_common::stream_send_msg(stream, probe);
        msg::PeerMessage notice;
        notice.mutable_session_control().set_close_reason("device is shutting down");
        (void)co_await jvq_common::stream_send_msg(stream, notice);
        // The stream stays open on this side: the loop goes on reading, and only this request is
        // left unanswered.
        logged.refusal = "(closed)";
      } else if (method == "test.json_size") {
        const std::size_t size = params.value("size", std::size_t{0});
        const std::size_t frame = result_doc("").size();
        // Each x adds one byte, as it needs no escape: size 100 gives 87 of them after the 13
        // bytes of overhead. Sizes below 13 still give 13 bytes.
        doc_override = result_doc(std::string(size > frame ? size - frame : 0, 'x'));
      } else if (method == "test.raw_size") {
        raw.assign(params.value("size", std::size_t{0}), 0xab);
        answer = json{{"ok", true}};
      } else if (method == "test.frame_size") {
        raw = raw_filling_frame(stream, id, params.value("size", std::size_t{0}));
        // Must stay the same document that raw_filling_frame() measured, or the frame misses its
        // size.
        answer = json{{"ok", true}};
      } else if (method == "test.reply") {
        doc_override = params.value("text", "");
      } else {
        // Three outcomes: no value means the handler does not know the method, an error is a
        // refusal or a dropped connection, and a value is the answer with its raw part.
        std::optional<jvq_common::Result<AutomationAgentOptions::MethodAnswer>> own;
        // The handler reads the raw part out of the log entry, so the entry may be emptied or
        // moved only after this call.
        if (options_.methods) own = co_await options_.methods(*grant, method, params, logged.raw);
        if (!own) {
          answer = jvq_common::fail("unknown automation method");
        } else if (*own) {
          answer = std::move((*own)->result);
          raw = std::move((*own)->raw);
        } else if (own->error().detail_as<DropConnection>()) {
          logged.refusal = "(dropped)";
          {
            std::lock_guard lk(mu_);
            log_.requests.push_back(std::move(logged));
          }
          quillon_testing::close_if_tcp(stream);
          co_return;
        } else {
          answer = std::unexpected(own->error());
        }
      }
    }
    // A refusal set by now is a mark such as "(silent)" that means no reply. It must be read
    // before the next line, which stores the text of ordinary errors in the same field.
    const bool answers = logged.refusal.empty();
    if (!answer) logged.refusal = answer.error().message;
    if (!options_.log_raw) logged.raw = {};
    {
      // Logged before the reply is sent, so a client holding its answer finds the request in
      // log().
      std::lock_guard lk(mu_);
      log_.requests.push_back(std::move(logged));
    }
    if (!answers) continue;
    std::string doc = doc_override ? *doc_override
                      : answer     ? result_doc(*answer)
                                   : error_doc(answer.error().message);
    if (!co_await send_packet(stream, id, std::move(doc), std::move(raw), true)) co_return;
  }
}

}  // namespace quillon_testing
