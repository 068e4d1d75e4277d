/*
 * Drives a DTLS handshake, then SCTP associations and data channels, on one io_context that makes
 * progress only while run_until turns it on the calling thread. Each helper spawns a coroutine
 * whose completion fills a variable, then polls until it is filled or time is up. Channels builds
 * on Pair, so the handshake has to succeed before the associations start, and its destructor
 * closes both of them while the pipe and the context still exist.
 */
#pragma once
// Two DTLS ends over an in-memory link, for the tests of this library.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <optional>

#include "chansctp/pipe.hpp"
#include "jvq_webrtc/data_channel.hpp"
#include "jvq_webrtc/dtls.hpp"

namespace jvq_webrtc::test_support {

namespace asio = boost::asio;
using jvq_common::Result;
using Bytes = std::vector<std::uint8_t>;
using Conn = std::shared_ptr<DtlsConn>;

struct Pair {
  // Declared first because the pipe is built from its executor: members are initialized in this
  // order and destroyed in reverse.
  asio::io_context io;
  std::shared_ptr<chansctp::MemoryPipe> pipe;
  DtlsCertificate a = DtlsCertificate::generate().value();
  DtlsCertificate b = DtlsCertificate::generate().value();
  std::optional<Result<Conn>> client, server;

  explicit Pair(chansctp::LinkImpairment link = {}, std::uint64_t seed = 1)
      : pipe(chansctp::MemoryPipe::create(io.get_executor(), chansctp::steady_clock(), link, link,
                                          seed)) {}

  // Both handshakes at once; `client_expects` / `server_expects` default to the truth.
  void handshake(std::string client_expects = {}, std::string server_expects = {},
                 std::chrono::milliseconds timeout = std::chrono::seconds(10),
                 bool server_silent = false) {
    // An empty expectation becomes the other end's real fingerprint, so the client checks `b` and
    // the server checks `a`. Passing any other text lets a test make one end expect a different
    // certificate.
    DtlsOptions co{DtlsRole::Client, client_expects.empty() ? b.fingerprint() : client_expects,
                   timeout};
    DtlsOptions so{DtlsRole::Server, server_expects.empty() ? a.fingerprint() : server_expects,
                   timeout};
    asio::co_spawn(io, DtlsConn::connect(pipe->endpoint(0), a, co),
                   [&](std::exception_ptr, Result<Conn> r) { client = std::move(r); });
    // A silent server never starts its handshake, so `server` stays empty and the wait below
    // depends on the client alone.
    if (!server_silent)
      asio::co_spawn(io, DtlsConn::connect(pipe->endpoint(1), b, so),
                     [&](std::exception_ptr, Result<Conn> r) { server = std::move(r); });
    run_until([&] { return client && (server_silent || server); });
  }

  template <class Pred>
  void run_until(Pred done, std::chrono::seconds limit = std::chrono::seconds(20)) {
    // Reaching the limit is not reported here; callers look at the variable they waited for.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) {
      io.run_for(std::chrono::milliseconds(10));
      // A context that ran out of work counts as stopped, and without the restart the next run_for
      // would return at once.
      io.restart();
    }
  }
};

using Set = std::shared_ptr<DataChannelSet>;
using Channel = std::shared_ptr<DataChannel>;

// Two ends with their associations up and their channel sets accepting.
struct Channels : Pair {
  Set client_set, server_set;

  Channels() {
    handshake();
    EXPECT_TRUE(client && *client && server && *server);
    auto start = [&](Conn conn, DtlsRole role, Set& out) -> asio::awaitable<void> {
      chansctp::SctpAssociationConfig cfg;
      cfg.net_conn = conn;
      cfg.name = role == DtlsRole::Client ? "client" : "server";
      auto a = co_await chansctp::start_client_association(cfg);
      EXPECT_TRUE(a);
      if (a) out = DataChannelSet::create(co_await asio::this_coro::executor, *a, role);
    };
    // Both ends run the same client start, which SCTP allows as a simultaneous open, so neither
    // has to wait for the other to begin.
    asio::co_spawn(io, start(**client, DtlsRole::Client, client_set), asio::detached);
    asio::co_spawn(io, start(**server, DtlsRole::Server, server_set), asio::detached);
    run_until([&] { return client_set && server_set; });
  }

  ~Channels() {
    bool closed = false;
    auto close_all = [&]() -> asio::awaitable<void> {
      if (client_set) co_await client_set->association().close();
      if (server_set) co_await server_set->association().close();
      closed = true;
    };
    asio::co_spawn(io, close_all(), asio::detached);
    run_until([&] { return closed; }, std::chrono::seconds(5));
  }

  Channel open(Set set, DataChannelOptions o) {
    // The optional tells whether the open finished at all, the Result inside whether it worked; a
    // timeout and an error both end in a null channel.
    std::optional<Result<Channel>> r;
    asio::co_spawn(io, set->open(std::move(o)),
                   [&](std::exception_ptr, Result<Channel> c) { r = std::move(c); });
    run_until([&] { return r.has_value(); });
    EXPECT_TRUE(r && *r);
    return r && *r ? **r : nullptr;
  }

  Channel accept(Set set) {
    std::optional<Channel> c;
    asio::co_spawn(io, set->accept(), [&](std::exception_ptr, Channel ch) { c = std::move(ch); });
    run_until([&] { return c.has_value(); }, std::chrono::seconds(5));
    return c.value_or(nullptr);
  }

  // Writes `message` on `from` and reads one message on `to`.
  std::optional<Bytes> pass(Channel from, Channel to, Bytes message) {
    std::optional<Bytes> got;
    auto go = [&]() -> asio::awaitable<void> {
      EXPECT_TRUE(co_await from->write(message));
      Bytes buf(70000);
      auto r = co_await to->read(buf);
      // A failed read leaves `got` empty, so the wait below runs its full five seconds and the
      // caller receives no value.
      if (r) got = Bytes(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*r));
    };
    asio::co_spawn(io, go(), asio::detached);
    run_until([&] { return got.has_value(); }, std::chrono::seconds(5));
    return got;
  }
};

}  // namespace jvq_webrtc::test_support
