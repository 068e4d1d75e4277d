/*
 * Joins what setup, the connection handlers and the stream's own calls exchange: handlers write
 * flags and queues and callers poll them, with atomics for single flags and a separate mutex for
 * each queue.
 */
#pragma once
// The state every clone of one WebRTC stream shares (and the peer cache holds).
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "jvq_webrtc/framing.hpp"
#include "jvq_webrtc/peer_connection.hpp"
#include "jvq_webrtc/webrtc_stream.hpp"

namespace jvq_webrtc {

// Decides whether an unclaimed peer may be closed: `holders` counts handoffs neither kept nor
// dropped yet, `kept` is set once one became a stream, and `closing` bars reuse.
struct PeerLease {
  std::atomic<std::uint64_t> holders{0};
  std::atomic<bool> kept{false};
  std::atomic<bool> closing{false};
};

struct StreamShared {
  std::string role;  // "offer" or "answer"
  std::string fingerprint;
  std::string local_endpoint;
  bool relay_only = false;
  bool want_media = false;
  std::shared_ptr<PeerConnection> pc;
  std::shared_ptr<FrameChannel> frames;
  PeerLease lease;
  std::atomic<bool> secured{false};
  std::atomic<bool> peer_disconnected{false};
  std::atomic<bool> media_active{false};
  std::atomic<bool> media_ready{false};
  std::atomic<bool> media_seen{false};
  std::atomic<bool> bootstrap_seen{false};

  std::mutex media_mu;
  std::shared_ptr<DataChannel> media_channel;
  std::deque<MediaMessage> media_queue;
  bool media_receiver = true;

  std::mutex candidates_mu;
  std::deque<std::string> local_candidates;
  bool candidates_ended = false;

  std::string cache_key() const { return role + ":" + fingerprint; }
  // Reads `frames`, which must be set by then. A disconnected peer becomes usable again if it
  // reconnects, while `closing` is final.
  bool usable(bool wanted_relay_only) const {
    auto k = frames->channel_state->get().kind;
    return relay_only == wanted_relay_only && !lease.closing.load() && !peer_disconnected.load() &&
           k != ChannelState::Kind::Closed;
  }
};

}  // namespace jvq_webrtc
