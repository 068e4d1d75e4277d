#pragma once
// DTLS 1.2 over a datagram connection, as a datagram connection itself: each application
// datagram is one DTLS record. The certificate is a fresh self-signed ECDSA P-256 one;
// what authenticates the peer is the SHA-256 fingerprint of its certificate, which must
// equal the one its session description announced, or the handshake fails.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <string>

#include "chansctp/conn.hpp"
#include "jvq_common/base/error.hpp"

namespace jvq_webrtc {

class DtlsCertificate {
 public:
  // A new key pair and certificate.
  [[nodiscard]] static jvq_common::Result<DtlsCertificate> generate();
  // "sha-256 " + colon-separated upper-case hex of the certificate's DER digest.
  const std::string& fingerprint() const { return fingerprint_; }

  struct Impl;
  const std::shared_ptr<Impl>& impl() const { return impl_; }

 private:
  std::shared_ptr<Impl> impl_;
  std::string fingerprint_;
};

enum class DtlsRole { Client, Server };

struct DtlsOptions {
  DtlsRole role = DtlsRole::Client;
  // As the remote description wrote it: a hash name, a space, hex byte pairs.
  std::string remote_fingerprint;
  std::chrono::milliseconds handshake_timeout{10000};
  // Largest datagram handed to the lower connection: room for the association's largest
  // packet (1191 bytes) with the record overhead.
  std::size_t mtu = 1400;
};

// True when `announced` names SHA-256 and the same digest as `actual` (our form); hash
// name and hex digits compare without regard to case.
bool fingerprints_match(std::string_view announced, std::string_view actual);

class DtlsConn : public chansctp::DatagramConn {
 public:
  // Runs the handshake over `lower`; fails with a text beginning "WebRTC DTLS ".
  static boost::asio::awaitable<jvq_common::Result<std::shared_ptr<DtlsConn>>> connect(
      std::shared_ptr<chansctp::DatagramConn> lower, const DtlsCertificate& certificate,
      DtlsOptions options);

  ~DtlsConn() override;
  boost::asio::awaitable<jvq_common::Result<std::size_t>> recv(
      std::span<std::uint8_t> buf) override;
  boost::asio::awaitable<jvq_common::Result<void>> send(
      std::span<const std::uint8_t> datagram) override;
  // Sends a close alert and closes the lower connection.
  boost::asio::awaitable<void> close() override;

  // The peer certificate's fingerprint in our form.
  const std::string& remote_fingerprint() const;

  struct State;

 private:
  explicit DtlsConn(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace jvq_webrtc
