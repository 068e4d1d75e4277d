// A real process at the other end of the service's channels, for the end-to-end tests.
//
//   macos_test_peer agent        serve this user's main channel like a host agent
//   macos_test_peer sync-client  push settings to `_service`, ask them back, then send
//                                every message the service does not accept
//   macos_test_peer swap-race DIR VICTIM SECONDS
//                                a local attacker (run it as an unprivileged user):
//                                keeps swapping directories of its own in at DIR's name
//                                and replacing any socket that appears in them with a
//                                link to VICTIM, for SECONDS
//
// Environment: MACOS_TEST_SOCKET_ROOT (directory of the socket directories),
// MACOS_TEST_MARKER (an option value the client pushes). The client prints one line
// per step on standard output and exits 0 when every step went as the service promises.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <cstdlib>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ipc/connection.hpp"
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
  for (const ipc::Data& message : every_variant(std::make_index_sequence<ipc::DATA_VARIANT_COUNT>())) {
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
  step(answered.empty(), "REFUSED " + std::to_string(closed) + (answered.empty() ? "" : " answered:" + answered));
  co_return status;
}

// Two threads: one swaps its own directories in at `dir`'s name, the other turns any
// socket appearing at the channel's name inside into a link to `victim`.
int swap_race(const std::string& dir, const std::string& victim, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::atomic<bool> stop{false};
  const std::string base = dir.substr(0, dir.rfind('/') + 1) + ".race-" + std::to_string(::getpid()) + "-";
  std::thread replacer([&] {
    const std::string sock = dir + "/ipc_service";
    unsigned k = 0;
    while (!stop) {
      struct stat st {};
      if (::lstat(sock.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
        const std::string away = dir + "/.sock-" + std::to_string(k++);
        if (::rename(sock.c_str(), away.c_str()) == 0) (void)::symlink(victim.c_str(), sock.c_str());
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
  if (mode == "sync-client") {
    asio::io_context io;
    int status = 1;
    asio::co_spawn(io, sync_client(), [&](std::exception_ptr e, int s) { status = e ? 1 : s; });
    io.run();
    return status;
  }
  if (mode == "swap-race" && argc >= 5) return swap_race(argv[2], argv[3], std::atof(argv[4]));
  return 64;
}
