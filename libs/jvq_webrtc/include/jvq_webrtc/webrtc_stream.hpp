#pragma once
// The WebRTC transport of ConnStream: one peer connection with its "bootstrap" (and
// optionally "media") data channel, set up on the runtime "webrtc-io", shared by every
// clone of the stream, cached per session fingerprint so a repeated offer finds the
// stream that already exists, and closed on every failure.
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "jvq_common/transport/policy.hpp"
#include "jvq_common/transport/runtime.hpp"
#include "jvq_common/transport/stream.hpp"
#include "jvq_webrtc/framing.hpp"
#include "jvq_webrtc/peer_connection.hpp"

namespace jvq_webrtc {

inline constexpr std::size_t UDP_ENDPOINT_BUDGET = 1024;

// The runtime every setup, handler and close task runs on (2 workers "webrtc-io"),
// built at first use; null when its build failed (then for good).
jvq_common::Runtime* webrtc_io_runtime();

// Addresses host candidates are gathered from; empty (the default): the machine's.
// Tests keep to loopback with {"127.0.0.1"}.
void set_gather_addresses(std::vector<std::string> addresses);

struct MediaMessage {
  std::vector<std::uint8_t> bytes;
  std::chrono::steady_clock::time_point arrived;
};

struct StreamShared;

class RtcStream final : public jvq_common::WebRtcStream {
 public:
  explicit RtcStream(std::shared_ptr<StreamShared> s) : s_(std::move(s)) {}

  boost::asio::awaitable<jvq_common::Result<jvq_common::Frame>> recv_reassemble() override;
  boost::asio::awaitable<jvq_common::Result<void>> send_gated(jvq_common::ByteBuf payload) override;
  void mark_secured() override;
  void close_async() noexcept override;
  bool secured() const override;
  void set_max_frame_size(std::size_t size) override;
  std::size_t max_frame_size() const override;
  std::unique_ptr<jvq_common::WebRtcStream> clone() const override;
  std::string fingerprint() const override;
  std::string local_endpoint() const override;
  bool relay_only() const override;
  boost::asio::awaitable<jvq_common::Result<void>> set_remote_description(
      std::string endpoint_text) override;
  boost::asio::awaitable<jvq_common::Result<void>> add_remote_candidate(std::string json) override;
  jvq_common::LocalCandidatePoll next_local_candidate() override;
  boost::asio::awaitable<jvq_common::Result<void>> wait_send_gate() override;
  boost::asio::awaitable<std::optional<jvq_common::WebRtcCandidatePair>> selected_candidate_pair()
      override;
  boost::asio::awaitable<jvq_common::Result<std::string>> dtls_fingerprint(
      jvq_common::DescriptionSide side) override;
  boost::asio::awaitable<std::optional<std::string>> remote_dtls_fingerprint() override;

  // What the channels and the connection did, for the callers that read them.
  std::optional<MediaMessage> next_media();
  bool media_active() const;
  bool media_ready() const;
  bool peer_disconnected() const;
  std::uint64_t bytes_received() const;
  PeerConnection& peer_connection() const;
  const std::shared_ptr<StreamShared>& shared() const { return s_; }

 private:
  std::shared_ptr<StreamShared> s_;
};

// The setup's result: a stream that carries one hold on its peer; dropping a handoff
// that was never taken gives the hold up, which closes a peer nobody kept.
class SetupHandoff {
 public:
  SetupHandoff() = default;
  explicit SetupHandoff(std::shared_ptr<StreamShared> s) : s_(std::move(s)) {}
  SetupHandoff(SetupHandoff&& o) noexcept : s_(std::move(o.s_)) {}
  SetupHandoff& operator=(SetupHandoff&& o) noexcept;
  ~SetupHandoff();
  explicit operator bool() const { return s_ != nullptr; }
  const std::shared_ptr<StreamShared>& shared() const { return s_; }
  // The stream, its hold turned into the kept flag.
  std::unique_ptr<RtcStream> keep();

 private:
  std::shared_ptr<StreamShared> s_;
};

// The ICE servers and the congestion control come from `policy`; this library reads no
// settings.
boost::asio::awaitable<jvq_common::Result<SetupHandoff>> webrtc_stream_setup(
    std::string endpoint, jvq_common::WebRtcPolicy policy, std::uint64_t send_timeout_ms,
    bool relay_only, bool want_media);

// Sets up on the WebRTC runtime and waits from the caller's; a caller that gives up
// leaves the setup to finish, and its stream is then closed.
boost::asio::awaitable<jvq_common::Result<std::unique_ptr<RtcStream>>> webrtc_stream_connect(
    std::string endpoint, jvq_common::WebRtcPolicy policy, std::uint64_t send_timeout_ms,
    bool relay_only, bool want_media);

// Makes jvq_common::webrtc_stream_connect use this transport.
void install_webrtc_connector();

// Entries of the peer cache.
std::size_t peer_cache_size();

}  // namespace jvq_webrtc
