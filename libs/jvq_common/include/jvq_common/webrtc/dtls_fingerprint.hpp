#pragma once
// What the peer key exchange asks of a WebRTC carrier beside WebRtcStream: the DTLS
// fingerprint of the remote session description, which binds the peer's signed
// identity to the channel. The WebRTC transport's stream implements both.
#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

namespace jvq_common::webrtc {

class DtlsFingerprintSource {
 public:
  virtual ~DtlsFingerprintSource() = default;
  // The value of the "fingerprint" attribute of the remote session description (the
  // session-level one, else the data channel's media section); none without a remote
  // description or attribute.
  virtual boost::asio::awaitable<std::optional<std::string>> remote_dtls_fingerprint() = 0;
};

}  // namespace jvq_common::webrtc
