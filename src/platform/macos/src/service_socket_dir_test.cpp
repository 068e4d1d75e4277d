// The real service against a local attacker at its shared socket directory: a user
// without privileges who plants links and swaps directories of its own in at the
// directory's name while the service starts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <thread>
#include <tuple>

#include "testing/files.hpp"
#include "testing/testing.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using macos::testing::slurp;
using quillon_testing::Child;

constexpr uid_t kNobody = 65534;

// Mode, owner and group of every entry below `root`, outside the directories the
// service and the attacker write in.
std::map<fs::path, std::tuple<mode_t, uid_t, gid_t>> snapshot(const fs::path& root) {
  std::map<fs::path, std::tuple<mode_t, uid_t, gid_t>> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->path() == root / "tmp" || it->path() == root / "home") {
      it.disable_recursion_pending();
      continue;
    }
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) == 0) out[it->path()] = {st.st_mode, st.st_uid, st.st_gid};
  }
  return out;
}

// A private system root laid out like the machine's: a sticky, world-writable tmp, a
// home for the service's settings and logs, and a root-only file to protect.
struct SystemRoot {
  quillon_testing::TempDir t;
  fs::path root = t.path();
  fs::path tmp = root / "tmp";
  fs::path dir = tmp / "Quillon-service";
  fs::path socket = dir / "ipc_service";
  fs::path victim = root / "victim";

  SystemRoot() {
    fs::permissions(root, static_cast<fs::perms>(0755));
    fs::create_directories(tmp);
    fs::permissions(tmp, static_cast<fs::perms>(01777));
    fs::create_directories(root / "home");
    fs::create_directories(root / "dev");
    std::ofstream(root / "dev/console") << "";
    std::ofstream(victim) << "secret";
    fs::permissions(victim, static_cast<fs::perms>(0600));
  }

  Child::Options service_options() const {
    Child::Options o;
    o.env = {"QUILLON_SYSTEM_ROOT=" + root.string(), "HOME=" + (root / "home").string()};
    o.stderr_file = root / "home" / "service.err";
    return o;
  }
  // The end of what the service logged, for failure messages.
  std::string log_tail() const {
    std::string all = slurp(root / "home" / "service.err");
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root / "home", ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      if (it->is_regular_file() && it->path().extension() == ".log") all += slurp(it->path());
    return all.size() > 1500 ? all.substr(all.size() - 1500) : all;
  }
  bool pid_file_names(pid_t pid) const {
    return slurp(socket.string() + ".pid") == std::to_string(pid);
  }

  // Empty when the socket sits in a root-owned 0711 directory at the path, else what is wrong.
  std::string socket_placement() const {
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return "no directory";
    if (!S_ISDIR(st.st_mode)) return "not a directory";
    if (st.st_uid != 0) return "directory owned by uid " + std::to_string(st.st_uid);
    if ((st.st_mode & 07777) != 0711) return "directory mode " + std::to_string(st.st_mode & 07777);
    if (::lstat(socket.c_str(), &st) != 0) return "no socket";
    if (!S_ISSOCK(st.st_mode)) return "socket path is not a socket";
    if ((st.st_mode & 07777) != 0666) return "socket mode " + std::to_string(st.st_mode & 07777);
    return {};
  }
};

bool have_root_and_setpriv() {
  return ::geteuid() == 0 && quillon_testing::have_program("setpriv");
}

TEST(ServiceSocketDir, APlantedLinkNoLongerKeepsTheServiceDown) {
  if (!have_root_and_setpriv()) GTEST_SKIP() << "needs root";
  SystemRoot s;
  const fs::path elsewhere = s.tmp / "elsewhere";
  fs::create_directories(elsewhere);
  ASSERT_EQ(::chown(elsewhere.c_str(), kNobody, kNobody), 0);
  fs::create_directory_symlink(elsewhere, s.dir);
  ASSERT_EQ(::lchown(s.dir.c_str(), kNobody, kNobody), 0);

  Child service({SERVICE_BINARY}, s.service_options());
  ASSERT_TRUE(quillon_testing::wait_until(
      [&] { return s.pid_file_names(service.pid()) || !service.running(); }, 10s));
  EXPECT_TRUE(service.running()) << slurp(s.root / "home" / "service.err");
  EXPECT_EQ(s.socket_placement(), "");
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_EQ(fs::status(elsewhere).permissions(), static_cast<fs::perms>(0755));
}

