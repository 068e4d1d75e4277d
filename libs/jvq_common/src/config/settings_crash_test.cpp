// Settings stores killed with SIGKILL at random points: the files always read whole, no
// acknowledged store is lost, and the temporaries the killed writer left are gone once a
// new process has loaded its records.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <random>

#include "config/config_test_fixture.hpp"
#include "jvq_common/config/local_config.hpp"
#include "jvq_common/config/options.hpp"
#include "testing/testing.hpp"

namespace jvq_common::config::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStoresPerRun = 4;
constexpr int kMaxRuns = 300;
// Instrumented builds start each process several times slower: a longer budget keeps
// the campaign's number of kills comparable.
constexpr auto kCampaignBudget = std::chrono::seconds(QUILLON_INSTRUMENTED ? 12 : 4);

class SettingsCrashTest : private quillon_testing::InMemoryTmpdir, public ConfigTest {
 protected:
  // Each store is acknowledged once it has returned.
  static void stores(int first, const std::function<void(std::string_view)>& ack) {
    for (int i = first; i < first + kStoresPerRun; ++i) {
      const auto n = std::to_string(i);
      if (set_option("crash-counter", n) && set_local_option("crash-counter", n)) ack(n);
    }
  }

  // What a new process finds in each file: the last acknowledged value or the one after
  // it (a kill may land between the two stores of one step).
  std::pair<int, int> loaded_counters(std::string& failures) {
    restart();
    auto read = [](const std::string& v) { return v.empty() ? 0 : std::stoi(v); };
    const int options = read(get_option("crash-counter"));
    const int local = read(get_local_option("crash-counter"));
    if (logged("Failed to load config")) failures += " a settings file did not load;";
    return {options, local};
  }

  // Temporaries beside the settings files, made stale first when `make_old`.
  int temporaries(bool make_old) {
    int n = 0;
    for (auto& e : std::filesystem::directory_iterator(settings())) {
      if (e.path().filename().string().find(".tmp-") == std::string::npos) continue;
      ++n;
      if (make_old) {
        const std::time_t old = std::time(nullptr) - 120;
        struct timespec times[2] = {{old, 0}, {old, 0}};
        ::utimensat(AT_FDCWD, e.path().c_str(), times, AT_SYMLINK_NOFOLLOW);
      }
    }
    return n;
  }
};

TEST_F(SettingsCrashTest, KilledStoresLoseNothingAndLeaveNoTemporaries) {
  ASSERT_TRUE(set_option("crash-counter", "0"));
  ASSERT_TRUE(set_local_option("crash-counter", "0"));
  restart();
  // Runs to the end tell how long the work takes (the quickest, once warm); kills then
  // land anywhere in it.
  auto span = std::chrono::microseconds::max();
  for (int i = 0; i < 3; ++i) {
    restart();
    const auto t0 = Clock::now();
    auto whole = quillon_testing::run_and_kill(
        [i](const auto& ack) { stores(1 + i * kStoresPerRun, ack); }, std::chrono::seconds(3));
    span = std::min(span, std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0));
    ASSERT_TRUE(whole.finished);
  }
  std::uniform_int_distribution<long> delay(0, span.count());
  std::mt19937 rng(std::random_device{}());

  std::string failures;
  int runs = 0, killed = 0, lost = 0, left = 0;
  ASSERT_EQ(loaded_counters(failures), std::make_pair(3 * kStoresPerRun, 3 * kStoresPerRun));
  int counter = 3 * kStoresPerRun, acked = counter;
  const auto deadline = Clock::now() + kCampaignBudget;
  while (runs < kMaxRuns && Clock::now() < deadline) {
    restart();
    const int first = counter + 1;
    auto run = quillon_testing::run_and_kill([&](const auto& ack) { stores(first, ack); },
                                             std::chrono::microseconds(delay(rng)));
    ++runs;
    if (!run.finished) ++killed;
    if (!run.acks.empty()) acked = std::stoi(run.acks.back());
    temporaries(true);
    const auto [options, local] = loaded_counters(failures);
    for (int found : {options, local}) {
      // At least what was acknowledged; at most what this run tried.
      if (found < acked || found >= first + kStoresPerRun) {
        ++lost;
        failures +=
            " acknowledged " + std::to_string(acked) + ", found " + std::to_string(found) + ";";
      }
    }
    left += temporaries(false);
    counter = std::max({options, local, acked});
  }
  // However loaded the machine, enough kills must have landed inside the work.
  EXPECT_GE(killed, QUILLON_INSTRUMENTED ? 8 : 30) << runs << " runs";
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(left, 0) << "temporaries left after a new process loaded its settings, " << runs
                     << " runs";
  EXPECT_EQ(failures, "");
}

}  // namespace
}  // namespace jvq_common::config::testing
