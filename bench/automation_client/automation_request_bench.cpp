// Signed small automation requests ("echo") to the device double's automation agent over
// a keyed loopback connection, against a raw TCP ping-pong of the same byte sizes in each
// direction, measured in the same run. Each iteration is 2,000 round trips; its time is
// their median.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "automation_client/client.hpp"
#include "automation_host/home.hpp"
#include "device_double/automation_agent.hpp"
#include "jvq_common/base/uuid.hpp"
#include "jvq_common/transport/tcp.hpp"
#include "common/line_peer.hpp"
#include "common/ratio.hpp"
#include "testing/asio_run.hpp"
#include "testing/settings_reset.hpp"
#include "testing/stream_pair.hpp"
#include "testing/testing.hpp"

namespace asio = boost::asio;
using jvq_common::tcp;
using nlohmann::json;
using quillon_testing::run_async;

namespace {

using Clock = std::chrono::steady_clock;
// The note on the first ratio in main spells this count out as "2,000", so the two change
// together.
constexpr int kRequests = 2000;

// Takes its own copy because nth_element reorders the samples. It picks one sample and never
// averages two: with 2,000 times it returns index 1,000, the upper of the two middle values. The
// vector must not be empty.
double median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// An io_context served by a thread of its own (the device's side).
struct FarSide {
  // The order of these members matters: the thread starts running io as soon as it is constructed,
  // so it comes last. The work guard keeps io.run() from returning before the first coroutine is
  // spawned.
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
  std::thread thread{[this] { io.run(); }};
  ~FarSide() {
    // stop() makes run() return even while a coroutine still waits on a socket. The join has to
    // follow before the members go, since destroying a joinable std::thread terminates the
    // process.
    work.reset();
    io.stop();
    thread.join();
  }
};

// The client's socket, counting the bytes each way.
class CountingStream final : public jvq_common::ByteStream {
 public:
  explicit CountingStream(std::unique_ptr<jvq_common::ByteStream> inner)
      : inner_(std::move(inner)) {}
  asio::awaitable<jvq_common::Result<std::size_t>> read_some(std::span<std::uint8_t> buf) override {
    auto n = co_await inner_->read_some(buf);
    if (n) received += *n;
    co_return n;
  }
  asio::awaitable<jvq_common::Result<void>> write_all(std::span<const std::uint8_t> buf) override {
    auto r = co_await inner_->write_all(buf);
    // A write counts in full or, when it fails, not at all, so a failed request can leave this
    // total below what reached the wire.
    if (r) sent += buf.size();
    co_return r;
  }
  void close() noexcept override { inner_->close(); }
  asio::any_io_executor get_executor() override { return inner_->get_executor(); }
  tcp::socket* lowest_layer() override { return inner_->lowest_layer(); }

  // Running totals over the whole connection, key set-up and pairing traffic included; nothing
  // resets them, so a reader takes the difference between two moments.
  std::uint64_t sent = 0, received = 0;

 private:
  std::unique_ptr<jvq_common::ByteStream> inner_;
};

// Filled by the signed benchmark (it runs first): the wire bytes of one request and reply.
std::uint64_t g_request_bytes = 0, g_reply_bytes = 0;

// Members are built top to bottom: the directory first, then the environment variables that point
// into it, and only then the agent, which is therefore constructed with both variables set.
struct SignedSession {
  quillon_testing::TempDir tmp;
  quillon_testing::ScopedEnv home_env{"HOME", tmp.path().string()};
  quillon_testing::ScopedEnv automation_env{automation_host::kAutomationHomeEnv,
                                            (tmp.path() / "automation").string()};
  asio::io_context io;
  std::unique_ptr<FarSide> far = std::make_unique<FarSide>();
  quillon_testing::AutomationAgent agent;
  std::optional<jvq_common::ConnStream> device;
  std::optional<automation_client::AutomationConnection> conn;
  // Not owned: it points at the stream inside conn's transport and must not be used once conn is
  // reset.
  CountingStream* counts = nullptr;
  // Shared with the completion handler on the far thread, which holds its own reference. It turns
  // true however serve() ends, an exception included.
  std::shared_ptr<std::atomic<bool>> served = std::make_shared<std::atomic<bool>>(false);

