#pragma once
// Two DTLS ends over an in-memory link, for the tests of this library.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <optional>

#include "chansctp/pipe.hpp"
#include "jvq_webrtc/dtls.hpp"

namespace jvq_webrtc::test_support {

namespace asio = boost::asio;
using jvq_common::Result;
using Bytes = std::vector<std::uint8_t>;
using Conn = std::shared_ptr<DtlsConn>;

struct Pair {
  asio::io_context io;
  std::shared_ptr<chansctp::MemoryPipe> pipe;
  DtlsCertificate a = DtlsCertificate::generate().value();
  DtlsCertificate b = DtlsCertificate::generate().value();
  std::optional<Result<Conn>> client, server;

  explicit Pair(chansctp::LinkImpairment link = {}, std::uint64_t seed = 1)
      : pipe(chansctp::MemoryPipe::create(io.get_executor(), chansctp::steady_clock(), link, link, seed)) {}

  // Both handshakes at once; `client_expects` / `server_expects` default to the truth.
  void handshake(std::string client_expects = {}, std::string server_expects = {},
                 std::chrono::milliseconds timeout = std::chrono::seconds(10), bool server_silent = false) {
    DtlsOptions co{DtlsRole::Client, client_expects.empty() ? b.fingerprint() : client_expects, timeout};
    DtlsOptions so{DtlsRole::Server, server_expects.empty() ? a.fingerprint() : server_expects, timeout};
    asio::co_spawn(io, DtlsConn::connect(pipe->endpoint(0), a, co), [&](std::exception_ptr, Result<Conn> r) {
      client = std::move(r);
    });
    if (!server_silent)
      asio::co_spawn(io, DtlsConn::connect(pipe->endpoint(1), b, so),
                     [&](std::exception_ptr, Result<Conn> r) { server = std::move(r); });
    run_until([&] { return client && (server_silent || server); });
  }

  template <class Pred>
  void run_until(Pred done, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) {
      io.run_for(std::chrono::milliseconds(10));
      io.restart();
    }
  }
};

}  // namespace jvq_webrtc::test_support
