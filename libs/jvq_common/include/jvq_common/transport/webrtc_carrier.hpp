#pragma once
// The WebRTC carrier of ConnStream, as the WebRTC transport (a library of its own)
// provides it, and the hook through which that transport connects.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "jvq_common/transport/carrier.hpp"
#include "jvq_common/transport/policy.hpp"

namespace jvq_common {

class ConnStream;  // conn_stream.hpp

// Which session description of a WebRTC peer connection an operation reads.
enum class DescriptionSide { Local, Remote };

// The ICE candidate pair a WebRTC connection selected; each candidate is written as
// its "candidate:" line, with its type ("host", "srflx", "prflx" or "relay").
struct WebRtcCandidatePair {
  std::string local;
  std::string remote;
  std::string local_type;
  std::string remote_type;
};

// One look at the queue of local ICE candidates, which never waits: a candidate (its
// RTCIceCandidateInit JSON text), nothing yet, or the end of gathering.
struct LocalCandidatePoll {
  std::optional<std::string> candidate;
  bool ended = false;
};

// The WebRTC carrier; the WebRTC transport provides the implementation. It never
// holds a StreamKey: a version-0 key exchange only marks it secured. The methods with
// a body are what a carrier without a peer connection (a test double) answers.
class WebRtcStream : public Carrier {
 public:
  virtual asio::awaitable<Result<Frame>> recv_reassemble() = 0;
  virtual asio::awaitable<Result<void>> send_gated(ByteBuf payload) = 0;
  // Sets the secured flag in the shared connection state.
  void mark_secured() override = 0;
  // Starts the close of the shared connection on the WebRTC runtime without waiting.
  virtual void close_async() noexcept = 0;

  // As a carrier of ConnStream: no key slot, no send time-out, no strand (the
  // connection runs on the WebRTC runtime), closed when its ConnStream drops it.
  asio::awaitable<Result<Frame>> poll_next() final { return recv_reassemble(); }
  asio::awaitable<Result<void>> send_bytes(std::span<const std::uint8_t> payload) final {
    return send_gated(ByteBuf(payload));
  }
  void set_max_frame_len(std::size_t n) final { set_max_frame_size(n); }
  std::size_t max_frame_len() const final { return max_frame_size(); }
  void on_drop() noexcept final { close_async(); }
  ConnectionInfo connection_info() const final {
    ConnectionInfo info;
    info.kind = CarrierKind::WebRtc;
    info.secured = secured();
    return info;
  }
  std::unique_ptr<WebRtcStream> webrtc_handle() const final { return clone(); }

  virtual bool secured() const { return false; }
  // Bound of one reassembled frame.
  virtual void set_max_frame_size(std::size_t) {}
  virtual std::size_t max_frame_size() const { return FrameCodec::kDefaultMaxFrameLen; }
  // A second handle on the same connection, channels, queues and flags (null when the
  // carrier cannot share itself). Dropping a clone does not close the connection.
  virtual std::unique_ptr<WebRtcStream> clone() const { return nullptr; }
  // The session's key fingerprint: of the own offer on the offering side, of the remote
  // offer on the answering side.
  virtual std::string fingerprint() const { return {}; }
  // The local offer or answer as endpoint text ("webrtc://" + Base64).
  virtual std::string local_endpoint() const { return {}; }
  virtual bool relay_only() const { return false; }
  // Applies the peer's answer, given as endpoint text.
  virtual asio::awaitable<Result<void>> set_remote_description(std::string endpoint_text) {
    (void)endpoint_text;
    co_return fail("PeerConnection description is not set");
  }
  // Adds one trickled remote candidate (RTCIceCandidateInit JSON); empty text adds none.
  virtual asio::awaitable<Result<void>> add_remote_candidate(std::string json) {
    (void)json;
    co_return Result<void>{};
  }
  virtual LocalCandidatePoll next_local_candidate() {
    return LocalCandidatePoll{std::nullopt, true};
  }
  // Returns once the data channel is open; fails with "WebRTC connection closed: " and
  // the reason when the connection closes first.
  virtual asio::awaitable<Result<void>> wait_send_gate() { co_return Result<void>{}; }
  // None while no pair is selected.
  virtual asio::awaitable<std::optional<WebRtcCandidatePair>> selected_candidate_pair() {
    co_return std::nullopt;
  }
  // The "fingerprint" attribute of the chosen description (session level, else the
  // application section); "PeerConnection description is not set" without one.
  virtual asio::awaitable<Result<std::string>> dtls_fingerprint(DescriptionSide side) {
    (void)side;
    co_return fail("PeerConnection description is not set");
  }
};

// ---- WebRTC connect hook ----

// The connector takes the endpoint text (remote endpoint: this side answers; text that
// decodes to nothing: this side offers), the send time-out, the caller's policy,
// relay-only and want-media.
using WebRtcConnector = std::function<asio::awaitable<Result<std::unique_ptr<WebRtcStream>>>(
    std::string endpoint, std::uint64_t timeout_ms, WebRtcPolicy policy, bool relay_only,
    bool want_media)>;
// Installed by the WebRTC transport; without one, connects fail with
// "WebRTC I/O runtime unavailable".
void set_webrtc_connector(WebRtcConnector c);
asio::awaitable<Result<ConnStream>> webrtc_stream_connect(std::string endpoint,
                                                          std::uint64_t timeout_ms,
                                                          WebRtcPolicy policy,
                                                          bool relay_only = false,
                                                          bool want_media = false);

}  // namespace jvq_common