  bool open() {
    quillon_testing::reset_process_state_for_tests();
    // Port 0 lets the system choose a free port, read back through local_endpoint(). The blocking
    // connect can come before accept() on this one thread because the kernel completes the
    // handshake for a listening socket.
    tcp::acceptor acceptor(far->io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    tcp::socket socket(io);
    socket.connect(acceptor.local_endpoint());
    // Without this, Nagle's algorithm could hold back small writes and the times would show that
    // delay. The raw anchor sets it on both ends too.
    socket.set_option(tcp::no_delay(true));
    tcp::socket accepted = acceptor.accept();
    accepted.set_option(tcp::no_delay(true));
    device.emplace(quillon_testing::framed(std::move(accepted)));
    // Read now, because the next statement moves the socket away.
    const auto local = socket.local_endpoint();
    auto counting =
        std::make_unique<CountingStream>(jvq_common::make_tcp_byte_stream(std::move(socket)));
    counts = counting.get();
    conn.emplace(jvq_common::ConnStream(
        std::make_unique<jvq_common::TcpTransport>(std::move(counting), local)));
    conn->device_id = agent.options().device_id;
    // Both ends under one session key, as after the peer key exchange.
    jvq_common::Key32 key{}, copy{};
    randombytes_buf(key.data(), key.size());
    copy = key;
    if (!jvq_common::set_key_for_version(conn->stream, key, true, jvq_common::KeyTranscript{}))
      return false;
    if (!jvq_common::set_key_for_version(*device, copy, false, jvq_common::KeyTranscript{}))
      return false;
    // Spawned only after both keys are set, as the far thread may start serving at once. The
    // coroutine works on *device and agent by reference, so both must outlive it.
    asio::co_spawn(far->io, agent.serve(*device),
                   [done = served](std::exception_ptr) { *done = true; });
    // The challenge's nonce, then a pairing the owner approves: later requests are signed.
    auto challenge = run_async(
        io, automation_client::exchange_automation_request(*conn, "challenge", json::object()));
    if (!challenge) return false;
    for (std::size_t i = 0; i < 32; ++i)
      conn->nonce[i] = challenge->result["nonce"][i].get<std::uint8_t>();
    (void)run_async(io, automation_client::automation_call(*conn, "grant.info", json::object()));
    // The first grant.info is sent only to bring up the pairing, so its result is dropped. The one
    // after the approval must succeed and also leave a grant in conn, or open() reports failure.
    agent.approve_pending();
    return run_async(io, automation_client::automation_call(*conn, "grant.info", json::object())) &&
           conn->grant;
  }
  ~SignedSession() {
    // The agent sees the end of its stream and returns; then its stream can go.
    conn.reset();
    // The wait is bounded so that an agent that never returns cannot hang the benchmark. In that
    // case device stays alive until far has stopped and joined its thread, and goes with the other
    // members.
    const auto limit = Clock::now() + std::chrono::seconds(10);
    while (!*served && Clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (*served) device.reset();
    // Done by hand because agent is declared after far and would otherwise be destroyed first,
    // while the far thread could still be using it.
    far.reset();
  }
};

void BM_SignedRequest(benchmark::State& state) {
  SignedSession s;
  if (!s.open()) {
    state.SkipWithError("pairing failed");
    return;
  }
  const json params{{"text", "ping"}};
  for (auto _ : state) {
    std::vector<double> times;
    times.reserve(kRequests);
    for (int i = 0; i < kRequests; ++i) {
      // Snapshots for the subtraction below: if sent goes from 1,000 to 1,300 during the exchange,
      // the request took 300 bytes.
      const std::uint64_t sent = s.counts->sent, received = s.counts->received;
      const auto t0 = Clock::now();
      auto r =
          run_async(s.io, automation_client::exchange_automation_request(*s.conn, "echo", params));
      // The clock is read before the result is checked, which keeps the bookkeeping out of the
      // sample.
      times.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
      if (!r) {
        state.SkipWithError(r.error().message.c_str());
        return;
      }
      // Each round trip overwrites the sizes, so the anchor sends those of the last one.
      g_request_bytes = s.counts->sent - sent;
      g_reply_bytes = s.counts->received - received;
    }
    state.SetIterationTime(median(std::move(times)));
  }
  state.counters["request_bytes"] = static_cast<double>(g_request_bytes);
  state.counters["reply_bytes"] = static_cast<double>(g_reply_bytes);
}

// Echoes sizes, not content: it reads exactly `in` bytes, then writes `out` bytes from the same
// buffer, hence the larger of the two as its length. as_tuple returns errors as values, so the
// client closing its socket ends the loop without a throw.
asio::awaitable<void> pong(tcp::socket s, std::size_t in, std::size_t out) {
  std::vector<std::uint8_t> buf(std::max(in, out), 1);
  for (;;) {
    auto [e1, n1] = co_await asio::async_read(s, asio::buffer(buf.data(), in),
                                              asio::as_tuple(asio::use_awaitable));
    if (e1) co_return;
    auto [e2, n2] = co_await asio::async_write(s, asio::buffer(buf.data(), out),
                                               asio::as_tuple(asio::use_awaitable));
    if (e2) co_return;
  }
}

// The read completes only when `in` is full, so its size must equal what pong writes per turn; a
// longer one would wait forever.
asio::awaitable<bool> ping(tcp::socket& s, std::vector<std::uint8_t>& out,
                           std::vector<std::uint8_t>& in) {
  auto [e1, n1] =
      co_await asio::async_write(s, asio::buffer(out), asio::as_tuple(asio::use_awaitable));
  if (e1) co_return false;
  auto [e2, n2] =
      co_await asio::async_read(s, asio::buffer(in), asio::as_tuple(asio::use_awaitable));
  co_return !e2;
}

void BM_RawTcpPingPong(benchmark::State& state) {
  // Sizes stay zero when no signed round trip completed in this process, for instance because a
  // filter left that benchmark out.
  if (g_request_bytes == 0 || g_reply_bytes == 0) {
    state.SkipWithError("the signed benchmark measured no sizes");
    return;
  }
  asio::io_context io;
  auto far = std::make_unique<FarSide>();
  tcp::acceptor acceptor(far->io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  tcp::socket client(io);
  client.connect(acceptor.local_endpoint());
  client.set_option(tcp::no_delay(true));
  tcp::socket server = acceptor.accept();
  server.set_option(tcp::no_delay(true));
  asio::co_spawn(far->io, pong(std::move(server), g_request_bytes, g_reply_bytes), asio::detached);
  std::vector<std::uint8_t> out(g_request_bytes, 2), in(g_reply_bytes);
  for (auto _ : state) {
    std::vector<double> times;
    times.reserve(kRequests);
    for (int i = 0; i < kRequests; ++i) {
      const auto t0 = Clock::now();
      if (!run_async(io, ping(client, out, in))) {
        state.SkipWithError("ping-pong failed");
        return;
      }
      times.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    state.SetIterationTime(median(std::move(times)));
  }
  client.close();
  far.reset();
}

// An agent's jobs.get through the README's MCP server (scripts/run) against the local stack:
// each call resolves the device, connects, exchanges keys and logs in before the request.
// Each iteration is the median of kMcpCalls calls.
constexpr int kMcpCalls = 50;

// The trailing newline ends the message: the server is spoken to in lines, one JSON object on
// each.
std::string tool_call(int id, const char* tool, const json& arguments) {
  return json{{"jsonrpc", "2.0"},
              {"id", id},
              {"method", "tools/call"},
              {"params", {{"name", tool}, {"arguments", arguments}}}}
             .dump() +
         "\n";
}

void BM_McpJobsGet(benchmark::State& state) {
  quillon_bench::LinePeer mcp({std::string(QUILLON_SOURCE_DIR) + "/scripts/run"});
  (void)mcp.ask(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})"
                "\n");
  const json started = json::parse(
      mcp.ask(tool_call(2, "exec.start",
                        {{"device", "demo"},
                         {"command", "true"},
                         {"request_key", "bench-" + jvq_common::Uuid::new_v4().to_string()}})));
  // Points into started, which has to outlive it. It stays null if the answer lacks any level of
  // result, structuredContent and id, as an error reply does.
  const json* id = nullptr;
  if (auto r = started.find("result"); r != started.end() && r->contains("structuredContent"))
    if (auto i = (*r)["structuredContent"].find("id"); i != (*r)["structuredContent"].end())
      id = &*i;
  if (!id || !id->is_string()) {
    state.SkipWithError(("exec.start failed: " + started.dump()).c_str());
    return;
  }
  // Built once, outside the clock, so every timed call sends the same bytes, request id 3
  // included, about the one job started above.
  const std::string get = tool_call(3, "jobs.get", {{"device", "demo"}, {"job_id", *id}});
  for (auto _ : state) {
    std::vector<double> times;
    times.reserve(kMcpCalls);
    for (int i = 0; i < kMcpCalls; ++i) {
      const auto t0 = Clock::now();
      const std::string answer = mcp.ask(get);
      times.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
      // A match on text, not parsed JSON: it needs exactly this spelling without spaces, and an
      // answer that lacks the field counts as a failure.
      if (answer.find("\"isError\":false") == std::string::npos) {
        state.SkipWithError(("jobs.get failed: " + answer).c_str());
        return;
      }
    }
    state.SetIterationTime(median(std::move(times)));
  }
}

}  // namespace

// The signed one first: it measures the sizes the anchor sends.
BENCHMARK(BM_SignedRequest)->UseManualTime()->Iterations(3);
BENCHMARK(BM_RawTcpPingPong)->UseManualTime()->Iterations(3);
BENCHMARK(BM_McpJobsGet)->UseManualTime()->Iterations(3);

int main(int argc, char** argv) {
  // Needed before randombytes_buf draws the session key. Only a negative value is a failure; 1
  // means the library was already initialised.
  if (sodium_init() < 0) return 1;
  // These strings must equal the names Google Benchmark builds from the registrations:
  // Iterations(3) gives "iterations:3" and UseManualTime() gives "manual_time". Changing a
  // registration means changing the names here.
  quillon_bench::add_ratio("automation_signed_request_vs_raw_tcp",
                           "BM_SignedRequest/iterations:3/manual_time",
                           "BM_RawTcpPingPong/iterations:3/manual_time",
                           quillon_bench::Better::Lower, "p50 of 2,000 round trips; target <= 3");
  quillon_bench::add_ratio(
      "mcp_jobs_get_vs_signed_request", "BM_McpJobsGet/iterations:3/manual_time",
      "BM_SignedRequest/iterations:3/manual_time", quillon_bench::Better::Lower,
      "p50 of 50 tool calls, a connection each; target <= 2");
  return quillon_bench::run(argc, argv);
}
