#pragma once
// One WebRTC peer connection carrying data channels only: ICE (ice.hpp) finds the path,
// DTLS (dtls.hpp) secures it with the fingerprints of both descriptions, the SCTP
// association runs on port 5000 over the DTLS records, and the data channels
// (data_channel.hpp) on that. The offerer controls ICE and offers "actpass"; the answerer
// takes the DTLS client role unless the offer says "active".
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jvq_common/base/error.hpp"
#include "jvq_common/webrtc/endpoint.hpp"
#include "jvq_webrtc/data_channel.hpp"
#include "jvq_webrtc/ice.hpp"

namespace jvq_webrtc {

// The states of the WebRTC standard's peer connection that this stack reaches.
enum class PeerState : std::uint8_t { New, Connecting, Connected, Disconnected, Failed, Closed };
std::string_view peer_state_text(PeerState s);

// RTCIceCandidateInit.
struct IceCandidateInit {
  std::string candidate;  // "candidate:..."
  std::optional<std::string> sdp_mid;
  std::optional<std::uint16_t> sdp_mline_index;
  std::optional<std::string> username_fragment;
};
// One JSON object, keys in the order candidate, sdpMid, sdpMLineIndex, usernameFragment.
std::string candidate_init_json(const IceCandidateInit& c);
// Fails without a "candidate" string or with members of the wrong type.
[[nodiscard]] jvq_common::Result<IceCandidateInit> parse_candidate_init(std::string_view json);

struct PeerConnectionConfig {
  // Servers (apply_ice_servers), relay-only and host addresses; the role is set here.
  IceOptions ice;
  std::string name = "webrtc";  // log prefix of the association
};

class PeerConnection : public std::enable_shared_from_this<PeerConnection> {
 public:
  // Remote candidates handed to the agent per connection: they come from the rendezvous
  // connection, as many as the peer sends; later ones are dropped with one log line.
  static constexpr std::size_t kMaxRemoteCandidates = 64;

  // Run on the connection's executor.
  struct Handlers {
    // A local candidate; nullopt once gathering has ended.
    std::function<void(std::optional<IceCandidateInit>)> on_local_candidate;
    std::function<void(PeerState)> on_state;
    // A channel the peer opened (its ACK sent).
    std::function<void(std::shared_ptr<DataChannel>)> on_data_channel;
  };

  // Makes the certificate; ICE starts with the offer or with the remote offer.
  [[nodiscard]] static jvq_common::Result<std::shared_ptr<PeerConnection>> create(
      boost::asio::any_io_executor ex, PeerConnectionConfig config, Handlers handlers);
  ~PeerConnection();

  // A channel of ours, opened once the association is up; `on_open` runs then.
  void create_data_channel(DataChannelOptions options,
                           std::function<void(std::shared_ptr<DataChannel>)> on_open);

  [[nodiscard]] jvq_common::Result<jvq_common::webrtc::SessionDescription> create_offer();
  // After the remote offer.
  [[nodiscard]] jvq_common::Result<jvq_common::webrtc::SessionDescription> create_answer();
  [[nodiscard]] jvq_common::Result<void> set_local_description(
      jvq_common::webrtc::SessionDescription d);
  [[nodiscard]] jvq_common::Result<void> set_remote_description(
      jvq_common::webrtc::SessionDescription d);
  // Past kMaxRemoteCandidates a candidate is dropped and the result is success.
  [[nodiscard]] jvq_common::Result<void> add_ice_candidate(const IceCandidateInit& c);

  std::optional<jvq_common::webrtc::SessionDescription> local_description() const;
  std::optional<jvq_common::webrtc::SessionDescription> remote_description() const;
  std::optional<IceCandidatePair> selected_pair() const;
  PeerState state() const;
  const std::string& local_fingerprint() const;
  // The remote description's fingerprint that the DTLS handshake matched the peer's
  // certificate against; none until that handshake succeeded. A description set later
  // does not change it.
  std::optional<std::string> verified_remote_fingerprint() const;
  // Drops the local candidate handler: later candidates go nowhere.
  void ignore_local_candidates();

  // Ends the channels, the association, DTLS and ICE; the state becomes "closed".
  boost::asio::awaitable<jvq_common::Result<void>> close();

  struct Impl;

 private:
  explicit PeerConnection(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
};

}  // namespace jvq_webrtc
