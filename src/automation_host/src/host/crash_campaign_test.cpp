// Approval and hand-over of grants killed with SIGKILL at random points: whatever the
// moment, the stores must hold only whole records, no grant whose secret nobody can
// obtain, nothing that was acknowledged must be lost, a retried approval must not mint
// a second grant, and the temporaries a killed writer leaves are gone once the stores
// are opened again.
#include <sodium.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "automation_host/grants.hpp"
#include "automation_host/pairings.hpp"
#include "host/test_fixture.hpp"
#include "testing/testing.hpp"

namespace automation_host::testing {
namespace {

using job_store::Credential;
using job_store::Pairing;
using job_store::Scope;
using Clock = std::chrono::steady_clock;

constexpr int kPairingsPerRun = 2;
constexpr int kMaxRuns = 300;
// Instrumented builds start each process several times slower: a longer budget keeps
// the number of kills comparable.
constexpr auto kCampaignBudget = std::chrono::seconds(QUILLON_INSTRUMENTED ? 18 : 6);

std::string hex(const Credential& c) {
  std::string out;
  for (auto b : c.secret) {
    static const char* digits = "0123456789abcdef";
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// What a killed run left on disk and what it had acknowledged.
struct Outcome {
  int broken_records = 0;
  int orphan_grants = 0;
  int lost = 0;
  std::string detail;
};

class CrashCampaignTest : private quillon_testing::InMemoryTmpdir, public HostTest {
 protected:
  json approve_request(const std::string& id) {
    return {{"action", "approve"}, {"id", id}, {"scopes", {"exec"}}, {"duration_hours", 1}};
  }

  // Hands the credential to its controller; the hand-over is the acknowledgement.
  Result<Credential> take(const std::string& id,
                          const std::function<void(const Credential&)>& deliver) {
    return take_pairing_credential(id, "ctl-7", job_store::unix_time_ms(),
                                   [&](const Credential& c) -> Result<void> {
                                     deliver(c);
                                     return {};
                                   });
  }

  void child_work(const std::vector<std::string>& ids,
                  const std::function<void(std::string_view)>& ack) {
    for (const auto& id : ids) {
      if (approve_pairing_request(approve_request(id))) ack("A " + id);
      (void)take(id, [&](const Credential& c) { ack("T " + id + " " + c.info.id + " " + hex(c)); });
    }
  }

  // Every "<x>.json" under `d`, parsed with `parse`; the unparsable ones are counted.
  template <class Parse>
  auto records(const stdfs::path& d, Parse parse, int& broken) {
    std::map<std::string, typename decltype(parse(std::string()))::value_type> out;
    if (!stdfs::exists(d)) return out;
    for (auto& e : stdfs::directory_iterator(d)) {
      if (e.path().extension() != ".json") continue;
      auto r = parse(slurp(e.path()));
      if (!r) {
        ++broken;
        continue;
      }
      out.emplace(e.path().stem().string(), std::move(*r));
    }
    return out;
  }

  Outcome check(const std::vector<std::string>& acks) {
    Outcome o;
    auto grants = records(home / "grants", job_store::parse_credential, o.broken_records);
    auto pairings = records(home / "pairings", load_pairing, o.broken_records);
    std::map<std::string, std::pair<std::string, std::string>> taken;  // pairing -> grant, secret
    std::vector<std::string> approved;
    for (const auto& line : acks) {
      std::istringstream in(line);
      std::string kind, id, grant, secret;
      in >> kind >> id >> grant >> secret;
      if (kind == "A") approved.push_back(id);
      if (kind == "T") taken[id] = {grant, secret};
    }
    auto held = [&](const std::string& grant_id, const Credential& g) {
      for (const auto& [id, p] : pairings)
        if (p.credential && *p.credential == g) return true;
      for (const auto& [id, t] : taken)
        if (t.first == grant_id && t.second == hex(g)) return true;
      return false;
    };
    for (const auto& [id, g] : grants) {
      if (!held(id, g)) {
        ++o.orphan_grants;
        o.detail += " orphan grant " + id;
      }
    }
    for (const auto& [pid, t] : taken) {
      auto g = grants.find(t.first);
      if (g == grants.end() || hex(g->second) != t.second) {
        ++o.lost;
        o.detail += " handed-over grant gone " + t.first;
      }
    }
    for (const auto& pid : approved) {
      if (taken.contains(pid)) continue;
      auto p = pairings.find(pid);
      if (p == pairings.end() || !p->second.credential ||
          !grants.contains(p->second.credential->info.id)) {
        ++o.lost;
        o.detail += " approved pairing without its grant " + pid;
      }
    }
    return o;
  }

  // The owner approves again whatever did not finish, the controller takes what it did
  // not get; every pairing then has exactly one grant, and the controller holds it.
  void finish(const std::vector<std::string>& ids, const std::vector<std::string>& acks,
              std::string& failures) {
    std::set<std::string> taken;
    for (const auto& line : acks)
      if (line.starts_with("T ")) taken.insert(line.substr(2, 36));
    for (const auto& id : ids) {
      if (taken.contains(id)) continue;
      auto r = approve_pairing_request(approve_request(id));
      if (!r && r.error().message != "pairing expired or already approved")
        failures += " retry of " + id + " failed: " + r.error().message;
      auto c = take(id, [](const Credential&) {});
      if (!c) {
        failures += " take of " + id + " failed: " + c.error().message;
        continue;
      }
      auto stored = job_store::parse_credential(slurp(home / "grants" / (c->info.id + ".json")));
      if (!stored || *stored != *c) failures += " taken credential of " + id + " is not its grant";
    }
    std::size_t grants = 0;
    for (auto& e : stdfs::directory_iterator(home / "grants"))
      if (e.path().extension() == ".json") ++grants;
    if (grants != ids.size())
      failures +=
          " " + std::to_string(grants) + " grants for " + std::to_string(ids.size()) + " pairings";
  }

  // Temporaries a killed writer left are made old enough to be stale; opening the stores
  // again must remove them.
  int leftover_temporaries() {
    auto age = [](const stdfs::path& p) {
      const std::time_t old = std::time(nullptr) - 120;
      struct timespec times[2] = {{old, 0}, {old, 0}};
      ::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW);
    };
    auto temps = [&](bool make_old) {
      int n = 0;
      for (const auto& d : {home, home / "pairings", home / "grants"}) {
        if (!stdfs::exists(d)) continue;
        for (auto& e : stdfs::directory_iterator(d)) {
          if (e.path().filename().string().find(".tmp") == std::string::npos) continue;
          ++n;
          if (make_old) age(e.path());
        }
      }
      return n;
    };
    temps(true);
    make_host();
    return temps(false);
  }

  void clear_stores() {
    for (const auto& d : {home / "pairings", home / "grants"}) stdfs::remove_all(d);
  }
};

TEST_F(CrashCampaignTest, KilledApprovalsAndHandOversLoseNothing) {
  std::mt19937 rng(std::random_device{}());
  auto new_run = [&] {
    clear_stores();
    std::vector<std::string> ids;
    for (int i = 0; i < kPairingsPerRun; ++i) ids.push_back(add_pairing({Scope::Exec}));
    return ids;
  };

  // Runs to the end tell how long the work takes (the quickest, once warm); kills then
  // land anywhere in it.
  std::vector<std::string> ids;
  auto span = std::chrono::microseconds::max();
  for (int i = 0; i < 3; ++i) {
    ids = new_run();
    const auto t0 = Clock::now();
    auto whole = quillon_testing::run_and_kill([&](const auto& ack) { child_work(ids, ack); },
                                               std::chrono::seconds(3));
    span = std::min(span, std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0));
    ASSERT_TRUE(whole.finished);
    ASSERT_EQ(whole.acks.size(), 2u * kPairingsPerRun);
  }
  std::uniform_int_distribution<long> delay(0, span.count());

  int runs = 0, killed = 0, broken = 0, orphans = 0, lost = 0, temporaries = 0;
  std::string failures;
  // The budget is the usual length; on a loaded machine fewer runs fit in it, so the
  // campaign goes on (up to three budgets) until enough kills have landed.
  const int min_kills = QUILLON_INSTRUMENTED ? 8 : 30;
  const auto deadline = Clock::now() + kCampaignBudget;
  const auto hard_deadline = Clock::now() + 3 * kCampaignBudget;
  while (runs < kMaxRuns &&
         (Clock::now() < deadline || (killed < min_kills && Clock::now() < hard_deadline))) {
    ids = new_run();
    auto run = quillon_testing::run_and_kill([&](const auto& ack) { child_work(ids, ack); },
                                             std::chrono::microseconds(delay(rng)));
    ++runs;
    if (!run.finished) ++killed;
    auto o = check(run.acks);
    broken += o.broken_records;
    orphans += o.orphan_grants;
    lost += o.lost;
    if (!o.detail.empty() && failures.size() < 2000) failures += o.detail;
    finish(ids, run.acks, failures);
    temporaries += leftover_temporaries();
  }
  // However loaded the machine, enough kills must have landed inside the work.
  EXPECT_GE(killed, min_kills) << runs << " runs";
  EXPECT_EQ(broken, 0) << "broken records in " << runs << " runs, " << killed << " killed";
  EXPECT_EQ(orphans, 0) << "grants whose secret nobody holds";
  EXPECT_EQ(lost, 0) << "acknowledged steps lost";
  EXPECT_EQ(temporaries, 0) << "temporaries left after reopening";
  EXPECT_EQ(failures, "");
  RecordProperty("runs", runs);
}

}  // namespace
}  // namespace automation_host::testing
