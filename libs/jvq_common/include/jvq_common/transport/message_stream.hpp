#pragma once
// Peer and rendezvous messages on a connection stream: one encoded message per frame.
#include <chrono>
#include <optional>

#include "jvq_common/codec/peer_key_exchange.hpp"
#include "jvq_common/codec/peer_message.hpp"
#include "jvq_common/codec/rendezvous_message.hpp"
#include "jvq_common/transport/conn_stream.hpp"

namespace jvq_common {

asio::awaitable<Result<void>> stream_send_msg(ConnStream& s, const PeerMessage& m);
asio::awaitable<Result<void>> stream_send_msg(ConnStream& s, const RendezvousMessage& m);

// The largest frame taken before keys are installed. The first frame of a peer or
// rendezvous key exchange (a signed identity, the server's signed box key) is a few
// hundred bytes; a larger one, from a peer nobody has authenticated yet, ends the
// stream before it is read whole.
inline constexpr std::size_t kPreKeyMaxFrameLen = 64 * 1024;

// The first frame of a key exchange: the next frame, by `deadline`, held to
// kPreKeyMaxFrameLen (a WebSocket message its reader took in before the call too); the
// stream's own bound applies again afterwards.
asio::awaitable<Result<Frame>> stream_next_pre_key(ConnStream& s,
                                                   std::chrono::steady_clock::time_point deadline);

// A received frame as shared bytes, without copying it.
pb::SharedBytes share_frame(ByteBuf&& frame);

// The detail of next_peer_message's error when a frame came but is no PeerMessage,
// which a caller may treat apart from a failed receive.
struct UnreadablePeerMessage {};

// The next frame as a PeerMessage whose bytes fields share the frame; nullopt at the
// end of the stream. Errors: the receive error, "deadline has elapsed" when a
// deadline is given and passes, or the parse error of the frame (marked
// UnreadablePeerMessage).
asio::awaitable<Result<std::optional<PeerMessage>>> next_peer_message(
    ConnStream& s, std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

// Sends the echo of a received probe unless it asks for none; a send failure is
// logged at debug level and otherwise ignored.
asio::awaitable<void> echo_delay_probe(ConnStream& s, const msg::DelayProbe& probe);

// Sends the key exchange reply unencrypted, then installs its key on the stream
// (role 1, by the negotiated version).
asio::awaitable<Result<void>> send_key_reply(ConnStream& s, PeerKeyReply& reply);

}  // namespace jvq_common
