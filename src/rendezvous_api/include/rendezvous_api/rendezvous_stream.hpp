#pragma once
// A connection stream to a rendezvous server: the signed key exchange that secures it
// (the server signs a fresh box key with its long-term Ed25519 key; we seal a fresh
// session key to that box key and switch the stream to encryption), and receiving the
// next message with a time-out.
#include <boost/asio/awaitable.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "jvq_common/base/error.hpp"
#include "jvq_common/codec/rendezvous_message.hpp"
#include "jvq_common/transport/stream.hpp"

namespace rendezvous_api {

namespace asio = boost::asio;
using jvq_common::ConnStream;
using jvq_common::RendezvousMessage;
using jvq_common::Result;

inline constexpr std::uint64_t kRendezvousTimeoutMs = 18000;

// Label in front of the server's signed key-exchange parameters; the server signs with
// the same 11 bytes.
inline constexpr std::string_view kKeyExchangeParamsLabel = "qln-kx-prm1";
static_assert(kKeyExchangeParamsLabel.size() == 11);

// The build's rendezvous server key (Base64 of an Ed25519 public key).
std::string_view builtin_rendezvous_key();
// Option "key", else the build's key.
std::string get_rendezvous_key();

// The server box key from the opened signed bytes.
// Error: "Wrong their public length in key exchange".
[[nodiscard]] Result<std::array<std::uint8_t, 32>> their_public_key_from_bytes(
    std::span<const std::uint8_t> signed_bytes);

struct KeyExchangeParams {
  std::vector<std::uint8_t> public_key;
  std::uint32_t version = 0;
};
// The parameters after the label, or nothing (no input, too short, another label, or
// the rest does not decode).
std::optional<KeyExchangeParams> parse_signed_key_params(
    std::optional<std::span<const std::uint8_t>> signed_bytes);

struct KeyExchangeLimits {
  std::uint64_t receive_ms = kRendezvousTimeoutMs;  // for the server's first message
  std::uint64_t send_ms = kRendezvousTimeoutMs;     // for our answer
};

// Runs the client side of the exchange as the first thing on a new stream. true: the
// stream is encrypted from now on; false: the server's first message was no key
// exchange (or the stream ended or the frame did not parse); that message is lost and
// the stream stays unencrypted. Errors carry the handshake failure; a failure before
// the answer is sent leaves the stream without a key.
asio::awaitable<Result<bool>> secure_key_exchange(ConnStream& stream, std::string server_key_text,
                                                  bool log_success, KeyExchangeLimits limits = {});

// The next message, waiting at most `timeout_ms` (default 18000); nothing on time-out,
// end of stream, a receive error or a frame that does not parse. A key exchange that
// comes first is dropped and the wait repeated once.
asio::awaitable<std::optional<RendezvousMessage>> next_rendezvous_message(
    ConnStream& stream, std::optional<std::uint64_t> timeout_ms = std::nullopt);

}  // namespace rendezvous_api
