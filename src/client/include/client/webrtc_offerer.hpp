#pragma once
// The WebRTC offerer over the transport's stream: its offer and session key, the peer's
// answer and candidates, the ICE bridge on a second handle of the stream, and the race
// attempt that hands the connected stream on as a ConnStream.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>

#include "client/client_connect.hpp"
#include "jvq_common/base/error.hpp"
#include "jvq_common/transport/policy.hpp"
#include "jvq_common/transport/stream.hpp"

namespace client {

// Adopts an offering WebRTC stream (its local endpoint is the offer). The peer
// connection is closed once the offerer and its attempt are gone, unless the attempt
// handed it on. Errors: not a WebRTC stream, or one that cannot give a second handle.
[[nodiscard]] jvq_common::Result<std::shared_ptr<WebRtcOfferer>> offerer_from_stream(
    jvq_common::ConnStream stream);

// Sets up an offering stream with jvq_common::webrtc_stream_connect.
boost::asio::awaitable<jvq_common::Result<std::shared_ptr<WebRtcOfferer>>> webrtc_stream_offerer(
    jvq_common::WebRtcPolicy policy, bool relay_only, std::uint64_t timeout_ms);

}  // namespace client
