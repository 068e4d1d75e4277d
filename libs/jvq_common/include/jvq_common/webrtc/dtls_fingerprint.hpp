#pragma once
// What the peer key exchange asks of a WebRTC carrier beside WebRtcStream: the DTLS
// fingerprint the peer's certificate was verified against, which binds the peer's signed
// identity to the channel. The WebRTC transport's stream implements both.
#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

namespace jvq_common::webrtc {

class DtlsFingerprintSource {
 public:
  virtual ~DtlsFingerprintSource() = default;
  // The remote description's "fingerprint" value that the DTLS handshake checked the
  // peer's certificate against, as written there; none before that handshake succeeded.
  // What the description says now may be other: it can be set again.
  virtual boost::asio::awaitable<std::optional<std::string>> remote_dtls_fingerprint() = 0;
};

}  // namespace jvq_common::webrtc
