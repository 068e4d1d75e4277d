#pragma once
// A loopback stand-in for the device's side of a session: it answers each connection
// with a SignedIdentity made with its own Ed25519 signing key (or misbehaves as told),
// opens the session key the client seals, installs it and then sends delay probes and
// echoes every other message back, remembering what each connection did. Its signing
// key is vouched for by the rendezvous double (RendezvousServer::vouch). Besides TCP it
// can answer over KCP, join a relay, or serve a stream the test hands it (WebRTC).
#include <boost/asio/awaitable.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "jvq_common/codec/peer_message.hpp"
#include "jvq_common/transport/stream.hpp"

namespace quillon_testing {

namespace msg = jvq_common::msg;

// The device's keys and the first frames it can send.
struct DeviceIdentity {
  enum class Mode {
    Normal,        // signed with the device key, the right ID and a 32-byte key
    WrongSigner,   // signed with another key
    WrongId,       // names another device
    ShortKey,      // a 31-byte key-exchange key
    Malformed,     // a frame that is no PeerMessage
    EmptyMessage,  // a PeerMessage with no field set
    Silence,       // sends nothing and keeps the connection
    Close,         // closes without sending
  };
  DeviceIdentity();
  std::array<std::uint8_t, 32> sign_pk{}, box_pk{}, box_sk{};
  std::array<std::uint8_t, 64> sign_sk{};

  // The first frame for `mode` (Silence and Close: none).
  std::optional<std::vector<std::uint8_t>> first_frame(
      Mode mode, const std::string& id, std::uint32_t offered_version,
      const std::string& dtls_fingerprint = {}) const;
  // The session key sealed in a SessionKeyReply to our box key, if it opens.
  std::optional<std::array<std::uint8_t, 32>> open_reply(const msg::SessionKeyReply& reply) const;
};

class DeviceDouble {
 public:
  using Mode = DeviceIdentity::Mode;
  struct Options {
    std::string id = "123456789";
    Mode mode = Mode::Normal;
    std::uint32_t offered_version = 1;
    // After the key is installed, send a DelayProbe to be echoed and one that asks not to be.
    bool send_probes = false;
    // Listen for TCP on the device's port.
    bool tcp = true;
    // Answer one KCP session on a UDP socket with the same port number: the client's
    // punch probe is acknowledged and its conversation served like a TCP connection.
    bool kcp = false;
    // That UDP socket on ::1 instead of 127.0.0.1 (IPv6 punching).
    bool kcp_ipv6 = false;
    // Serves the keyed session instead of the echo (the automation agent, say).
    std::function<boost::asio::awaitable<void>(jvq_common::ConnStream&)> session;
  };
  struct Connection {
    bool replied = false;      // a frame came after our identity (or first)
    bool empty_reply = false;  // that frame was the empty message
    bool keyed = false;        // a SessionKeyReply that opened and installed
    std::uint32_t chosen_version = 0;
    std::vector<msg::PeerMessage> received;  // after the key exchange
    bool closed = false;
  };

  DeviceDouble();
  explicit DeviceDouble(Options options);
  template <class F>
  static Options with(F change) {
    Options o;
    change(o);
    return o;
  }
  // A device that takes no TCP and answers KCP on ::1 only.
  static Options ipv6_kcp_only() {
    return with([](Options& o) {
      o.tcp = false;
      o.kcp = true;
      o.kcp_ipv6 = true;
    });
  }
  ~DeviceDouble();
  DeviceDouble(const DeviceDouble&) = delete;
  DeviceDouble& operator=(const DeviceDouble&) = delete;

  std::uint16_t port() const;
  std::string address() const;  // "127.0.0.1:<port>"
  // [::1]:<port> in the rendezvous address form (where kcp_ipv6 answers).
  std::vector<std::uint8_t> ipv6_address() const;
  const std::string& id() const;
  const DeviceIdentity& identity() const;
  std::vector<Connection> connections() const;
  // Waits (at most `limit`) until `n` connections are keyed: the client's side is done
  // once it has sent its key reply, before the device has read it.
  bool wait_keyed(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  // Serves a connection that reached the device another way (a WebRTC stream the test
  // answered) as it serves its TCP ones; a WebRTC identity binds the stream's own DTLS
  // fingerprint.
  void serve(jvq_common::ConnStream stream);
  // Joins a relay as the device does when asked: connects to the relay at
  // `relay_address`, names `uuid` and serves the spliced connection.
  void join_relay(std::string relay_address, std::string uuid);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace quillon_testing
