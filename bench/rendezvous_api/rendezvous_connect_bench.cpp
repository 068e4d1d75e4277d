// A secured rendezvous connection set-up over loopback (connect, signed key exchange,
// one request) against the same message flow in clear (connect, the server's first
// frame, our answer, one request): the extra time, compared with the cost of the
// crypto primitives the set-up needs on both ends, measured in the same run.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <chrono>

#include "common/ratio.hpp"
#include "rendezvous_api/rendezvous_stream.hpp"
#include "jvq_common/transport/message_stream.hpp"
#include "jvq_common/transport/tcp.hpp"
#include "rendezvous_server/rendezvous_server.hpp"
#include "testing/asio_run.hpp"

using quillon_testing::RendezvousServer;
using quillon_testing::run_async;
namespace asio = boost::asio;

namespace {

using Clock = std::chrono::steady_clock;

rendezvous_api::RendezvousMessage nat_request() {
  rendezvous_api::RendezvousMessage m;
  m.mutable_test_nat_request().serial = 3;
  return m;
}

// Connect, secure, one request and its answer.
asio::awaitable<bool> secured_setup(std::string address, std::string key) {
  auto s = co_await jvq_common::connect_framed_tcp(address, {}, 5000);
  if (!s) co_return false;
  auto secured = co_await rendezvous_api::secure_key_exchange(*s, key, false);
  if (!secured || !*secured) co_return false;
  if (!co_await jvq_common::stream_send_msg(*s, nat_request())) co_return false;
  auto answer = co_await rendezvous_api::next_rendezvous_message(*s, 5000);
  co_return answer && answer->test_nat_response();
}

// The same frames in clear: the server's first frame, one frame back, one request.
asio::awaitable<bool> plain_setup(std::string address) {
  auto s = co_await jvq_common::connect_framed_tcp(address, {}, 5000);
  if (!s) co_return false;
  auto first = co_await jvq_common::stream_poll_next(*s);
  if (!first || !*first) co_return false;
  rendezvous_api::RendezvousMessage back;
  back.mutable_hc().token = "bench";
  if (!co_await jvq_common::stream_send_msg(*s, back)) co_return false;
  if (!co_await jvq_common::stream_send_msg(*s, nat_request())) co_return false;
  auto answer = co_await rendezvous_api::next_rendezvous_message(*s, 5000);
  co_return answer && answer->test_nat_response();
}

void BM_SecuredSetupExtra(benchmark::State& state) {
  RendezvousServer secured;
  RendezvousServer plain(
      RendezvousServer::with([](auto& o) { o.hello = RendezvousServer::Hello::HealthCheckFirst; }));
  asio::io_context io;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    bool ok = run_async(io, plain_setup(plain.address()));
    const auto t1 = Clock::now();
    ok = ok && run_async(io, secured_setup(secured.address(), secured.public_key()));
    const auto t2 = Clock::now();
    if (!ok) {
      state.SkipWithError("set-up failed");
      break;
    }
    const double extra = std::chrono::duration<double>((t2 - t1) - (t1 - t0)).count();
    state.SetIterationTime(extra > 1e-9 ? extra : 1e-9);
  }
}

// Both ends' primitives of one set-up: signing and verifying the box key, two box key
// pairs, sealing and opening the session key, four direction keys, and the two
// frames of the request sealed and opened.
void BM_KeyExchangeCrypto(benchmark::State& state) {
  std::array<std::uint8_t, 32> sign_pk;
  std::array<std::uint8_t, 64> sign_sk;
  crypto_sign_keypair(sign_pk.data(), sign_sk.data());
  std::vector<std::uint8_t> frame(12, 7), sealed(frame.size() + 16), opened(frame.size());
  for (auto _ : state) {
    std::array<std::uint8_t, 32> spk, ssk, cpk, csk, session, got;
    crypto_box_keypair(spk.data(), ssk.data());
    std::array<std::uint8_t, 96> signed_pk;
    crypto_sign(signed_pk.data(), nullptr, spk.data(), 32, sign_sk.data());
    std::array<std::uint8_t, 32> opened_pk;
    crypto_sign_open(opened_pk.data(), nullptr, signed_pk.data(), signed_pk.size(), sign_pk.data());
    crypto_box_keypair(cpk.data(), csk.data());
    randombytes_buf(session.data(), session.size());
    std::array<std::uint8_t, 24> nonce{};
    std::array<std::uint8_t, 48> box;
    crypto_box_easy(box.data(), session.data(), 32, nonce.data(), opened_pk.data(), csk.data());
    crypto_box_open_easy(got.data(), box.data(), box.size(), nonce.data(), cpk.data(), ssk.data());
    jvq_common::KeyTranscript t{{cpk.begin(), cpk.end()}, {spk.begin(), spk.end()}, 1, 1};
    for (bool role : {true, false}) {
      jvq_common::Key32 k = role ? session : got;
      auto keys = jvq_common::derive_session_keys(k, role, t);
      benchmark::DoNotOptimize(keys);
    }
    for (int i = 0; i < 2; ++i) {
      auto n = jvq_common::StreamKey::nonce(i + 1);
      crypto_secretbox_easy(sealed.data(), frame.data(), frame.size(), n.data(), session.data());
      crypto_secretbox_open_easy(opened.data(), sealed.data(), sealed.size(), n.data(),
                                 session.data());
    }
    benchmark::DoNotOptimize(opened.data());
  }
}

}  // namespace

// A fixed count: every iteration makes two loopback connections, and an open-ended run
// leaves enough sockets in TIME_WAIT to exhaust the ephemeral ports of later benchmarks.
BENCHMARK(BM_SecuredSetupExtra)->UseManualTime()->Iterations(1000);
BENCHMARK(BM_KeyExchangeCrypto)->UseRealTime();

int main(int argc, char** argv) {
  if (sodium_init() < 0) return 1;
  quillon_bench::add_ratio("rendezvous_secured_setup_extra_vs_crypto",
                           "BM_SecuredSetupExtra/iterations:1000/manual_time",
                           "BM_KeyExchangeCrypto/real_time", quillon_bench::Better::Lower,
                           "target <= 1.5");
  return quillon_bench::run(argc, argv);
}
