// One request and its reply through the whole IPC path (framing, JSON, the connection
// handler and its reply) between two processes, against a raw ping-pong of the same
// byte counts over a socket pair between two processes.
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <cstdlib>
#include <string>

#include "common/ratio.hpp"
#include "ipc/handler.hpp"
#include "ipc/server.hpp"

namespace {

namespace asio = boost::asio;

// A request whose reply is the same text: ClickTime with the stored time 0, and a read
// of an unknown setting whose name makes the message about 4 KiB.
ipc::Data request_of(std::size_t size) {
  if (size == 0) return ipc::Data{ipc::data::ClickTime{0}};
  return ipc::Data{ipc::data::Config{std::tuple{std::string(size, 'n'), std::nullopt}}};
}

std::size_t frame_size(const ipc::Data& d) {
  std::string text = ipc::encode_ipc_data(d);
  return jvq_common::frame_header_len(text.size()) + text.size();
}

struct Peer {
  pid_t pid = -1;
  int fd = -1;
  ~Peer() {
    if (fd >= 0) ::close(fd);
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

// A child process that serves one end of a socket pair with the IPC handler.
void start_handler_peer(Peer& p) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
  p.pid = ::fork();
  if (p.pid == 0) {
    ::close(fds[0]);
    asio::io_context io(1);
    ipc::HandlerContext ctx;
    ipc::UnixSocket s(io, asio::local::stream_protocol(), fds[1]);
    asio::co_spawn(io, ipc::serve_ipc_connection(ipc::IpcConnection(std::move(s)), "_bench", ctx),
                   asio::detached);
    io.run();
    ::_exit(0);
  }
  ::close(fds[1]);
  p.fd = fds[0];
}

bool full_read(int fd, char* p, std::size_t n) {
  while (n > 0) {
    ssize_t r = ::read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

bool full_write(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t r = ::write(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

// A child process that answers every `in` bytes with `out` bytes.
void start_raw_peer(Peer& p, std::size_t in, std::size_t out) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
  p.pid = ::fork();
  if (p.pid == 0) {
    ::close(fds[0]);
    std::string buf_in(in, '\0'), buf_out(out, 'r');
    while (full_read(fds[1], buf_in.data(), in) && full_write(fds[1], buf_out.data(), out)) {}
    ::_exit(0);
  }
  ::close(fds[1]);
  p.fd = fds[0];
}

asio::awaitable<void> ping_loop(benchmark::State& st, ipc::IpcConnection& conn,
                                const ipc::Data& req) {
  for (auto _ : st) {
    auto sent = co_await conn.send(req);
    auto reply = co_await conn.next();
    if (!sent || !reply || !*reply || **reply != req) {
      st.SkipWithError("round trip failed");
      break;
    }
  }
}

void BM_handler_round_trip(benchmark::State& st) {
  const ipc::Data req = request_of(static_cast<std::size_t>(st.range(0)));
  Peer peer;
  start_handler_peer(peer);
  asio::io_context io(1);
  ipc::IpcConnection conn(ipc::UnixSocket(io, asio::local::stream_protocol(), peer.fd));
  peer.fd = -1;  // owned by the connection now
  asio::co_spawn(io, ping_loop(st, conn, req), asio::detached);
  io.run();
}

void BM_raw_socketpair_round_trip(benchmark::State& st) {
  const std::size_t n = frame_size(request_of(static_cast<std::size_t>(st.range(0))));
  Peer peer;
  start_raw_peer(peer, n, n);
  std::string out(n, 'q'), in(n, '\0');
  for (auto _ : st) {
    if (!full_write(peer.fd, out.data(), n) || !full_read(peer.fd, in.data(), n)) {
      st.SkipWithError("round trip failed");
      break;
    }
  }
}

// Short repetitions of both in a random interleaving, so that each side meets the same
// load on the machine; each side counts by its median.
void sizes_and_runs(benchmark::internal::Benchmark* b) {
  b->Arg(0)->Arg(4000)->MinTime(0.2)->Repetitions(15)->ReportAggregatesOnly(true);
}
BENCHMARK(BM_handler_round_trip)->Apply(sizes_and_runs);
BENCHMARK(BM_raw_socketpair_round_trip)->Apply(sizes_and_runs);

}  // namespace

int main(int argc, char** argv) {
  using quillon_bench::Better;
  const std::string runs = "/min_time:0.200/repeats:15_median";
  quillon_bench::add_ratio("ipc_round_trip_small", "BM_handler_round_trip/0" + runs,
                           "BM_raw_socketpair_round_trip/0" + runs, Better::Lower,
                           "ClickTime, 24-byte frames each way");
  quillon_bench::add_ratio("ipc_round_trip_4k", "BM_handler_round_trip/4000" + runs,
                           "BM_raw_socketpair_round_trip/4000" + runs, Better::Lower,
                           "Config read of a 4000-byte name, same size back");
  return quillon_bench::run_interleaved(argc, argv);
}
