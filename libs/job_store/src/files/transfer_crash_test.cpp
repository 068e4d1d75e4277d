// Uploads killed with SIGKILL at random points, in a store that syncs each chunk and in
// one that syncs at the finish: whatever the moment, every partial file in the user's
// directory is named by a record, a retried begin with the same request key resumes the
// transfer it began from no less than was acknowledged (so at most the chunk in flight is
// sent again), no acknowledged byte is lost, and the record temporaries a killed save
// leaves are gone once the store is opened again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <ctime>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "job_store/file_access.hpp"
#include "job_store/transfer_store.hpp"
#include "files/test_support.hpp"
#include "jvq_common/base/digest.hpp"
#include "testing/testing.hpp"

namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;
using automation_files_testing::Files;
using automation_files_testing::grant_for;
using automation_files_testing::bytes;
using automation_files_testing::slurp;

constexpr int kKills = 300;
constexpr std::size_t kChunk = 4096;
constexpr std::size_t kFileSize = 16 * kChunk;
// Each request key is used by two runs in a row: the second resumes the first, or
// retries its begin.
constexpr int kRunsPerKey = 2;

struct Record {
  std::string id;
  std::string temporary;
};

class TransferCrashCampaign : public ::testing::Test, protected Files {
 protected:
  stdfs::path store_dir = base / "store";
  job_store::ChunkDurability durability = job_store::ChunkDurability::EachChunk;
  job_store::GrantInfo grant = grant_for({root});
  std::string content;
  std::string sha;

  TransferCrashCampaign() {
    for (std::size_t i = 0; i < kFileSize; ++i)
      content.push_back(static_cast<char>('a' + (i * 7919 + i / 13) % 26));
    sha = jvq_common::sha256_hex(content);
  }

  static std::string key_of(int key) { return "key-" + std::to_string(key); }
  stdfs::path destination(int key) const { return root / ("f" + std::to_string(key)); }

  // One upload from its begin to its finish; "C <end>" acknowledges each chunk the store
  // took, "D" the finish, "E ..." reports a failure.
  void upload(int key, const std::function<void(std::string_view)>& ack) {
    auto store = job_store::open_transfer_store(store_dir, durability);
    if (!store) return ack("E open: " + store.error().message);
    auto begun = job_store::begin_upload(**store, grant, key_of(key), destination(key),
                                          content.size(), sha, false);
    if (!begun) return ack("E begin: " + begun.error().message);
    auto t = job_store::transfer_from_json((*begun)["transfer"]);
    if (!t) return ack("E transfer: " + t.error().message);
    if (t->status == "succeeded") return ack("D");
    if ((*begun)["prefix_sha256"] != jvq_common::sha256_hex(content.substr(0, t->transferred)))
      return ack("E prefix of " + std::to_string(t->transferred) + " bytes differs");
    ack("B " + std::to_string(t->transferred));
    for (std::uint64_t offset = t->transferred; offset < content.size();) {
      const std::size_t n = std::min<std::size_t>(kChunk, content.size() - offset);
      auto r = job_store::write_upload_chunk(**store, grant, t->id, offset,
                                              bytes(std::string_view(content).substr(offset, n)));
      if (!r) return ack("E chunk: " + r.error().message);
      offset += n;
      ack("C " + std::to_string(offset));
    }
    auto done = job_store::finish_upload(**store, grant, t->id);
    if (!done) return ack("E finish: " + done.error().message);
    ack("D");
  }

  // The records on disk by request key, read without opening the store.
  std::map<std::string, Record> records() {
    std::map<std::string, Record> out;
    for (auto& e : stdfs::directory_iterator(store_dir)) {
      if (e.path().extension() != ".json" || e.path().filename() == ".json") continue;
      auto j = nlohmann::json::parse(slurp(e.path()), nullptr, false);
      if (j.is_discarded()) {
        ADD_FAILURE() << "broken record " << e.path();
        continue;
      }
      out[j["key"].get<std::string>()] =
          Record{j["info"]["id"].get<std::string>(), j["temporary"].get<std::string>()};
    }
    return out;
  }

  // Partial files in the destinations' directory that no record names.
  int orphan_partials() {
    std::set<std::string> named;
    for (const auto& [key, r] : records()) named.insert(r.temporary);
    int n = 0;
    for (auto& e : stdfs::directory_iterator(root)) {
      const std::string name = e.path().filename();
      if (name.starts_with(job_store::kInternalUploadPrefix) && !named.contains(name)) ++n;
    }
    return n;
  }

  std::vector<stdfs::path> record_temporaries() {
    std::vector<stdfs::path> out;
    for (auto& e : stdfs::directory_iterator(store_dir))
      if (e.path().extension() == ".tmp") out.push_back(e.path());
    return out;
  }

