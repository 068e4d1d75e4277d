#pragma once
// The session client's side of WebRTC signalling: the peer's answer and trickled
// candidates applied to the offering peer connection, the wait for the data channels,
// the class of the selected path, and the ICE bridge that carries candidates both ways
// over the rendezvous connection while the stack checks them.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "client/stop_signal.hpp"
#include "jvq_common/error.hpp"
#include "jvq_common/stream.hpp"
#include "jvq_common/webrtc/endpoint.hpp"

namespace client {

// The JSON form of an ICE candidate (RTCIceCandidateInit).
struct IceCandidateInit {
  std::string candidate;
  std::optional<std::string> sdp_mid;
  std::optional<std::uint16_t> sdp_mline_index;
  std::optional<std::string> username_fragment;
  bool operator==(const IceCandidateInit&) const = default;
};
// Errors: not JSON, not an object, "candidate" missing or not a text, a member of the wrong type.
jvq_common::Result<IceCandidateInit> parse_ice_candidate_init(std::string_view json);

// What the client needs of the offering peer connection of the WebRTC stack.
class WebRtcPeer {
 public:
  virtual ~WebRtcPeer() = default;
  virtual bool relay_only() const = 0;
  virtual boost::asio::awaitable<jvq_common::Result<void>> set_remote_description(
      jvq_common::webrtc::SessionDescription description) = 0;
  virtual boost::asio::awaitable<jvq_common::Result<void>> add_remote_candidate(IceCandidateInit candidate) = 0;
  // A gathered local candidate (its JSON text) if one is waiting; never waits. `closed`
  // tells that no more will come.
  virtual std::optional<std::string> next_local_candidate(bool& closed) = 0;
  // Completes when the data channels are open, or fails ("WebRTC connection closed: ...").
  virtual boost::asio::awaitable<jvq_common::Result<void>> wait_send_gate() = 0;
  // The selected pair as "(local) <candidate> <-> (remote) <candidate>"; none yet.
  virtual std::optional<std::string> selected_pair() const = 0;
};

boost::asio::awaitable<jvq_common::Result<void>> set_remote_sdp(WebRtcPeer& peer, std::string endpoint_text);
// The empty text adds nothing.
boost::asio::awaitable<jvq_common::Result<void>> add_remote_ice_candidate(WebRtcPeer& peer, std::string text);
// 0: no time limit. Time-out: "WebRTC wait_connected timeout".
boost::asio::awaitable<jvq_common::Result<void>> wait_connected(WebRtcPeer& peer, std::uint64_t timeout_ms);

enum class PathClass { Relayed, Direct, Undetermined };
PathClass webrtc_is_relayed(const WebRtcPeer& peer);
// Whether a pair's text names the relay candidate type as a word of its own.
bool pair_text_is_relayed(std::string_view pair_text);

struct IceBridgeLimits {
  std::chrono::milliseconds send{3000};
  std::chrono::milliseconds resend_after{400};
  std::chrono::milliseconds receive_wait{100};
};

// Carries candidates until stopped, the rendezvous connection ends or a send fails.
boost::asio::awaitable<void> webrtc_ice_bridge(std::string peer_id, std::string session_key, jvq_common::ConnStream rendezvous,
                                        std::shared_ptr<WebRtcPeer> peer, std::shared_ptr<StopHandle::Receiver> stop,
                                        IceBridgeLimits limits = {});
// Starts the bridge as a task on `ex` (a strand); dropping or firing the handle ends it.
StopHandle spawn_ice_bridge(const boost::asio::any_io_executor& ex, std::string peer_id, std::string session_key,
                            jvq_common::ConnStream rendezvous, std::shared_ptr<WebRtcPeer> peer,
                            IceBridgeLimits limits = {});

}  // namespace client