// The attacker keeps swapping its own directories in at the name and turning sockets in
// them into links to a root-only file, while the service is started again and again.
// The service never gives up (an exit) and never ends up elsewhere than at the path.
// QUILLON_RACE_STARTS sets the number of starts (200 by default) and QUILLON_RACE_LOAD
// a number of threads that keep the processors busy meanwhile (none by default); the
// campaign runs 360 starts under load.
TEST(ServiceSocketDir, SwapRaceOfAnUnprivilegedUserNeverRedirectsTheService) {
  if (!have_root_and_setpriv()) GTEST_SKIP() << "needs root and setpriv";
  int wanted = 200;
  if (const char* v = std::getenv("QUILLON_RACE_STARTS"); v && std::atoi(v) > 0)
    wanted = std::atoi(v);
  SystemRoot s;
  const auto before = snapshot(s.root);
  const auto began = std::chrono::steady_clock::now();
  const auto deadline = began + std::max<std::chrono::milliseconds>(45s, wanted * 250ms);
  Child attacker({"setpriv", "--reuid=" + std::to_string(kNobody),
                  "--regid=" + std::to_string(kNobody), "--clear-groups",
                  quillon_testing::executable_for_other_users(MACOS_TEST_PEER).string(),
                  "swap-race", s.dir.string(), s.victim.string(),
                  std::to_string((deadline - began) / 1s + 30)});
  // Give the attacker its first swaps.
  ASSERT_TRUE(quillon_testing::wait_until([&] {
    struct stat st {};
    return ::lstat(s.dir.c_str(), &st) == 0 && st.st_uid == kNobody;
  }));

  std::atomic<bool> done{false};
  std::vector<std::jthread> load;
  if (const char* v = std::getenv("QUILLON_RACE_LOAD"))
    for (int i = 0; i < std::atoi(v); ++i)
      load.emplace_back([&] {
        while (!done.load(std::memory_order_relaxed)) {}
      });

  int starts = 0, exits = 0;
  std::vector<std::string> problems;
  while (starts < wanted && std::chrono::steady_clock::now() < deadline) {
    ++starts;
    Child service({SERVICE_BINARY}, s.service_options());
    bool up = quillon_testing::wait_until(
        [&] { return s.pid_file_names(service.pid()) || !service.running(); }, 5s, 1ms);
    std::string wrong;
    if (!service.running()) {
      ++exits;
      wrong = "service exited";
    } else {
      wrong = up ? s.socket_placement() : "service did not come up within 5 s";
    }
    if (!wrong.empty())
      problems.push_back("start " + std::to_string(starts) + ": " + wrong + "\n" + s.log_tail());
    struct stat st {};
    if (::lstat(s.victim.c_str(), &st) != 0 || (st.st_mode & 07777) != 0600 || st.st_uid != 0)
      problems.push_back("start " + std::to_string(starts) + ": victim changed");
    service.kill(SIGKILL);
    service.wait(5s);
    // The next start meets the attacker afresh.
    std::error_code ec;
    fs::remove_all(s.dir, ec);
  }
  done = true;
  load.clear();
  attacker.kill(SIGKILL);
  attacker.wait(5s);
  std::cout << "[ measure  ] " << starts << " starts in "
            << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                                began)
                   .count()
            << " s, " << exits << " exits, " << problems.size() << " problems" << std::endl;

  // Instrumented services start several times slower within the same time bound.
  EXPECT_GE(starts, std::min(wanted, QUILLON_INSTRUMENTED ? 10 : 50));
  EXPECT_EQ(exits, 0);
  EXPECT_TRUE(problems.empty()) << problems.size() << " of " << starts
                                << " starts, first: " << problems.front();
  EXPECT_EQ(snapshot(s.root), before)
      << "a file outside the socket directory changed mode or owner";
  EXPECT_EQ(slurp(s.victim), "secret");
}

}  // namespace
