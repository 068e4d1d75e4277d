// The real service against admitted peers that try to take its resources: frames
// announcing more than the channel ever carries, frames that stop half-way, more
// connections than one user needs, and connections arriving while the service is out of
// descriptors. Memory and processor time of the service are measured around each.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <thread>

#include "testing/files.hpp"
#include "testing/testing.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using macos::testing::copy_program;
using macos::testing::slurp;
using quillon_testing::Child;

// A /proc/<pid>/status value in kB ("VmRSS", "VmHWM").
long status_kb(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(key + ":")) return std::stol(line.substr(key.size() + 1));
  return -1;
}

// User and system time of the process, in clock ticks.
long cpu_ticks(pid_t pid) {
  std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

struct Usage {
  long rss_kb, hwm_kb, ticks;
};
Usage usage(pid_t pid) {
  return {status_kb(pid, "VmRSS"), status_kb(pid, "VmHWM"), cpu_ticks(pid)};
}

void report(const std::string& what, const Usage& before, const Usage& after) {
  std::cout << "[ measure  ] " << what << ": rss_kb " << before.rss_kb << " -> " << after.rss_kb
            << ", peak_kb " << before.hwm_kb << " -> " << after.hwm_kb << ", cpu_ticks "
            << before.ticks << " -> " << after.ticks << std::endl;
}

// The service and a sibling client program in a private system root; the client is
// admitted on `_service` (root, beside the service, named like the application).
class ServiceLimits : public ::testing::Test {
 protected:
  quillon_testing::TempDir t;
  fs::path root = t.path();
  fs::path bin = root / "Applications/Quillon.app/Contents/MacOS";
  fs::path channel = root / "tmp/Quillon-service/ipc_service";
  std::unique_ptr<Child> service;
  int runs = 0;

  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_SKIP() << "needs root (the service's channel admits root and the console user)";
    copy_program(SERVICE_BINARY, bin / "service");
    copy_program(MACOS_TEST_PEER, bin / "Quillon");
    fs::create_directories(root / "tmp");
    fs::permissions(root / "tmp", static_cast<fs::perms>(01777));
    fs::create_directories(root / "dev");
    std::ofstream(root / "dev/console") << "";
    Child::Options o;
    o.env = {"QUILLON_SYSTEM_ROOT=" + root.string(), "HOME=" + (root / "home").string(),
             "QUILLON_IPC_PARTIAL_FRAME_TIMEOUT_MS=500"};
    o.stderr_file = root / "service.err";
    service = std::make_unique<Child>(std::vector<std::string>{(bin / "service").string()}, o);
    ASSERT_TRUE(quillon_testing::wait_until(
        [&] { return slurp(channel.string() + ".pid") == std::to_string(service->pid()); }, 10s))
        << slurp(root / "service.err");
  }

  Child::Options client_options() {
    Child::Options o;
    o.env = {"MACOS_TEST_SOCKET_ROOT=" + (root / "tmp").string()};
    o.stdout_file = root / ("client-" + std::to_string(runs++) + ".out");
    return o;
  }
  // Runs the client in `args` to its end (at most 40 s) and returns what it printed.
  std::string client(std::vector<std::string> args) {
    args.insert(args.begin(), (bin / "Quillon").string());
    auto o = client_options();
    Child c(args, o);
    c.wait(40s);
    return slurp(*o.stdout_file);
  }
  std::string logs() const {
    std::string all;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root / "home", ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      if (it->is_regular_file()) all += slurp(it->path());
    return all;
  }
  static std::size_t count(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
  }
};

TEST_F(ServiceLimits, AFrameAboveTheLimitIsRefusedBeforeItIsBuffered) {
  const auto before = usage(service->pid());
  std::string out = client({"big-frame", std::to_string(256u << 20)});
  const auto after = usage(service->pid());
  report("256 MiB frame", before, after);
  ASSERT_TRUE(out.starts_with("SENT ")) << out;
  EXPECT_NE(out.find(" CLOSED"), std::string::npos) << out;
  EXPECT_LT(std::stoul(out.substr(5)), 64u << 20) << "the service read on: " << out;
  EXPECT_LT(after.hwm_kb - before.hwm_kb, 32 * 1024);
  EXPECT_EQ(client({"hold", "1", "0"}), "ADMITTED 1 REFUSED 0\nSERVED 1\n");
}

TEST_F(ServiceLimits, FramesThatStopHalfWayAreClosedIdleConnectionsAreNot) {
  const auto before = usage(service->pid());
  std::string out = client({"partial", "20", "10"});
  const auto after = usage(service->pid());
  report("20 stalled frames", before, after);
  ASSERT_TRUE(out.starts_with("CLOSED 20 OF 20 IN ")) << out;
  EXPECT_LT(std::stol(out.substr(19)), 5000) << out;
  EXPECT_NE(out.find("\nIDLE SERVED\n"), std::string::npos) << out;
  EXPECT_LT(after.ticks - before.ticks, 100);
}

TEST_F(ServiceLimits, ConnectionsOfOneUserAreLimited) {
  const auto before = usage(service->pid());
  EXPECT_EQ(client({"hold", "40", "0.2"}), "ADMITTED 32 REFUSED 8\nSERVED 32\n");
  const auto after = usage(service->pid());
  report("40 connections of one user", before, after);
  ASSERT_TRUE(quillon_testing::wait_until([&] {
    return logs().find(
               "Refused ipc connection over the per-user limit: postfix=_service, peer_uid=0, "
               "limit=32") != std::string::npos;
  })) << logs();
  // The refusals of one burst share a line.
  EXPECT_EQ(count(logs(), "Refused ipc connection over the per-user limit"), 1u);
  // Their slots come back when they close.
  EXPECT_EQ(client({"hold", "1", "0"}), "ADMITTED 1 REFUSED 0\nSERVED 1\n");
  EXPECT_TRUE(service->running());
}

