#pragma once
// The client's half of the peer key exchange on a fresh connection to a device: the
// rendezvous server vouches for the device's signing key, the device signs its
// key-exchange key with it, and the client seals a fresh session key to that key and
// switches the stream to encryption (a WebRTC stream, protected by DTLS, is bound to
// the device's identity through its fingerprint instead).
#include <boost/asio/awaitable.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "jvq_common/base/error.hpp"
#include "jvq_common/transport/stream.hpp"

namespace client {

struct PeerKeyExchangeLimits {
  std::uint64_t receive_ms = 18000;  // the device's first frame
  std::uint64_t send_ms = 18000;     // our key reply
};

using SigningKey = std::array<std::uint8_t, 32>;

// The device's verified signing key once the stream is keyed (or, on WebRTC, marked
// secured); none when no vouched key was usable, after telling the device with an
// empty message: the stream then stays plain and the caller decides. Every failure of
// the device to prove its identity is an error; the caller closes the connection.
// An empty `server_key_text` is the build's key. On WebRTC the remote fingerprint comes
// from the carrier (Carrier::remote_dtls_fingerprint).
boost::asio::awaitable<jvq_common::Result<std::optional<SigningKey>>> secure_peer_connection(
    std::string peer_id, std::span<const std::uint8_t> signed_peer_key, std::string server_key_text,
    jvq_common::ConnStream& stream, PeerKeyExchangeLimits limits = {});

}  // namespace client
