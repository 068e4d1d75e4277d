// The client's half of the peer key exchange over loopback TCP against the device
// double, against the same frames exchanged in clear on the same kind of connection:
// the extra time, compared with the libsodium calls the client makes, measured in the
// same run.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <chrono>

#include "client/peer_key_exchange.hpp"
#include "common/ratio.hpp"
#include "device_double/device_double.hpp"
#include "jvq_common/transport/message_stream.hpp"
#include "jvq_common/transport/tcp.hpp"
#include "jvq_common/transport/timeout.hpp"
#include "rendezvous_server/rendezvous_server.hpp"
#include "testing/asio_run.hpp"

using quillon_testing::DeviceDouble;
using quillon_testing::RendezvousServer;
using quillon_testing::run_async;
namespace asio = boost::asio;

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// A key reply of the real size, sent in clear by the plain exchange.
Bytes reply_bytes() {
  jvq_common::PeerMessage m;
  auto& r = m.mutable_session_key_reply();
  r.ephemeral_key = jvq_common::pb::SharedBytes(Bytes(32, 1));
  r.sealed_key = jvq_common::pb::SharedBytes(Bytes(48, 2));
  r.key_exchange_version = 1;
  return jvq_common::peer_message_to_bytes(m);
}

// The device's identity frame in, one reply frame out.
asio::awaitable<bool> plain_exchange(jvq_common::ConnStream& s, const Bytes& reply) {
  auto first = co_await jvq_common::stream_next_budgeted(s, jvq_common::deadline_after_ms(5000));
  if (!first || !*first) co_return false;
  co_return (co_await jvq_common::stream_send_bytes(s, reply)).has_value();
}

asio::awaitable<bool> secure_exchange(jvq_common::ConnStream& s, std::string id, Bytes vouched,
                                      std::string key) {
  auto r = co_await client::secure_peer_connection(std::move(id), vouched, std::move(key), s);
  co_return r && r->has_value();
}

void BM_SecurePeerConnectionExtra(benchmark::State& state) {
  RendezvousServer server;
  DeviceDouble device;
  const Bytes vouched = server.vouch(device.id(), device.identity().sign_pk);
  const Bytes reply = reply_bytes();
  asio::io_context io;
  for (auto _ : state) {
    // Connecting is outside the measured span: both sides pay it alike.
    auto plain = run_async(io, jvq_common::connect_framed_tcp(device.address(), {}, 5000));
    auto keyed = run_async(io, jvq_common::connect_framed_tcp(device.address(), {}, 5000));
    if (!plain || !keyed) {
      state.SkipWithError("connect failed");
      break;
    }
    const auto t0 = Clock::now();
    bool ok = run_async(io, plain_exchange(*plain, reply));
    const auto t1 = Clock::now();
    ok = ok && run_async(io, secure_exchange(*keyed, device.id(), vouched, server.public_key()));
    const auto t2 = Clock::now();
    if (!ok) {
      state.SkipWithError("exchange failed");
      break;
    }
    const double extra = std::chrono::duration<double>((t2 - t1) - (t1 - t0)).count();
    state.SetIterationTime(extra > 1e-9 ? extra : 1e-9);
  }
}

// The client's primitives of one exchange: opening the vouched key and the identity,
// one box key pair, the session key drawn and sealed, and the two direction keys.
void BM_PeerKeyExchangeCrypto(benchmark::State& state) {
  std::array<std::uint8_t, 32> server_pk, device_pk, device_box_pk, device_box_sk;
  std::array<std::uint8_t, 64> server_sk, device_sk;
  crypto_sign_keypair(server_pk.data(), server_sk.data());
  crypto_sign_keypair(device_pk.data(), device_sk.data());
  crypto_box_keypair(device_box_pk.data(), device_box_sk.data());
  const Bytes payload(48, 3);  // about the size of an encoded identity
  Bytes vouch(payload.size() + 64), identity(payload.size() + 64), opened(payload.size());
  crypto_sign(vouch.data(), nullptr, payload.data(), payload.size(), server_sk.data());
  crypto_sign(identity.data(), nullptr, payload.data(), payload.size(), device_sk.data());
  for (auto _ : state) {
    std::array<std::uint8_t, 32> pk, sk, session;
    std::array<std::uint8_t, 24> nonce{};
    std::array<std::uint8_t, 48> box;
    const bool ok = crypto_sign_open(opened.data(), nullptr, vouch.data(), vouch.size(),
                                     server_pk.data()) == 0 &&
                    crypto_sign_open(opened.data(), nullptr, identity.data(), identity.size(),
                                     device_pk.data()) == 0 &&
                    crypto_box_keypair(pk.data(), sk.data()) == 0 &&
                    (randombytes_buf(session.data(), session.size()),
                     crypto_box_easy(box.data(), session.data(), 32, nonce.data(),
                                     device_box_pk.data(), sk.data()) == 0);
    if (!ok) {
      state.SkipWithError("libsodium call failed");
      break;
    }
    jvq_common::KeyTranscript t{
        {pk.begin(), pk.end()}, {device_box_pk.begin(), device_box_pk.end()}, 1, 1};
    auto keys = jvq_common::derive_session_keys(session, true, t);
    benchmark::DoNotOptimize(keys);
    benchmark::DoNotOptimize(box.data());
  }
}

}  // namespace

// A fixed count: every iteration makes two loopback connections (see the rendezvous
// set-up benchmark for why an open-ended run would exhaust the ephemeral ports).
BENCHMARK(BM_SecurePeerConnectionExtra)->UseManualTime()->Iterations(1000);
BENCHMARK(BM_PeerKeyExchangeCrypto)->UseRealTime();

int main(int argc, char** argv) {
  if (sodium_init() < 0) return 1;
  quillon_bench::add_ratio("peer_key_exchange_extra_vs_crypto",
                           "BM_SecurePeerConnectionExtra/iterations:1000/manual_time",
                           "BM_PeerKeyExchangeCrypto/real_time", quillon_bench::Better::Lower,
                           "target <= 1.5");
  return quillon_bench::run(argc, argv);
}