  // Bytes acknowledged for `key` that the disk no longer holds, described; empty when
  // everything acknowledged is there.
  std::string lost(int key, const std::vector<std::string>& acks) {
    std::uint64_t acked = 0;
    bool finished = false;
    for (const auto& line : acks) {
      if (line == "D") finished = true;
      if (line.starts_with("C "))
        acked = std::max<std::uint64_t>(acked, std::stoull(line.substr(2)));
    }
    if (stdfs::exists(destination(key)))
      return slurp(destination(key)) == content ? "" : "destination differs";
    if (finished) return "finished upload without its destination";
    if (acked == 0) return "";
    auto all = records();
    auto r = all.find(key_of(key));
    if (r == all.end()) return "acknowledged chunks without a record";
    std::string held = slurp(destination(key).parent_path() / r->second.temporary);
    if (held.size() < acked || held.compare(0, acked, content, 0, acked) != 0)
      return std::to_string(acked) + " acknowledged, " + std::to_string(held.size()) + " held";
    return "";
  }

  void campaign();
};

TEST_F(TransferCrashCampaign, KilledUploadsLeaveNoOrphansAndLoseNothing) { campaign(); }

TEST_F(TransferCrashCampaign, KilledUploadsSyncedAtTheFinishLoseNothing) {
  durability = job_store::ChunkDurability::AtFinish;
  campaign();
}

void TransferCrashCampaign::campaign() {
  const auto start = Clock::now();
  std::mt19937 rng(std::random_device{}());
  int next_key = 0;
  // Whole uploads tell how long the work takes (the quickest, once warm); kills then land
  // anywhere in it.
  auto span = std::chrono::microseconds::max();
  for (int i = 0; i < 3; ++i) {
    const int key = next_key++;
    const auto t0 = Clock::now();
    auto whole = quillon_testing::run_and_kill([&](const auto& ack) { upload(key, ack); },
                                               std::chrono::seconds(10));
    span = std::min(span, std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0));
    ASSERT_TRUE(whole.finished);
    ASSERT_FALSE(whole.acks.empty());
    ASSERT_EQ(whole.acks.back(), "D");
  }
  std::uniform_int_distribution<long> delay(0, span.count());

  int runs = 0, killed = 0;
  std::string failures;
  // What each key's last run had acknowledged, which the next begin must report at least.
  std::map<int, std::uint64_t> acknowledged;
  const auto deadline = start + std::chrono::seconds(QUILLON_INSTRUMENTED ? 150 : 50);
  while (killed < kKills && Clock::now() < deadline) {
    const int key = next_key + runs / kRunsPerKey;
    auto run = quillon_testing::run_and_kill([&](const auto& ack) { upload(key, ack); },
                                             std::chrono::microseconds(delay(rng)));
    ++runs;
    if (!run.finished) ++killed;
    for (const auto& line : run.acks) {
      if (line.starts_with("E ") && failures.size() < 2000)
        failures += " run " + std::to_string(runs) + ": " + line;
      if (line.starts_with("B ") && std::stoull(line.substr(2)) < acknowledged[key] &&
          failures.size() < 2000)
        failures += " key " + std::to_string(key) + ": resumed at " + line.substr(2) + " after " +
                    std::to_string(acknowledged[key]) + " acknowledged";
      if (line.starts_with("C "))
        acknowledged[key] = std::max<std::uint64_t>(acknowledged[key], std::stoull(line.substr(2)));
    }
    if (auto l = lost(key, run.acks); !l.empty() && failures.size() < 2000)
      failures += " key " + std::to_string(key) + ": " + l;
  }
  const int keys = next_key + (runs + kRunsPerKey - 1) / kRunsPerKey;
  EXPECT_EQ(killed, kKills) << runs << " runs";
  const int orphans = orphan_partials();
  EXPECT_EQ(orphans, 0) << "partial files no record names, " << killed << " kills";

  // Once a minute has passed, opening the store clears what killed saves left.
  auto temporaries = record_temporaries();
  const std::time_t old = std::time(nullptr) - 120;
  for (const auto& p : temporaries) {
    struct timespec times[2] = {{old, 0}, {old, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }
  ASSERT_TRUE(job_store::open_transfer_store(store_dir));
  EXPECT_EQ(record_temporaries().size(), 0u) << temporaries.size() << " before the open";

  // Every transfer completes from where it stands, and only the files remain.
  for (int key = 0; key < keys; ++key) {
    std::vector<std::string> acks;
    upload(key, [&](std::string_view line) { acks.emplace_back(line); });
    ASSERT_FALSE(acks.empty());
    EXPECT_EQ(acks.back(), "D") << key;
    EXPECT_EQ(slurp(destination(key)), content) << key;
  }
  std::size_t left = 0;
  for ([[maybe_unused]] auto& e : stdfs::directory_iterator(root)) ++left;
  EXPECT_EQ(left, static_cast<std::size_t>(keys)) << "partial files left after completion";
  EXPECT_EQ(records().size(), static_cast<std::size_t>(keys)) << "one record per request key";
  EXPECT_EQ(failures, "");
  RecordProperty("runs", runs);
  RecordProperty("kills", killed);
  RecordProperty("orphan_partials", orphans);
  RecordProperty("record_temporaries_before_open", static_cast<int>(temporaries.size()));
  RecordProperty(
      "campaign_ms",
      static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()));
}

}  // namespace
