// A real process at the other end of the service's channels, for the end-to-end tests.
//
//   macos_test_peer agent        serve this user's main channel like a host agent
//   macos_test_peer agent-answer WHAT
//                                serve it as a scripted host agent that answers every
//                                message with WHAT: "idle", "busy" (HasNoActiveConns
//                                with true or false), "no-value" (HasNoActiveConns
//                                without one), "other" (a Config message), "silent"
//                                (nothing) or "close" (closes the connection)
//   macos_test_peer sync-client  push settings to `_service`, ask them back, then send
//                                every message the service does not accept
//   macos_test_peer swap-race DIR VICTIM SECONDS
//                                a local attacker (run it as an unprivileged user):
//                                keeps swapping directories of its own in at DIR's name
//                                and replacing any socket that appears in them with a
//                                link to VICTIM, for SECONDS
//   macos_test_peer hold N SECONDS
//                                N connections to `_service`: how many it kept, then,
//                                SECONDS later, how many of those it still serves
//   macos_test_peer partial N SECONDS
//                                N connections that stop inside a frame beside an idle
//                                one: how many the service closed within SECONDS, and
//                                whether the idle one is still served
//   macos_test_peer big-frame SIZE
//                                one frame announcing SIZE bytes, sent until closed
//   macos_test_peer flood SECONDS
//                                connects to `_service` and closes again, as fast as
//                                the service lets it, for SECONDS: how many connections
//
// Environment: MACOS_TEST_SOCKET_ROOT (directory of the socket directories),
// MACOS_TEST_MARKER (an option value the client pushes). The client prints one line
// per step on standard output and exits 0 when every step went as the service promises.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "ipc/connection.hpp"
#include "ipc/listener.hpp"
#include "ipc/server.hpp"
#include "jvq_common/config/paths.hpp"