// A process of an admitted user running a program that is not the application's
// connects and closes again as fast as it can. The service logs it once per 5 s and
// takes its connections at a bounded rate, and its own clients are still served.
// QUILLON_FLOOD_SECONDS sets the length of the flood (3 s by default).
TEST_F(ServiceLimits, ARefusedPeerIsTakenAtABoundedRateAndLoggedThrottled) {
  double seconds = 3;
  if (const char* v = std::getenv("QUILLON_FLOOD_SECONDS"); v && std::atof(v) > 0)
    seconds = std::atof(v);
  auto log_bytes = [&] {
    std::uintmax_t n = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root / "home", ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      if (it->is_regular_file()) n += it->file_size();
    return n + fs::file_size(root / "service.err", ec);
  };
  const std::string refused = "Rejected unauthorized connection on protected service-scoped";
  const std::size_t lines_before = count(logs(), refused);
  const std::uintmax_t bytes_before = log_bytes();
  const auto before = usage(service->pid());
  auto o = client_options();
  // Run from where it was built: root, like the service, but another program.
  Child flood({MACOS_TEST_PEER, "flood", std::to_string(seconds)}, o);
  ASSERT_TRUE(flood.wait(std::chrono::seconds(static_cast<int>(seconds) + 20)));
  const auto after = usage(service->pid());
  const std::string out = slurp(*o.stdout_file);
  ASSERT_TRUE(out.starts_with("CONNECTIONS ")) << out;
  const unsigned long made = std::stoul(out.substr(12));
  // The service is still taking what waits in its backlog; its clients are served.
  EXPECT_EQ(client({"hold", "1", "0"}), "ADMITTED 1 REFUSED 0\nSERVED 1\n");
  const std::size_t lines = count(logs(), refused) - lines_before;
  const std::uintmax_t bytes = log_bytes() - bytes_before;
  report("refused peer flooding " + std::to_string(seconds) + " s", before, after);
  std::cout << "[ measure  ] connections " << made << ", refusal lines " << lines << ", log bytes "
            << bytes << std::endl;
  // What the backlog holds, plus the paced rate for the whole flood.
  EXPECT_LE(made, 1024 + 64 + 1000 * (seconds + 0.5));
  EXPECT_GE(lines, 1u);
  EXPECT_LE(lines, 2 + static_cast<std::size_t>(seconds / 5));
  EXPECT_LT(bytes, 16u * 1024);
  // Clock ticks, 100 a second; instrumented services do the same work several times slower.
  EXPECT_LT(after.ticks - before.ticks,
            static_cast<long>(seconds * (QUILLON_INSTRUMENTED ? 60 : 25)));
  EXPECT_TRUE(service->running());
}

// Out of descriptors, accepting fails until some are free again: the loop waits between
// attempts instead of spinning, logs through its throttle, and serves the connections it
// has meanwhile.
TEST_F(ServiceLimits, OutOfDescriptorsTheAcceptLoopBacksOff) {
#if QUILLON_INSTRUMENTED
  // The sanitizers' runtime needs descriptors of its own: a service held at its limit dies
  // in it instead of backing off.
  GTEST_SKIP() << "needs free descriptors under the sanitizers";
#endif
  const pid_t pid = service->pid();
  auto o = client_options();
  Child holder({(bin / "Quillon").string(), "hold", "1", "4"}, o);
  ASSERT_TRUE(quillon_testing::wait_until([&] {
    return slurp(*o.stdout_file).starts_with("ADMITTED 1");
  })) << slurp(*o.stdout_file);

  // The lowest free descriptor number as the limit: every new descriptor fails.
  std::set<int> open;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
    open.insert(std::stoi(e.path().filename().string()));
  int lowest_free = 0;
  while (open.count(lowest_free)) ++lowest_free;
  rlimit old{};
  ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, nullptr, &old), 0);
  rlimit tight = old;
  tight.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &tight, nullptr), 0);

  const std::size_t lines_before = count(logs(), "Couldn't get client: ");
  const auto before = usage(pid);
  std::vector<int> waiting;
  for (int i = 0; i < 4; ++i) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, channel.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    waiting.push_back(fd);
  }
  std::this_thread::sleep_for(2s);
  const auto after = usage(pid);
  const std::size_t lines = count(logs(), "Couldn't get client: ") - lines_before;
  report("2 s out of descriptors", before, after);
  EXPECT_LT(after.ticks - before.ticks, 40) << "the accept loop spins";
  EXPECT_GE(lines, 1u);
  EXPECT_LE(lines, 2u);
  EXPECT_NE(logs().find("Couldn't get client: Os { code: 24"), std::string::npos);

  // The connection it already had is still served.
  ASSERT_TRUE(holder.wait(15s));
  EXPECT_EQ(slurp(*o.stdout_file), "ADMITTED 1 REFUSED 0\nSERVED 1\n");
  ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &old, nullptr), 0);
  for (int fd : waiting) ::close(fd);
  EXPECT_EQ(client({"hold", "1", "0"}), "ADMITTED 1 REFUSED 0\nSERVED 1\n");
  EXPECT_TRUE(service->running());
}

}  // namespace
