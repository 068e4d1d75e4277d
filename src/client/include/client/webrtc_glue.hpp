#pragma once
// The session client's side of WebRTC signalling on the offering stream: the peer's
// answer and trickled candidates, the wait for the data channels, the class of the
// selected path, and the ICE bridge that carries candidates both ways over the
// rendezvous connection while the stack checks them.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "client/stop_signal.hpp"
#include "jvq_common/base/error.hpp"
#include "jvq_common/transport/stream.hpp"

namespace client {

// The stream decodes and checks the endpoint text and the candidate JSON itself.
boost::asio::awaitable<jvq_common::Result<void>> set_remote_sdp(jvq_common::WebRtcStream& stream,
                                                                std::string endpoint_text);
// The empty text adds nothing.
boost::asio::awaitable<jvq_common::Result<void>> add_remote_ice_candidate(
    jvq_common::WebRtcStream& stream, std::string text);
// 0: no time limit. Time-out: "WebRTC wait_connected timeout" (the stream stays open).
boost::asio::awaitable<jvq_common::Result<void>> wait_connected(
    std::shared_ptr<jvq_common::WebRtcStream> stream, std::uint64_t timeout_ms);

enum class PathClass { Relayed, Direct, Undetermined };
boost::asio::awaitable<PathClass> webrtc_is_relayed(jvq_common::WebRtcStream& stream);
// Undetermined for any carrier but WebRTC.
boost::asio::awaitable<PathClass> stream_is_relayed(jvq_common::ConnStream& stream);
// "(local) <candidate> <-> (remote) <candidate>"
std::string pair_text(const jvq_common::WebRtcCandidatePair& pair);
// Whether a pair's text names the relay candidate type as a word of its own.
bool pair_text_is_relayed(std::string_view pair_text);

struct IceBridgeLimits {
  std::chrono::milliseconds send{3000};
  std::chrono::milliseconds resend_after{400};
  std::chrono::milliseconds receive_wait{100};
};

// Carries candidates until stopped, the rendezvous connection ends or a send fails.
// `stream` is a handle of its own (a clone), so the bridge never closes the connection.
boost::asio::awaitable<void> webrtc_ice_bridge(std::string peer_id, std::string session_key,
                                               jvq_common::ConnStream rendezvous,
                                               std::shared_ptr<jvq_common::WebRtcStream> stream,
                                               std::shared_ptr<StopHandle::Receiver> stop,
                                               IceBridgeLimits limits = {});
// Starts the bridge as a task on `ex` (a strand); dropping or firing the handle ends it.
StopHandle spawn_ice_bridge(const boost::asio::any_io_executor& ex, std::string peer_id,
                            std::string session_key, jvq_common::ConnStream rendezvous,
                            std::shared_ptr<jvq_common::WebRtcStream> stream,
                            IceBridgeLimits limits = {});

}  // namespace client