namespace {

namespace asio = boost::asio;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// One message of every variant, each with empty content.
template <std::size_t... I>
std::vector<ipc::Data> every_variant(std::index_sequence<I...>) {
  return {ipc::Data(std::in_place_index<I>)...};
}

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

asio::awaitable<int> sync_client() {
  const std::string path = jvq_common::config::ipc_path("_service");
  auto conn = co_await ipc::ipc_connect_with_timeout(path, 2000);
  if (!conn) {
    say("CONNECT " + conn.error().message);
    co_return 2;
  }
  const std::string marker = env("MACOS_TEST_MARKER");
  ipc::Config config;
  config.id = "e2e-device";
  ipc::Config2 config2;
  config2.options["e2e-marker"] = marker;

  int status = 0;
  auto step = [&](bool ok, const std::string& line) {
    say(line);
    if (!ok) status = 1;
  };

  // Messages are named values: g++ 12 mishandles temporaries inside co_await.
  const ipc::Data push = ipc::data::SyncConfig{std::tuple{config, config2}};
  const ipc::Data ask = ipc::data::SyncConfig{};
  const ipc::Data other = ipc::data::Options{};
  if (auto sent = co_await ipc::ipc_send(*conn, push); !sent) {
    say("SEND " + sent.error().message);
    co_return 1;
  }
  auto ack = co_await ipc::ipc_next_timeout(*conn, 3000);
  step(ack && *ack && **ack == ask, "STORED");

  (void)co_await ipc::ipc_send(*conn, ask);
  auto back = co_await ipc::ipc_next_timeout(*conn, 3000);
  std::string synced = "none";
  if (back && *back) {
    if (auto* s = std::get_if<ipc::data::SyncConfig>(&**back); s && s->value) {
      auto& [c, c2] = *s->value;
      auto it = c2.options.find("e2e-marker");
      synced = c.id + " " + (it == c2.options.end() ? "-" : it->second);
    }
  }
  step(synced == "e2e-device " + marker, "SYNCED " + synced);

  // Anything but settings sync ends the connection without an answer.
  (void)co_await ipc::ipc_send(*conn, other);
  auto refused = co_await ipc::ipc_next_timeout(*conn, 3000);
  step(!refused && refused.error().message != "deadline has elapsed",
       refused ? "ANSWERED" : "CLOSED " + refused.error().message);
  conn->close();

  // So does every other variant, each on a connection of its own.
  std::size_t closed = 0;
  std::string answered;
  for (const ipc::Data& message :
       every_variant(std::make_index_sequence<ipc::kDataVariantCount>())) {
    if (std::holds_alternative<ipc::data::SyncConfig>(message)) continue;
    auto c = co_await ipc::ipc_connect_with_timeout(path, 2000);
    if (!c) co_return 2;
    (void)co_await ipc::ipc_send(*c, message);
    auto r = co_await ipc::ipc_next_timeout(*c, 3000);
    if (!r && r.error().message != "deadline has elapsed")
      ++closed;
    else
      answered += " " + std::to_string(message.index());
  }
  step(answered.empty(),
       "REFUSED " + std::to_string(closed) + (answered.empty() ? "" : " answered:" + answered));
  co_return status;
}

// Answers each message on this user's main channel as `what` says (see the top).
asio::awaitable<int> scripted_agent(std::string what) {
  std::optional<ipc::Data> answer;
  if (what == "idle") answer = ipc::data::HasNoActiveConns{true};
  if (what == "busy") answer = ipc::data::HasNoActiveConns{false};
  if (what == "no-value") answer = ipc::data::HasNoActiveConns{};
  if (what == "other") answer = ipc::data::Config{{"vqk-wifi-session", "idle"}};
  if (!answer && what != "silent" && what != "close") co_return 64;
  auto listener = co_await ipc::ipc_bind_listener("");
  if (!listener) {
    say("LISTEN " + listener.error().message);
    co_return 2;
  }
  std::vector<ipc::IpcConnection> kept;  // a silent agent holds its connections open
  for (;;) {
    auto [ec, socket] = co_await listener->async_accept(asio::as_tuple(asio::use_awaitable));
    if (ec) co_return 3;
    ipc::IpcConnection conn(std::move(socket));
    auto asked = co_await ipc::ipc_next_timeout(conn, 5000);
    if (!asked) continue;
    if (answer) {
      (void)co_await ipc::ipc_send(conn, *answer);
    } else if (what == "close") {
      conn.close();
      continue;
    }
    kept.push_back(std::move(conn));
  }
}

// Two threads: one swaps its own directories in at `dir`'s name, the other turns any
// socket appearing at the channel's name inside into a link to `victim`.
int swap_race(const std::string& dir, const std::string& victim, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::atomic<bool> stop{false};
  const std::string base =
      dir.substr(0, dir.rfind('/') + 1) + ".race-" + std::to_string(::getpid()) + "-";
  std::thread replacer([&] {
    const std::string sock = dir + "/ipc_service";
    unsigned k = 0;
    while (!stop) {
      struct stat st {};
      if (::lstat(sock.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
        const std::string away = dir + "/.sock-" + std::to_string(k++);
        if (::rename(sock.c_str(), away.c_str()) == 0)
          (void)::symlink(victim.c_str(), sock.c_str());
      }
    }
  });
  unsigned n = 0;
  while (std::chrono::steady_clock::now() < until) {
    const std::string fresh = base + std::to_string(n) + "-new";
    const std::string old = base + std::to_string(n) + "-old";
    ++n;
    if (::mkdir(fresh.c_str(), 0777) != 0) continue;
    (void)::chmod(fresh.c_str(), 0777);
    const bool swapped = ::rename(dir.c_str(), old.c_str()) == 0;
    if (::rename(fresh.c_str(), dir.c_str()) != 0) (void)::rmdir(fresh.c_str());
    if (swapped) (void)::rmdir(old.c_str());  // an empty one; the rest stays for the test
  }
  stop = true;
  replacer.join();
  say("SWAPS " + std::to_string(n));
  return 0;
}

// ---- load on the service channel, through raw sockets for exact control ----

int connect_service() {
  const std::string path = jvq_common::config::ipc_path("_service");
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    ::close(fd);
    return -1;
  }
  std::memcpy(addr.sun_path, path.data(), path.size());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Whether the other end closed `fd` within `ms` (end of stream or an error).
bool closed_within(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, ms) <= 0) return false;
  char c;
  ssize_t n = ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// One settings request and its answer within `ms`.
bool sync_exchange(int fd, int ms) {
  const std::string ask = R"({"t":"SyncConfig","c":null})";
  std::string frame(1, static_cast<char>(ask.size() << 2));  // one-byte header: under 64 bytes
  frame += ask;
  if (!write_all(fd, frame.data(), frame.size())) return false;
  std::string got;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (got.size() < 40 && std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char buf[256];
    ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) return false;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got.find(R"({"t":"SyncConfig","c":[)") != std::string::npos;
}

std::string four_byte_header(std::uint32_t n) {
  std::uint32_t v = (n << 2) | 3u;
  return std::string(reinterpret_cast<const char*>(&v), 4);
}

// Opens `n` connections; reports how many the service kept and refused, holds them
// for `seconds`, then asks for the settings on every kept one.
int hold(int n, double seconds) {
  std::vector<int> fds;
  for (int i = 0; i < n; ++i)
    if (int fd = connect_service(); fd >= 0) fds.push_back(fd);
  ::usleep(500 * 1000);
  std::vector<int> kept;
  for (int fd : fds) {
    if (closed_within(fd, 0))
      ::close(fd);
    else
      kept.push_back(fd);
  }
  say("ADMITTED " + std::to_string(kept.size()) + " REFUSED " +
      std::to_string(fds.size() - kept.size()));
  ::usleep(static_cast<useconds_t>(seconds * 1e6));
  int served = 0;
  for (int fd : kept) served += sync_exchange(fd, 3000);
  say("SERVED " + std::to_string(served));
  for (int fd : kept) ::close(fd);
  return 0;
}

// `n` connections that send part of a frame and then nothing, beside one idle
// connection: reports how many the service closed within `seconds`, then whether the
// idle one is still served.
int partial(int n, double seconds) {
  int idle = connect_service();
  std::vector<int> fds;
  const std::string part = four_byte_header(1000) + std::string(10, '{');
  for (int i = 0; i < n; ++i)
    if (int fd = connect_service(); fd >= 0 && write_all(fd, part.data(), part.size()))
      fds.push_back(fd);
  const auto start = std::chrono::steady_clock::now();
  const auto until = start + std::chrono::duration<double>(seconds);
  std::size_t closed = 0;
  std::vector<bool> done(fds.size(), false);
  while (closed < fds.size() && std::chrono::steady_clock::now() < until) {
    for (std::size_t i = 0; i < fds.size(); ++i)
      if (!done[i] && closed_within(fds[i], 0)) done[i] = true, ++closed;
    ::usleep(20 * 1000);
  }
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  start)
                .count();
  say("CLOSED " + std::to_string(closed) + " OF " + std::to_string(fds.size()) + " IN " +
      std::to_string(ms));
  say(idle >= 0 && !closed_within(idle, 0) && sync_exchange(idle, 3000) ? "IDLE SERVED"
                                                                        : "IDLE LOST");
  for (int fd : fds) ::close(fd);
  if (idle >= 0) ::close(idle);
  return 0;
}

