#include "client/webrtc_glue.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <mutex>
#include <vector>

#include "jvq_common/base/log.hpp"
#include "jvq_common/base/log_throttle.hpp"
#include "jvq_common/base/utf8.hpp"
#include "jvq_common/codec/rendezvous_message.hpp"
#include "jvq_common/transport/message_stream.hpp"
#include "log_target.hpp"

namespace client {

namespace asio = boost::asio;

namespace {

using jvq_common::ConnStream;
using jvq_common::Error;
using jvq_common::Result;
using Clock = std::chrono::steady_clock;

// Every failure counts; one line a minute reports how many there were.
jvq_common::LogThrottle& add_candidate_throttle() {
  static jvq_common::LogThrottle t(std::chrono::seconds(60));
  return t;
}

asio::awaitable<Result<void>> send_candidate(ConnStream& s, const std::string& peer_id,
                                             const std::string& key, const std::string& candidate) {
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

asio::awaitable<Result<void>> set_remote_sdp(jvq_common::WebRtcStream& stream,
                                             std::string endpoint_text) {
  co_return co_await stream.set_remote_description(std::move(endpoint_text));
}

asio::awaitable<Result<void>> add_remote_ice_candidate(jvq_common::WebRtcStream& stream,
                                                       std::string text) {
  if (text.empty()) co_return Result<void>{};
  co_return co_await stream.add_remote_candidate(std::move(text));
}

asio::awaitable<Result<void>> wait_connected(std::shared_ptr<jvq_common::WebRtcStream> stream,
                                             std::uint64_t timeout_ms) {
  if (timeout_ms == 0) co_return co_await stream->wait_send_gate();
  // The gate's wait runs as its own task so the time-out can abandon it.
  auto ex = co_await asio::this_coro::executor;
  struct Shared {
    explicit Shared(const asio::any_io_executor& e)
        : wake(e, asio::steady_timer::time_point::max()) {}
    asio::steady_timer wake;
    std::optional<Result<void>> result;
  };
  auto shared = std::make_shared<Shared>(ex);
  shared->wake.expires_at(Clock::now() + std::chrono::milliseconds(timeout_ms));
  asio::co_spawn(
      ex,
      [](std::shared_ptr<jvq_common::WebRtcStream> st,
         std::shared_ptr<Shared> s) -> asio::awaitable<void> {
        auto r = co_await st->wait_send_gate();
        s->result = std::move(r);
        s->wake.cancel();
      }(stream, shared),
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

std::string pair_text(const jvq_common::WebRtcCandidatePair& pair) {
  return "(local) " + pair.local + " <-> (remote) " + pair.remote;
}

asio::awaitable<PathClass> webrtc_is_relayed(jvq_common::WebRtcStream& stream) {
  if (stream.relay_only()) co_return PathClass::Relayed;
  auto pair = co_await stream.selected_candidate_pair();
  if (!pair) co_return PathClass::Undetermined;
  co_return pair_text_is_relayed(pair_text(*pair)) ? PathClass::Relayed : PathClass::Direct;
}

asio::awaitable<PathClass> stream_is_relayed(ConnStream& stream) {
  const auto rtc = stream.webrtc_handle();
  if (!rtc) co_return PathClass::Undetermined;
  co_return co_await webrtc_is_relayed(*rtc);
}

asio::awaitable<void> webrtc_ice_bridge(std::string peer_id, std::string session_key,
                                        ConnStream rendezvous,
                                        std::shared_ptr<jvq_common::WebRtcStream> peer,
                                        std::shared_ptr<StopHandle::Receiver> stop,
                                        IceBridgeLimits limits) {
  rendezvous.set_send_timeout_ms(static_cast<std::uint64_t>(limits.send.count()));
  std::vector<std::pair<std::string, Clock::time_point>> sent;
  bool local_closed = false;
  while (!stop->stopped()) {
    while (!local_closed) {
      auto poll = peer->next_local_candidate();
      local_closed = poll.ended;
      if (!poll.candidate) break;
      auto r = co_await send_candidate(rendezvous, peer_id, session_key, *poll.candidate);
      if (send_failed(r, "WebRTC ICE candidate send timed out",
                      "failed to send WebRTC ICE candidate: "))
        co_return;
      sent.emplace_back(std::move(*poll.candidate), Clock::now());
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
      if (send_failed(r, "WebRTC ICE candidate re-send timed out",
                      "failed to re-send WebRTC ICE candidate: "))
        co_return;
    }
    auto frame =
        co_await jvq_common::stream_next_budgeted(rendezvous, Clock::now() + limits.receive_wait);
    if (!frame) {
      if (frame.error().kind == jvq_common::ErrorKind::TimedOut) continue;
      JVQ_DEBUG(kTarget, "WebRTC ICE bridge socket read ended: {}", frame.error().message);
      co_return;
    }
    if (!*frame) co_return;
    auto m = jvq_common::rendezvous_message_parse(
        std::span<const std::uint8_t>((**frame).data(), (**frame).size()));
    if (!m) continue;
    const auto* c = m->ice_candidate();
    if (!c || session_key.empty() || c->session_key != session_key || c->candidate.empty())
      continue;
    auto added = co_await add_remote_ice_candidate(*peer, c->candidate);
    if (!added) {
      if (auto n = add_candidate_throttle().check())
        JVQ_WARN(kTarget, "failed to add {} WebRTC ICE candidate(s), last: {}", *n,
                 added.error().message);
    }
  }
}

StopHandle spawn_ice_bridge(const asio::any_io_executor& ex, std::string peer_id,
                            std::string session_key, ConnStream rendezvous,
                            std::shared_ptr<jvq_common::WebRtcStream> peer,
                            IceBridgeLimits limits) {
  auto [handle, receiver] = make_stop_signal(ex);
  asio::co_spawn(ex,
                 webrtc_ice_bridge(std::move(peer_id), std::move(session_key),
                                   std::move(rendezvous), std::move(peer), receiver, limits),
                 asio::detached);
  return handle;
}

}  // namespace client
