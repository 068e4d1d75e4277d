#include "client/webrtc_glue.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "jvq_common/json/value.hpp"
#include "jvq_common/log.hpp"
#include "jvq_common/log_throttle.hpp"
#include "jvq_common/message_stream.hpp"
#include "jvq_common/rendezvous_message.hpp"
#include "jvq_common/utf8.hpp"

namespace client {

namespace asio = boost::asio;

namespace {

using jvq_common::ConnStream;
using jvq_common::Error;
using jvq_common::Result;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr const char* kTarget = "libcorvella::client";

// Every failure counts; one line a minute reports how many there were.
jvq_common::LogThrottle& add_candidate_throttle() {
  static jvq_common::LogThrottle t(std::chrono::seconds(60));
  return t;
}

asio::awaitable<Result<void>> send_candidate(ConnStream& s, const std::string& peer_id, const std::string& key,
                                             const std::string& candidate) {
  jvq_common::RendezvousMessage m;
  auto& c = m.mutable_ice_candidate();
  c.id = peer_id;
  c.session_key = key;
  c.candidate = candidate;
  co_return co_await jvq_common::stream_send_msg(s, m);
}

bool send_failed(const Result<void>& r, const char* timed_out, const char* failed) {
  if (r) return false;
  if (r.error().kind == jvq_common::ErrorKind::TimedOut) {
    JVQ_WARN(kTarget, "{}", timed_out);
  } else {
    JVQ_WARN(kTarget, "{}{}", failed, r.error().message);
  }
  return true;
}

}  // namespace

Result<IceCandidateInit> parse_ice_candidate_init(std::string_view text) {
  auto v = jvq_common::json::parse_value(text);
  if (!v) return std::unexpected(std::move(v.error()));
  if (!v->is_object()) return jvq_common::fail("ICE candidate is not a JSON object");
  IceCandidateInit c;
  auto it = v->find("candidate");
  if (it == v->end() || !it->is_string()) return jvq_common::fail("missing field `candidate`");
  c.candidate = it->get<std::string>();
  auto optional_text = [&](const char* name, std::optional<std::string>& out) -> bool {
    auto m = v->find(name);
    if (m == v->end() || m->is_null()) return true;
    if (!m->is_string()) return false;
    out = m->get<std::string>();
    return true;
  };
  if (!optional_text("sdpMid", c.sdp_mid)) return jvq_common::fail("invalid type of `sdpMid`");
  if (!optional_text("usernameFragment", c.username_fragment))
    return jvq_common::fail("invalid type of `usernameFragment`");
  if (auto m = v->find("sdpMLineIndex"); m != v->end() && !m->is_null()) {
    if (!m->is_number_unsigned() || m->get<std::uint64_t>() > 0xffff)
      return jvq_common::fail("invalid value of `sdpMLineIndex`");
    c.sdp_mline_index = static_cast<std::uint16_t>(m->get<std::uint64_t>());
  }
  return c;
}

asio::awaitable<Result<void>> set_remote_sdp(WebRtcPeer& peer, std::string endpoint_text) {
  auto json_text = jvq_common::webrtc::webrtc_endpoint_decode(endpoint_text);
  if (!json_text) co_return std::unexpected(std::move(json_text.error()));
  JVQ_DEBUG(kTarget, "WebRTC set remote sdp ({} bytes)", json_text->size());
  auto desc = jvq_common::webrtc::parse_session_description(*json_text);
  if (!desc) co_return std::unexpected(std::move(desc.error()));
  co_return co_await peer.set_remote_description(std::move(*desc));
}

asio::awaitable<Result<void>> add_remote_ice_candidate(WebRtcPeer& peer, std::string text) {
  if (text.empty()) co_return Result<void>{};
  auto c = parse_ice_candidate_init(text);
  if (!c) co_return std::unexpected(std::move(c.error()));
  co_return co_await peer.add_remote_candidate(std::move(*c));
}

asio::awaitable<Result<void>> wait_connected(WebRtcPeer& peer, std::uint64_t timeout_ms) {
  if (timeout_ms == 0) co_return co_await peer.wait_send_gate();
  // The gate's wait runs as its own task so the time-out can abandon it.
  auto ex = co_await asio::this_coro::executor;
  struct Shared {
    explicit Shared(const asio::any_io_executor& e) : wake(e, asio::steady_timer::time_point::max()) {}
    asio::steady_timer wake;
    std::optional<Result<void>> result;
  };
  auto shared = std::make_shared<Shared>(ex);
  shared->wake.expires_at(Clock::now() + std::chrono::milliseconds(timeout_ms));
  asio::co_spawn(
      ex,
      [](WebRtcPeer& p, std::shared_ptr<Shared> s) -> asio::awaitable<void> {
        auto r = co_await p.wait_send_gate();
        s->result = std::move(r);
        s->wake.cancel();
      }(peer, shared),
      asio::detached);
  if (!shared->result) {
    boost::system::error_code ec;
    co_await shared->wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
  if (shared->result) co_return std::move(*shared->result);
  co_return jvq_common::fail(jvq_common::ErrorKind::TimedOut, "WebRTC wait_connected timeout");
}

bool pair_text_is_relayed(std::string_view text) {
  for (const auto& word : jvq_common::utf8::split_white_space(text))
    if (word == "relay") return true;
  return false;
}

PathClass webrtc_is_relayed(const WebRtcPeer& peer) {
  if (peer.relay_only()) return PathClass::Relayed;
  auto pair = peer.selected_pair();
  if (!pair) return PathClass::Undetermined;
  return pair_text_is_relayed(*pair) ? PathClass::Relayed : PathClass::Direct;
}

asio::awaitable<void> webrtc_ice_bridge(std::string peer_id, std::string session_key, ConnStream rendezvous,
                                        std::shared_ptr<WebRtcPeer> peer, std::shared_ptr<StopHandle::Receiver> stop,
                                        IceBridgeLimits limits) {
  rendezvous.set_send_timeout_ms(static_cast<std::uint64_t>(limits.send.count()));
  std::vector<std::pair<std::string, Clock::time_point>> sent;
  bool local_closed = false;
  while (!stop->stopped()) {
    while (!local_closed) {
      auto c = peer->next_local_candidate(local_closed);
      if (!c) break;
      auto r = co_await send_candidate(rendezvous, peer_id, session_key, *c);
      if (send_failed(r, "WebRTC ICE candidate send timed out", "failed to send WebRTC ICE candidate: ")) co_return;
      sent.emplace_back(std::move(*c), Clock::now());
    }
    for (std::size_t i = 0; i < sent.size();) {
      if (Clock::now() - sent[i].second < limits.resend_after) {
        ++i;
        continue;
      }
      std::string c = std::move(sent[i].first);
      sent[i] = std::move(sent.back());
      sent.pop_back();
      auto r = co_await send_candidate(rendezvous, peer_id, session_key, c);
      if (send_failed(r, "WebRTC ICE candidate re-send timed out", "failed to re-send WebRTC ICE candidate: ")) co_return;
    }
    auto frame = co_await jvq_common::stream_next_budgeted(rendezvous, Clock::now() + limits.receive_wait);
    if (!frame) {
      if (frame.error().kind == jvq_common::ErrorKind::TimedOut) continue;
      JVQ_DEBUG(kTarget, "WebRTC ICE bridge socket read ended: {}", frame.error().message);
      co_return;
    }
    if (!*frame) co_return;
    auto m = jvq_common::rendezvous_message_parse(std::span<const std::uint8_t>((**frame).data(), (**frame).size()));
    if (!m) continue;
    const auto* c = m->ice_candidate();
    if (!c || session_key.empty() || c->session_key != session_key || c->candidate.empty()) continue;
    auto added = co_await add_remote_ice_candidate(*peer, c->candidate);
    if (!added) {
      if (auto n = add_candidate_throttle().check())
        JVQ_WARN(kTarget, "failed to add {} WebRTC ICE candidate(s), last: {}", *n, added.error().message);
    }
  }
}

StopHandle spawn_ice_bridge(const asio::any_io_executor& ex, std::string peer_id, std::string session_key,
                            ConnStream rendezvous, std::shared_ptr<WebRtcPeer> peer, IceBridgeLimits limits) {
  auto [handle, receiver] = make_stop_signal(ex);
  asio::co_spawn(ex,
                 webrtc_ice_bridge(std::move(peer_id), std::move(session_key), std::move(rendezvous), std::move(peer),
                                   receiver, limits),
                 asio::detached);
  return handle;
}

}  // namespace client