// One frame announcing `size` bytes, sent in full unless the service closes first.
int big_frame(std::uint32_t size) {
  int fd = connect_service();
  if (fd < 0) return 2;
  const std::string h = four_byte_header(size);
  std::size_t sent = 0;
  bool ok = write_all(fd, h.data(), h.size());
  const std::string chunk(1u << 20, '7');
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ok && sent < size && std::chrono::steady_clock::now() < until) {
    std::size_t n = std::min<std::size_t>(chunk.size(), size - sent);
    ok = write_all(fd, chunk.data(), n);
    if (ok) sent += n;
  }
  say("SENT " + std::to_string(sent) + (ok ? " OPEN" : " CLOSED"));
  ::close(fd);
  return 0;
}

// Connects and closes at once, over and over, for `seconds`; a connect waits at most
// 100 ms for room in the service's backlog.
int flood(double seconds) {
  const std::string path = jvq_common::config::ipc_path("_service");
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return 2;
  std::memcpy(addr.sun_path, path.data(), path.size());
  const timeval wait{0, 100 * 1000};
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::uint64_t made = 0;
  while (std::chrono::steady_clock::now() < until) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 2;
    (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) ++made;
    ::close(fd);
  }
  say("CONNECTIONS " + std::to_string(made));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 64;
  const std::string mode = argv[1];
  if (auto root = env("MACOS_TEST_SOCKET_ROOT"); !root.empty())
    (void)jvq_common::config::set_ipc_socket_root(root);
  if (mode == "agent") {
    auto err = ipc::start_ipc_server("");
    say("server ended: " + err.message);
    return 3;
  }
  if (mode == "agent-answer" && argc >= 3) {
    asio::io_context io;
    int status = 1;
    asio::co_spawn(io, scripted_agent(argv[2]),
                   [&](std::exception_ptr e, int s) { status = e ? 1 : s; });
    io.run();
    return status;
  }
  if (mode == "sync-client") {
    asio::io_context io;
    int status = 1;
    asio::co_spawn(io, sync_client(), [&](std::exception_ptr e, int s) { status = e ? 1 : s; });
    io.run();
    return status;
  }
  if (mode == "hold" && argc >= 4) return hold(std::atoi(argv[2]), std::atof(argv[3]));
  if (mode == "partial" && argc >= 4) return partial(std::atoi(argv[2]), std::atof(argv[3]));
  if (mode == "big-frame" && argc >= 3)
    return big_frame(static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)));
  if (mode == "flood" && argc >= 3) return flood(std::atof(argv[2]));
  if (mode == "swap-race" && argc >= 5) return swap_race(argv[2], argv[3], std::atof(argv[4]));
  return 64;
}
