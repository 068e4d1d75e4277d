#include "client/webrtc_offerer.hpp"

#include <optional>

#include "client/webrtc_glue.hpp"

namespace client {

namespace asio = boost::asio;

namespace {

using jvq_common::ConnStream;
using jvq_common::Result;
using jvq_common::WebRtcStream;

// Shared by the offerer and its attempt. `owner` closes the peer connection when the
// last of them goes, unless the attempt handed it on; `stream`, a second handle, serves
// every other use and never closes it.
struct Offering {
  Offering(ConnStream o, std::unique_ptr<WebRtcStream> s)
      : owner(std::move(o)), stream(std::move(s)) {}
  std::optional<ConnStream> owner;
  std::unique_ptr<WebRtcStream> stream;
};

asio::awaitable<Result<AttemptOutcome>> run_attempt(std::shared_ptr<Offering> o,
                                                    std::uint64_t wait_ms) {
  auto connected =
      co_await wait_connected(std::shared_ptr<WebRtcStream>(o, o->stream.get()), wait_ms);
  if (!connected) co_return std::unexpected(std::move(connected.error()));
  const bool direct = co_await webrtc_is_relayed(*o->stream) == PathClass::Direct;
  if (!o->owner) co_return jvq_common::fail("WebRTC stream was handed on already");
  ConnStream s = std::move(*o->owner);
  o->owner.reset();
  co_return AttemptOutcome{std::move(s), "WebRTC", direct};
}

asio::awaitable<bool> path_is_direct(ConnStream& stream) {
  co_return co_await stream_is_relayed(stream) == PathClass::Direct;
}

class StreamOfferer final : public WebRtcOfferer {
 public:
  explicit StreamOfferer(std::shared_ptr<Offering> o) : o_(std::move(o)) {}
  std::string session_key() const override { return o_->stream->fingerprint(); }
  std::string offer() const override { return o_->stream->local_endpoint(); }
  asio::awaitable<Result<void>> set_remote_answer(std::string endpoint_text) override {
    co_return co_await set_remote_sdp(*o_->stream, std::move(endpoint_text));
  }
  asio::awaitable<Result<void>> add_ice_candidate(std::string candidate_json) override {
    co_return co_await add_remote_ice_candidate(*o_->stream, std::move(candidate_json));
  }
  StopHandle start_ice_bridge(ConnStream rendezvous, std::string peer_id) override {
    const auto ex = rendezvous.executor();
    return spawn_ice_bridge(ex, std::move(peer_id), o_->stream->fingerprint(),
                            std::move(rendezvous),
                            std::shared_ptr<WebRtcStream>(o_->stream->clone()));
  }
  WebRtcAttempt attempt() override {
    WebRtcAttempt a;
    a.start = [o = o_](std::uint64_t wait_ms) { return run_attempt(o, wait_ms); };
    a.path_is_direct = path_is_direct;
    return a;
  }

 private:
  std::shared_ptr<Offering> o_;
};

}  // namespace

Result<std::shared_ptr<WebRtcOfferer>> offerer_from_stream(ConnStream stream) {
  if (stream.connection_info().kind != jvq_common::CarrierKind::WebRtc)
    return jvq_common::fail("not a WebRTC stream");
  auto handle = stream.webrtc_handle();
  if (!handle) return jvq_common::fail("WebRTC stream cannot be shared");
  return std::make_shared<StreamOfferer>(
      std::make_shared<Offering>(std::move(stream), std::move(handle)));
}

asio::awaitable<Result<std::shared_ptr<WebRtcOfferer>>> webrtc_stream_offerer(
    jvq_common::WebRtcPolicy policy, bool relay_only, std::uint64_t timeout_ms) {
  auto conn = co_await jvq_common::webrtc_stream_connect(std::string(), timeout_ms,
                                                         std::move(policy), relay_only);
  if (!conn) co_return std::unexpected(std::move(conn.error()));
  co_return offerer_from_stream(std::move(*conn));
}

}  // namespace client
