#pragma once
// A loopback rendezvous server built from our own codec and crypto. It opens every
// connection with a KeyExchange signed by a throw-away Ed25519 key (or misbehaves as
// told), installs the session key the client seals, answers TestNatRequest with the
// source port it saw (optionally with a ConfigUpdate), HttpProxyRequest with the
// test's handler, RequestRelay as scripted and HealthCheck with a keep-alive and
// heartbeats, serves TestNatRequest over UDP (optionally with a decoy sender first),
// vouches for device keys, and remembers what each connection did.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "jvq_common/codec/rendezvous_message.hpp"

namespace quillon_testing {

namespace msg = jvq_common::msg;

class RendezvousServer {
 public:
  enum class Hello {
    KeyExchange,       // a signed KeyExchange, then serve the client
    Silence,           // accept and never send anything
    HealthCheckFirst,  // an unsecured first frame (a HealthCheck), then serve in clear
    NoHello,           // send nothing first, serve in clear
  };
  enum class RelayAnswer {
    Accept,     // a RelayResponse without refuse_reason
    Refuse,     // a RelayResponse with refuse_reason
    OtherKind,  // a PunchHoleResponse
    Silence,    // nothing
  };
  enum class Params {
    None,          // no signed parameters
    Valid,         // label, box key and version, signed
    WrongLabel,    // another label
    Short,         // fewer bytes than the label
    WrongVersion,  // version + 1
    WrongKey,      // another public key
    Unsigned,      // not signed with the server key
  };
  struct Options {
    Hello hello = Hello::KeyExchange;
    std::uint32_t version = 1;
    // Sign the box key with another key than the advertised one.
    bool wrong_signing_key = false;
    // Send the box key in `keys` this many times (1 is right).
    int key_copies = 1;
    // Set the signed-parameters mark (bit 7 of the box key's last byte).
    bool params_mark = false;
    Params params = Params::None;
    // Attached to every TestNatResponse.
    std::optional<msg::ConfigUpdate> config_update;
    // Listen on the port below too (the NAT test's second server).
    bool nat_ports = false;
    // Answers on the port below report the source port plus one, as a symmetric NAT
    // in front of the client would make it look.
    bool symmetric = false;
    // The port below is taken but refuses connections.
    bool refuse_below = false;
    // Answers on the port below report port 0.
    bool zero_port_below = false;
    // Answer HttpProxyRequest; none: an answer with status 200 and body "{}".
    std::function<msg::HttpProxyResponse(const msg::HttpProxyRequest&)> http;
    // Never answer requests (the key exchange still runs).
    bool mute = false;
    // Answers to successive RequestRelay messages (all connections together); the last
    // one repeats. Empty: accept every request.
    std::vector<RelayAnswer> relay_answers;
    std::string refuse_reason = "the peer refused the relay";
    // Called with every RequestRelay accepted, before the answer goes out (a device
    // double joins the relay from here).
    std::function<void(const msg::RequestRelay&)> on_relay;
    // Answer HealthCheck with a RegisterPkResponse carrying this keep-alive (seconds)
    // when it is not 0, then send this many empty heartbeat frames, each after the
    // answer to the previous one and a pause.
    std::int32_t keep_alive = 0;
    int heartbeats = 0;
    std::uint32_t heartbeat_pause_ms = 20;
    // A UDP endpoint on the same port number that answers TestNatRequest with the
    // source port it saw.
    bool udp = false;
    // Before each UDP answer another socket sends a TestNatResponse with port 1.
    bool udp_decoy = false;
    // The UDP endpoint reads requests and never answers.
    bool udp_silent = false;
    // Answers to a PunchHoleRequest, sent in order (ICE candidates pushed before the
    // answer, the answer itself, a RelayResponse...); none: silence. The request is
    // recorded like every other one.
    std::function<std::vector<msg::RendezvousMessage>(const msg::PunchHoleRequest&)> punch;
    // Frames sent ahead of those answers, as they are (bytes that need not be a message).
    std::function<std::vector<std::vector<std::uint8_t>>(const msg::PunchHoleRequest&)>
        punch_frames;
    // A fixed TCP (and UDP) port instead of a free one (not with nat_ports).
    std::uint16_t port = 0;
    // The Ed25519 seed of the advertised key instead of a throw-away one, so that a
    // client built with its public key accepts the server.
    std::optional<std::array<std::uint8_t, 32>> signing_seed;
  };
  struct Connection {
    std::uint16_t local_port = 0;  // which of our ports
    bool secured = false;
    std::uint32_t client_version = 0;
    std::size_t client_keys = 0;
    std::vector<msg::RendezvousMessage> requests;  // after the key exchange
    std::size_t empty_frames = 0;                  // heartbeat answers received
    bool closed = false;                           // the client's side ended
  };

  RendezvousServer();
  explicit RendezvousServer(Options options);
  // Options with the given changes, e.g. with([](auto& o) { o.mute = true; }).
  template <class F>
  static Options with(F change) {
    Options o;
    change(o);
    return o;
  }
  ~RendezvousServer();
  RendezvousServer(const RendezvousServer&) = delete;
  RendezvousServer& operator=(const RendezvousServer&) = delete;

  std::uint16_t port() const;
  // "127.0.0.1:<port>"
  std::string address() const;
  // Base64 of the Ed25519 key the server signs with (the advertised one).
  std::string public_key() const;
  std::size_t accepted() const;
  std::vector<Connection> connections() const;
  // The UDP endpoint (Options::udp); 0 without one.
  std::uint16_t udp_port() const;
  std::size_t udp_requests() const;
  // `payload` signed with the server key (64-byte signature, then the payload).
  std::vector<std::uint8_t> sign(std::span<const std::uint8_t> payload) const;
  // The vouched key of a device: an IdentityPayload {id, signing key} signed with the
  // server key, as a rendezvous answer carries it.
  std::vector<std::uint8_t> vouch(const std::string& id,
                                  std::span<const std::uint8_t> device_signing_key) const;
  // A punch answer that sends the client to a LAN device at 127.0.0.1:`device_port`,
  // with its key vouched for.
  msg::RendezvousMessage lan_answer(const std::string& id, std::uint16_t device_port,
                                    std::span<const std::uint8_t> device_signing_key) const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace quillon_testing
